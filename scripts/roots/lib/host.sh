# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What a run of scripts/test-arch.sh needs of the host: its packages, qemu user mode registered
# in the kernel. Sourced by it.
# shellcheck source=kind.sh
source "${BASH_SOURCE[0]%/*}/kind.sh"

# True when this host is a Debian root of the kind: same release, same architecture.
host_is_root() {
  [[ -z $qemu && -r /etc/os-release ]] || return 1
  local codename
  codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
  [[ $codename == "$suite" && $(dpkg --print-architecture) == "$arch" ]]
}

host_setup() {
  local missing=() package packages=(mmdebstrap mount)
  # mount is not essential in Debian 12: a bare root, as a container may be, has none.
  [[ -n $qemu ]] && packages+=(qemu-user-static binfmt-support arch-test)
  for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if [[ ${#missing[@]} -gt 0 ]]; then
    say "installing on the host: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  [[ -n $qemu ]] || return 0
  # This mount is the run's own (its mount namespace); the registration below is the kernel's.
  if [[ ! -e /proc/sys/fs/binfmt_misc/register ]]; then
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  # PoCL runs the linker for each kernel: the root's own programs must start through binfmt.
  if ! grep -qx enabled "/proc/sys/fs/binfmt_misc/qemu-$qemu" 2>/dev/null; then
    say "registering qemu-$qemu in the kernel's binfmt_misc (echo -1 >" \
      "/proc/sys/fs/binfmt_misc/qemu-$qemu undoes it)"
    register_qemu
  fi
  # F: the kernel opens the interpreter now, so the root needs no copy of it.
  if ! grep -q '^flags: .*F' "/proc/sys/fs/binfmt_misc/qemu-$qemu"; then
    say "qemu-$qemu is registered without the F flag; a chroot cannot start it"
    exit 1
  fi
}

# Debian 12's qemu-user-static registers its formats with binfmt-support; Debian 13's
# qemu-user-binfmt ships systemd's binfmt.d file instead, which is written to the kernel here as
# systemd-binfmt would, where no systemd runs (a chroot, a container).
register_qemu() {
  local entry=/proc/sys/fs/binfmt_misc/qemu-$qemu conf=/usr/lib/binfmt.d/qemu-$qemu.conf
  if [[ -e $entry ]]; then
    echo 1 >"$entry"
  elif [[ -e /var/lib/binfmts/qemu-$qemu ]]; then
    update-binfmts --enable "qemu-$qemu"
  elif [[ -f $conf ]]; then
    grep -v '^#' "$conf" >/proc/sys/fs/binfmt_misc/register
  else
    say "neither binfmt-support nor $conf knows qemu-$qemu"
    exit 1
  fi
}

# Takes lock descriptor FD on FILE, saying once what it waits for when another run holds it.
take_lock() {
  local fd=$1 file=$2 what=$3
  if ! flock -n "$fd"; then
    say "waiting for $what, which another run holds ($file)"
    flock "$fd"
  fi
}
