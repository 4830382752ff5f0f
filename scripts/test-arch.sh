#!/usr/bin/env bash
# Builds and tests the program on another CPU, in a Debian 12 root of that architecture run by
# qemu user mode on this machine: arm64 with Debian's PoCL, and s390x, big-endian, with PoCL
# built from Debian's pocl-source (Debian 12 has no PoCL, Oclgrind or Wine for s390x). Runs
# scripts/demo.sh and the default preset's tests there, less those named below.
#
#   scripts/test-arch.sh arm64|s390x
#   scripts/test-arch.sh --prepare arm64|s390x   only makes the root, or finds it made
#
# Sets up qemu user mode on the host where it is missing and says what it changed. The roots
# are kept in $TANDRIL_ARCH_CACHE (default /var/cache/tandril-arch), one per architecture, and
# made again when scripts/install-deps.sh or the recipe below changes. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."

prepareOnly=0
if [[ ${1:-} == --prepare ]]; then
  prepareOnly=1
  shift
fi
arch=${1:-}
case "$arch" in
arm64) qemu=aarch64 ;;
s390x) qemu=s390x ;;
*)
  echo "usage: scripts/test-arch.sh [--prepare] arm64|s390x" >&2
  exit 2
  ;;
esac
if [[ $(id -u) -ne 0 ]]; then
  echo "scripts/test-arch.sh: needs root (debootstrapping, chroot and binfmt_misc)" >&2
  exit 1
fi
cache=${TANDRIL_ARCH_CACHE:-/var/cache/tandril-arch}
jobs=$(nproc)

# Lint reads sources, not machine code: it runs natively only.
excluded=('lint\..*')
if [[ $arch == s390x ]]; then
  # These run the demo on Oclgrind, which Debian 12 does not build for s390x.
  excluded+=('check\.oclgrind' 'DemoTest\.TwoPlatformsAreListedAndPlatformZeroRuns')
fi

say() { echo "test-arch.sh ($arch): $*"; }

host_setup() {
  local missing=() package
  # mount is not essential in Debian 12: a bare root, as a container may be, has none.
  for package in qemu-user-static binfmt-support mmdebstrap arch-test mount; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if [[ ${#missing[@]} -gt 0 ]]; then
    say "installing on the host: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  # in_root's private mount namespace needs / to be a mount point, which it is everywhere but in
  # a plain chroot.
  if ! unshare --mount --propagation private true 2>/dev/null; then
    say "no private mount namespace here; in a chroot, bind-mount its root on itself first"
    exit 1
  fi
  if [[ ! -e /proc/sys/fs/binfmt_misc/register ]]; then
    say "mounting binfmt_misc on /proc/sys/fs/binfmt_misc on the host"
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  # PoCL runs the linker for each kernel: the root's own programs must start through binfmt.
  if ! grep -qx enabled "/proc/sys/fs/binfmt_misc/qemu-$qemu" 2>/dev/null; then
    say "enabling qemu-$qemu in binfmt_misc on the host"
    update-binfmts --enable "qemu-$qemu"
  fi
  # F: the kernel opens the interpreter now, so the root needs no copy of it.
  if ! grep -q '^flags: .*F' "/proc/sys/fs/binfmt_misc/qemu-$qemu"; then
    say "qemu-$qemu is registered without the F flag; a chroot cannot start it"
    exit 1
  fi
}

# Runs a command as root inside ROOT, with its own /proc, /dev and /tmp that go with it.
in_root() {
  local root=$1
  shift
  unshare --mount --pid --fork --propagation private -- bash -euo pipefail -c '
    root=$1
    shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t sysfs sysfs "$root/sys"
    mount -t tmpfs tmpfs "$root/tmp"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"' \
    in_root "$root" "$@"
}

# dpkg runs under qemu here, on one core: the root is a scratch copy, so dpkg syncs nothing
# (force-unsafe-io) and man-db does not index the manual pages after each install.
make_root() {
  local root=$1
  mmdebstrap --variant=apt --architectures="$arch" --dpkgopt=force-unsafe-io bookworm "$root" \
    "deb http://deb.debian.org/debian bookworm main" \
    "deb http://deb.debian.org/debian bookworm-updates main" \
    "deb http://deb.debian.org/debian-security bookworm-security main" </dev/null
  echo "man-db man-db/auto-update boolean false" | in_root "$root" debconf-set-selections
  in_root "$root" apt-get update -qq
  say "base root made at $((SECONDS - start)) s"
  if [[ $arch == s390x ]]; then
    build_pocl "$root"
  fi
  # The packages are what scripts/install-deps.sh asks for on that architecture, for the
  # default preset: the clang preset, lint and the Windows build run natively only.
  cp scripts/install-deps.sh "$root/usr/local/bin/tandril-install-deps"
  in_root "$root" tandril-install-deps --default-tests
  in_root "$root" apt-get clean
  say "packages installed at $((SECONDS - start)) s"
}

# PoCL 3.1 as Debian ships its source, for z13 (Debian's s390x baseline), registered with the
# ICD loader as pocl-opencl-icd would register it.
build_pocl() {
  local root=$1
  in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends pocl-source xz-utils patch cmake make g++ pkgconf python3 clang-15 \
    llvm-15-dev libclang-15-dev libclang-cpp15-dev libhwloc-dev ocl-icd-dev ocl-icd-opencl-dev \
    zlib1g-dev
  say "PoCL's build dependencies installed at $((SECONDS - start)) s"
  in_root "$root" bash -euo pipefail -c "
    mkdir -p /usr/local/src && cd /usr/local/src && tar xJf /usr/src/pocl.tar.xz
    cmake -S pocl -B pocl/build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr/local \
      -DWITH_LLVM_CONFIG=/usr/bin/llvm-config-15 -DLLC_HOST_CPU=z13 -DENABLE_ICD=ON \
      -DENABLE_TESTS=OFF -DENABLE_EXAMPLES=OFF -DPOCL_INSTALL_ICD_VENDORDIR=/etc/OpenCL/vendors \
      >/dev/null
    cmake --build pocl/build -j $jobs >/dev/null
    cmake --install pocl/build >/dev/null
    ldconfig
    rm -rf /usr/local/src/pocl"
  say "PoCL built from pocl-source at $((SECONDS - start)) s: $(cat "$root/etc/OpenCL/vendors/pocl.icd")"
}

# The cache key: the package list's script and this file's recipe for the architecture's root.
recipe=(make_root in_root)
if [[ $arch == s390x ]]; then
  recipe+=(build_pocl)
fi
key=$({
  cat scripts/install-deps.sh
  declare -f "${recipe[@]}"
} | sha256sum | cut -c1-16)
root_dir=$cache/$arch-$key

start=$SECONDS
mkdir -p "$cache"
# Both architectures' steps may start at once (scripts/test.sh prepares them side by side): one
# host set-up at a time, and one user of each root.
(flock 8 && host_setup) 8>"$cache/host.lock"
exec 9>"$cache/$arch.lock"
flock 9
if [[ -e $root_dir/ready ]]; then
  say "using the cached root $root_dir"
else
  say "making the root $root_dir (log: $root_dir/make.log)"
  # A root left by a run that was cut off may still hold a mount; never follow one.
  rm -rf --one-file-system "$cache/$arch"-*
  mkdir -p "$root_dir"
  # In the background, where a failing command still ends it (in a condition it would not).
  make_root "$root_dir/root" >"$root_dir/make.log" 2>&1 &
  if ! wait $!; then
    tail -n 40 "$root_dir/make.log"
    say "making the root failed; the whole log is $root_dir/make.log"
    exit 1
  fi
  touch "$root_dir/ready"
  say "root made in $((SECONDS - start)) s"
fi
[[ $prepareOnly -eq 1 ]] && exit 0
root=$root_dir/root

# The tree as it is here, uncommitted changes too, without its builds.
rm -rf "$root/src/tandril"
mkdir -p "$root/src/tandril"
tar -c --exclude=./build --exclude=./.git . | tar -x -C "$root/src/tandril"

status=0
say "scripts/demo.sh"
in_root "$root" /src/tandril/scripts/demo.sh || status=1
echo
say "demo done at $((SECONDS - start)) s"
order=$(in_root "$root" clinfo 2>/dev/null | awk '/^ +Address bits/ {print $NF}')
say "byte order of the device (clinfo): $order"

pattern="^($(IFS='|' && echo "${excluded[*]}"))\$"
# Each exclusion must still name a test, so that the list cannot go stale.
in_root "$root" bash -euo pipefail -c '
  cd /src/tandril
  jobs=$1 arch=$2 pattern=$3
  shift 3
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$jobs" >/dev/null
  echo "test-arch.sh ($arch): default preset built in $SECONDS s"
  for name in "$@"; do
    if [[ $(ctest --preset default -N -R "^$name\$" | grep -c "Test *#") -eq 0 ]]; then
      echo "test-arch.sh ($arch): no test matches the exclusion $name; mend the list"
      exit 1
    fi
  done
  echo "test-arch.sh ($arch): left out:"
  ctest --preset default -N -R "$pattern" | grep "Test *#"
  # The whole log only when something failed; the summary always.
  log=build/test/ctest.log
  if ctest --preset default -j "$jobs" -E "$pattern" >"$log" 2>&1; then
    sed -n "/tests passed/,\$p" "$log"
  else
    cat "$log"
    exit 1
  fi' \
  tests "$jobs" "$arch" "$pattern" "${excluded[@]}" || status=1
say "done in $((SECONDS - start)) s"
exit $status
