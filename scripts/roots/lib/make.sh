# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Making a root: the code here, scripts/install-deps.sh, the kind's making steps
# (scripts/roots/make/STEP.sh) and make_files, and the values of the kind's making_variables are
# what the cache key hashes (cache.sh). Sourced by scripts/test-arch.sh.
# mmdebstrap's --customize-hook could run the steps below inside its own run, but it would keep
# mmdebstrap's temporary folders open for the whole making and say nothing until its end; the
# steps run after it instead, each timed.
# shellcheck source=kind.sh
source "${BASH_SOURCE[0]%/*}/kind.sh"

# The Debian mirror and security mirror that this machine's apt uses, as sources for SUITE.
sources() {
  local suite=$1 uri origin label
  # shellcheck disable=SC2016 # apt's own placeholders, not the shell's
  while read -r uri origin label; do
    case "$origin/$label" in
    Debian/Debian) printf 'deb %s %s main\ndeb %s %s-updates main\n' "$uri" "$suite" "$uri" "$suite" ;;
    Debian/Debian-Security) printf 'deb %s %s-security main\n' "$uri" "$suite" ;;
    esac
  done < <(apt-get indextargets --format '$(REPO_URI) $(ORIGIN) $(LABEL)' 'Created-By: Packages' |
    sort -u)
}

# timed WHAT COMMAND...: runs COMMAND and says how long it took.
timed() {
  local what=$1 begin=$SECONDS
  shift
  "$@"
  say "$what in $((SECONDS - begin)) s"
}

# bootstrap ARCHITECTURES DIRECTORY [OPTION...]: mmdebstrap of the kind's release from the sources
# on standard input, with the kind's apt options, which stay in the root's apt configuration.
# dpkg syncs nothing there (force-unsafe-io): the root is a scratch copy. Where a root has native
# tools (make/native.sh), they come first in the PATH of what runs in it, dpkg included.
bootstrap() {
  local architectures=$1 directory=$2 option options=()
  shift 2
  for option in "${apt_options[@]}"; do
    options+=(--aptopt="$option")
  done
  PATH=/opt/native-tools:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    mmdebstrap --variant=apt --architectures="$architectures" --dpkgopt=force-unsafe-io \
    "${options[@]}" "$@" "$suite" "$directory" -
}

# Each making step is make_STEP ROOT SOURCES, from scripts/roots/make/STEP.sh; man-db does not
# index the manual pages after each install (under qemu, dpkg runs on one core).
make_root() {
  local root=$1 list step
  list=$(sources "$suite")
  if [[ $list != *" $suite main"* ]]; then
    say "this machine's apt knows no Debian mirror (apt-get indextargets); run apt-get update"
    return 1
  fi
  # A making step may make what the base root's own making uses first (base_STEP), adding
  # mmdebstrap's options for it.
  local begin base_options=()
  for step in "${make_steps[@]}"; do
    ! declare -F "base_$step" >/dev/null || "base_$step" "$root" "$list" base_options
  done
  begin=$SECONDS
  # The package lists that mmdebstrap's apt fetched stay: the root's apt, emulated in a
  # foreign root, need not fetch and read them again.
  printf '%s\n' "$list" | bootstrap "$arch" "$root" --skip=cleanup/apt/lists "${base_options[@]}"
  echo "man-db man-db/auto-update boolean false" | in_root "$root" debconf-set-selections
  say "base root made in $((SECONDS - begin)) s"
  for step in "${make_steps[@]}"; do
    "make_$step" "$root" "$list"
  done
  in_root "$root" apt-get clean
  # What the native steps left for the making only (make/native.sh).
  rm -rf "$root/etc/apt/apt.conf.d/80native-tools" "$root/opt/native-tools"
}

# One line that names why a making failed, from its LOG, when the cause is one of these.
making_cause() {
  grep -m 1 -o -E 'No space left on device|Disk quota exceeded|Read-only file system|Cannot allocate memory|Temporary failure resolving [^ ]*|Unable to locate package [^ ]*|Hash Sum mismatch|Failed to fetch [^ ]*|Release file for [^ ]* is expired' \
    "$1"
}
