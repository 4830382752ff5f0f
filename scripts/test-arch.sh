#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and tests the program in a Debian root of another kind, made, cached and locked here:
#   arm64    Debian 12 on arm64, with Debian's PoCL, run by qemu user mode
#   s390x    Debian 12 on s390x, big-endian, with PoCL built from Debian's pocl-source (Debian
#            12 has no PoCL, Oclgrind or Wine for s390x), run by qemu user mode
#   trixie   Debian 13 on this machine's architecture, at native speed; the demo runs on Mesa's
#            rusticl too
# Runs scripts/demo.sh there, then the default preset's tests (arm64, s390x) or the default and
# clang presets' tests (trixie), less those named below. A foreign root builds with Debian's
# cross compilers run natively (make_native). On arm64 the library's packages of both
# architectures are then installed side by side (coinstall).
#
#   scripts/test-arch.sh arm64|s390x|trixie
#   scripts/test-arch.sh --prepare arm64|s390x|trixie   only makes the root, or finds it made
#
# Sets up qemu user mode on the host where it is missing and says what it changed. The roots
# are kept in $TANDRIL_ARCH_CACHE (default /var/cache/tandril-arch), one per kind, and made again
# when scripts/install-deps.sh or the recipe below changes. Packages come from the Debian
# mirror that this machine's apt uses. Needs root.
#
# Everything runs in a PID and mount namespace of its own: an interrupt or the end of the
# script ends all it started, in the roots too, and leaves no mount behind.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/test-arch.sh [--prepare] arm64|s390x|trixie" >&2
  exit 2
}
arguments=("$@")
prepareOnly=0
if [[ ${1:-} == --prepare ]]; then
  prepareOnly=1
  shift
fi
[[ $# -eq 1 ]] || usage
target=$1
qemu=
suite=bookworm
case "$target" in
arm64) arch=arm64 qemu=aarch64 triplet=aarch64-linux-gnu ;;
s390x) arch=s390x qemu=s390x triplet=s390x-linux-gnu ;;
trixie) arch=$(dpkg --print-architecture) suite=trixie ;;
*) usage ;;
esac
if [[ $(id -u) -ne 0 ]]; then
  echo "scripts/test-arch.sh: needs root (debootstrapping, chroot and binfmt_misc)" >&2
  exit 1
fi

say() { echo "test-arch.sh ($target): $*"; }

# The namespace: its first process ends on INT or TERM, and the kernel then kills everything
# left in it, even a qemu that, as a namespace's first process, could not be signalled. The
# namespace dies with this script too (--pdeathsig, --kill-child).
if [[ ${TANDRIL_ARCH_CONTAINED:-} != 1 ]]; then
  # A private mount namespace needs / to be a mount point, which it is everywhere but in a
  # plain chroot.
  if ! unshare --mount --propagation private true 2>/dev/null; then
    say "no private mount namespace here; in a chroot, bind-mount its root on itself first"
    exit 1
  fi
  TANDRIL_ARCH_CONTAINED=1 setpriv --pdeathsig KILL -- \
    unshare --mount --pid --fork --kill-child --propagation private -- \
    env --default-signal=INT,TERM bash -c \
    'trap "exit 130" INT; trap "exit 143" TERM; "$@" & wait $!' contained "$PWD/scripts/test-arch.sh" "${arguments[@]}" &
  contained=$!
  trap 'kill -KILL "$contained" 2>/dev/null; exit 130' INT
  trap 'kill -KILL "$contained" 2>/dev/null; exit 143' TERM
  wait "$contained"
  exit $?
fi

cache=${TANDRIL_ARCH_CACHE:-/var/cache/tandril-arch}
jobs=$(nproc)
presets=(default)
[[ $target == trixie ]] && presets+=(clang)
# The benchmark runs natively only; under qemu its build would be the only use of it.
configure=
[[ -n $qemu ]] && configure=-DTANDRIL_BUILD_BENCHMARKS=OFF
# Lint reads sources, not machine code; the scripts' checks run bash against stubbed commands;
# the packages' checks build the project four times more to test its packaging (and the race of
# two plugins takes the shared build that they make). On another CPU they prove nothing more, at
# the cost of half a root's test time under qemu. On Debian 13 they run, with that release's
# tools.
excluded=()
[[ -n $qemu ]] && excluded+=('lint\..*' 'check\.scripts' 'check\.install-deps' 'package\..*'
  'plugin\.two_shared_cold')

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

# Runs a command as root inside ROOT, with its own /proc, /dev and /tmp that go with it, and
# each --bind FROM TO (paths in the root) for that command only. The command is not the
# namespace's first process: qemu, which kills itself with a fatal signal, would wait for ever
# there, where the kernel drops that signal.
in_root() {
  local root=$1 binds=()
  shift
  while [[ ${1:-} == --bind ]]; do
    binds+=("$2" "$3")
    shift 3
  done
  unshare --mount --pid --fork --kill-child --propagation private -- \
    env --default-signal=INT,TERM bash -euo pipefail -c '
    root=$1 count=$2
    shift 2
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t sysfs sysfs "$root/sys"
    mount -t tmpfs tmpfs "$root/tmp"
    for ((; count > 0; count -= 2)); do
      mount --bind "$root$1" "$root$2"
      shift 2
    done
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    trap "exit 130" INT
    trap "exit 143" TERM
    chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@" &
    wait $!' \
    in_root "$root" "${#binds[@]}" "${binds[@]}" "$@" 8>&- 9>&-
}

# The Debian mirror and security mirror that this machine's apt uses, as sources for SUITE.
sources() {
  local suite=$1 uri origin label
  while read -r uri origin label; do
    case "$origin/$label" in
    Debian/Debian) printf 'deb %s %s main\ndeb %s %s-updates main\n' "$uri" "$suite" "$uri" "$suite" ;;
    Debian/Debian-Security) printf 'deb %s %s-security main\n' "$uri" "$suite" ;;
    esac
  done < <(apt-get indextargets --format '$(REPO_URI) $(ORIGIN) $(LABEL)' 'Created-By: Packages' |
    sort -u)
}

# dpkg runs under qemu on one core for a foreign root: the root is a scratch copy, so dpkg
# syncs nothing (force-unsafe-io) and man-db does not index the manual pages after each install.
make_root() {
  local root=$1 list
  list=$(sources "$suite")
  if [[ $list != *" $suite main"* ]]; then
    say "this machine's apt knows no Debian mirror (apt-get indextargets); run apt-get update"
    return 1
  fi
  printf '%s\n' "$list" | mmdebstrap --variant=apt --architectures="$arch" \
    --dpkgopt=force-unsafe-io "$suite" "$root" -
  echo "man-db man-db/auto-update boolean false" | in_root "$root" debconf-set-selections
  in_root "$root" apt-get update -qq
  say "base root made at $((SECONDS - start)) s"
  if [[ -n $qemu ]]; then
    make_native "$root" "$list"
  fi
  if [[ $target == s390x ]]; then
    build_pocl "$root"
  fi
  # The packages are what scripts/install-deps.sh asks for there: for a foreign CPU the default
  # preset's, on Debian 13 every step's but Windows's.
  cp scripts/install-deps.sh "$root/usr/local/bin/tandril-install-deps"
  if [[ -n $qemu ]]; then
    in_root "$root" tandril-install-deps --default-tests
  else
    in_root "$root" tandril-install-deps --linux-tests
    # Mesa's OpenCL libraries, without registering its platforms: a default run would stop at
    # rusticl and Clover, which offer no device unless told which driver to use.
    in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends -o DPkg::Options::=--path-exclude=/etc/OpenCL/vendors/mesa.icd \
      -o DPkg::Options::=--path-exclude=/etc/OpenCL/vendors/rusticl.icd mesa-opencl-icd
  fi
  in_root "$root" apt-get clean
  say "packages installed at $((SECONDS - start)) s"
}

# Under qemu, compiling is most of a foreign root's time (PoCL's build on s390x above all). So
# the root gets Debian's cross compilers of its own release, GCC and (for PoCL) LLVM, the same
# releases as its own compilers, in a root of this machine's architecture at /opt/native that
# runs at native speed; the programs they build, and everything else, run under qemu.
make_native() {
  local root=$1 list=$2 native=$1/opt/native packages=("g++-$triplet") libdir tool
  local architectures=$(dpkg --print-architecture)
  [[ $target == s390x ]] && packages+=(clang-15 llvm-15)
  # On arm64 it is also where coinstall starts from: this machine's architecture with arm64 beside.
  if [[ $target == arm64 ]]; then
    architectures+=,$arch
    packages+=(g++ cmake make pkgconf dpkg-dev file ocl-icd-opencl-dev opencl-headers
      pocl-opencl-icd "ocl-icd-opencl-dev:$arch" "libstdc++6:$arch")
  fi
  printf '%s\n' "$list" | mmdebstrap --variant=apt --architectures="$architectures" \
    --dpkgopt=force-unsafe-io --include="$(IFS=, && echo "${packages[*]}")" "$suite" "$native" -
  # The native programs' loader and libraries, where their ELF headers name them.
  libdir=$(basename "$(dirname "$(find "$native/usr/lib" -maxdepth 2 -name libc.so.6)")")
  ln -s "/opt/native/usr/lib/$libdir" "$root/usr/lib/$libdir"
  if [[ -d $native/usr/lib64 && ! -e $root/usr/lib64 ]]; then
    ln -s /opt/native/usr/lib64 "$root/usr/lib64"
    ln -s usr/lib64 "$root/lib64"
  fi
  # The cross compilers' own files, where their linker scripts name them.
  ln -s /opt/native/usr/lib/gcc-cross "$root/usr/lib/gcc-cross"
  ln -s "/opt/native/usr/$triplet" "$root/usr/$triplet"
  for tool in gcc g++; do
    ln -s "/opt/native/usr/bin/$triplet-$tool" "$root/usr/local/bin/$triplet-$tool"
  done
  in_root "$root" "$triplet-g++" --version | head -n 1
  say "native compilers installed at $((SECONDS - start)) s"
}

# PoCL 3.1 as Debian ships its source, for z13 (Debian's s390x baseline), registered with the
# ICD loader as pocl-opencl-icd would register it. Built by the native compilers, its
# configuration and kernel library are byte for byte those of a build under qemu.
build_pocl() {
  local root=$1
  in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends pocl-source xz-utils patch cmake make g++ pkgconf python3 clang-15 \
    llvm-15-dev libclang-15-dev libclang-cpp15-dev libhwloc-dev ocl-icd-dev ocl-icd-opencl-dev \
    zlib1g-dev
  say "PoCL's build dependencies installed at $((SECONDS - start)) s"
  # The kernel library is built by the native LLVM tools, in place of the root's own for the
  # build only: PoCL keeps the root's clang as its compiler at run time.
  local tool binds=()
  for tool in clang llc llvm-as llvm-link llvm-dis opt; do
    binds+=(--bind "/opt/native/usr/lib/llvm-15/bin/$tool" "/usr/lib/llvm-15/bin/$tool")
  done
  in_root "$root" "${binds[@]}" env CC="$triplet-gcc" CXX="$triplet-g++" bash -euo pipefail -c "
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

# The library's packages of two architectures installed side by side, as Multi-Arch: same
# promises: the arm64 root's, and this machine's built in a scratch copy of the native root,
# where tests/package/coinstall.sh installs both and builds and runs a client of each. No arm64
# platform installs there beside the cross compilers, so the arm64 client then runs the kernel
# on the arm64 root's PoCL, with the library of its package.
coinstall() {
  local scratch=$root_dir/coinstall work=/src/tandril/build/coinstall native package packages=()
  native=$(dpkg --print-architecture)
  in_root "$root" env "${compilers[@]}" bash -euo pipefail -c "$packaging" || return 1
  rm -rf --one-file-system "$scratch"
  cp -a "$root/opt/native" "$scratch"
  mkdir -p "$scratch/src/tandril"
  tar -c -C "$root/src/tandril" --exclude=./build . | tar -x -C "$scratch/src/tandril"
  in_root "$scratch" bash -euo pipefail -c "$packaging" || return 1
  mkdir -p "$scratch$work"
  cp "$scratch/src/tandril/build/release/"*.deb "$root/src/tandril/build/release/"libtandril*.deb \
    "$scratch$work/"
  for package in libtandril1 libtandril-dev; do
    packages+=("$package:$arch" "$package:$native")
  done
  in_root "$scratch" /src/tandril/tests/package/coinstall.sh /src/tandril "$work" "$triplet" \
    "${packages[@]}" || return 1
  rm -rf "$root$work"
  mkdir -p "$root$work"
  cp "$scratch$work/client-$triplet-g++/"{tandril-client,libtandril-client-work.so} "$root$work/"
  rm -rf --one-file-system "$scratch"
  in_root "$root" bash -euo pipefail -c '
    cd "$1"
    dpkg-deb -x /src/tandril/build/release/libtandril1_*.deb .
    cd /src/tandril/kernels
    output=$(LD_LIBRARY_PATH=$1:$(echo "$1"/usr/lib/*-linux-gnu) POCL_CACHE_DIR=/tmp/cache \
      "$1/tandril-client")
    echo "on the arm64 root'\''s PoCL: $output"
    [[ $output == ABCDEABCDE ]]' coinstall "$work"
}

# Takes lock descriptor FD on FILE, saying once what it waits for when another run holds it.
take_lock() {
  local fd=$1 file=$2 what=$3
  if ! flock -n "$fd"; then
    say "waiting for $what, which another run holds ($file)"
    flock "$fd"
  fi
}

# The cache key: the package list's script and this file's recipe for the root.
recipe=(make_root in_root sources)
[[ -n $qemu ]] && recipe+=(make_native)
[[ $target == s390x ]] && recipe+=(build_pocl)
key=$({
  echo "$target $arch $suite"
  cat scripts/install-deps.sh
  declare -f "${recipe[@]}"
} | sha256sum | cut -c1-16)
root_dir=$cache/$target-$key

start=$SECONDS
mkdir -p "$cache"
# The steps may start at once (scripts/test.sh prepares them side by side): one host set-up at
# a time, and one user of each root.
exec 8>"$cache/host.lock"
take_lock 8 "$cache/host.lock" "the host's set-up"
host_setup
exec 8>&-
exec 9>"$cache/$target.lock"
take_lock 9 "$cache/$target.lock" "the $target root"
if [[ -e $root_dir/ready ]]; then
  say "using the root $root_dir, made $(date -r "$root_dir/ready" '+%F %T')"
else
  say "making the root $root_dir (log: $root_dir/make.log)"
  # A root left by a run that was cut off may still hold a mount; never follow one.
  rm -rf --one-file-system "$cache/$target"-*
  mkdir -p "$root_dir"
  # In the background, where a failing command still ends it (in a condition it would not).
  make_root "$root_dir/root" >"$root_dir/make.log" 2>&1 9>&- &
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

# The tools the step itself calls in the root: one line for a missing one, not a status 127.
for tool in cmake ctest clinfo; do
  if ! in_root "$root" sh -c "command -v $tool" >/dev/null; then
    say "$tool is missing in the root $root; scripts/install-deps.sh should have installed it"
    exit 1
  fi
done

# The tree as it is here, uncommitted changes too, without its builds.
rm -rf "$root/src/tandril"
mkdir -p "$root/src/tandril"
tar -c --exclude=./build --exclude=./.git . | tar -x -C "$root/src/tandril"

# In a foreign root, the native cross compilers build (make_native).
compilers=()
[[ -n $qemu ]] && compilers=(CC="$triplet-gcc" CXX="$triplet-g++")
# The Debian packages, built as the README builds them.
packaging='cd /src/tandril && mkdir -p build
  if ! { cmake --preset release && cmake --build --preset release -j "$(nproc)" &&
    (cd build/release && cpack -G DEB); } >build/packaging.log 2>&1; then
    cat build/packaging.log
    exit 1
  fi'
status=0
say "scripts/demo.sh"
in_root "$root" env "${compilers[@]}" /src/tandril/scripts/demo.sh || status=1
echo
say "demo done at $((SECONDS - start)) s"
if [[ -n $qemu ]]; then
  order=$(in_root "$root" clinfo 2>/dev/null | awk '/^ +Address bits/ {print $NF}')
  say "byte order of the device (clinfo): $order"
fi

if [[ $target == trixie ]]; then
  # The demo as built above, on rusticl alone: its names must be clinfo's, and its kernel run.
  say "the demo on Mesa's rusticl"
  in_root "$root" bash -euo pipefail -c '
    library=$(find /usr/lib -name libRusticlOpenCL.so.1 | head -n 1)
    mkdir -p /tmp/rusticl && echo "$library" >/tmp/rusticl/rusticl.icd
    export OCL_ICD_VENDORS=/tmp/rusticl RUSTICL_ENABLE=llvmpipe MESA_SHADER_CACHE_DIR=/tmp/mesa
    cd /src/tandril/build/demo
    out=$(./tandril-demo)
    printf "%s\n" "$out"
    names=$(sed -n "s/^Platform [0-9]*: \(.*\) \[Version: .*/\1/p; s/^ - Device [0-9]*: \(.*\) - .* (Vendor ID: .*/ \1/p" <<<"$out")
    expected=$(clinfo -l | sed -n "s/^Platform #[0-9]*: //p; s/^.*-- Device #[0-9]*: / /p")
    echo "clinfo -l:"
    clinfo -l
    if [[ $names != "$expected" ]]; then
      echo "test-arch.sh (trixie): the listing differs from clinfo -l"
      exit 1
    fi
    [[ $out == *"Output: ABCDEABCDE" ]]' || status=1
fi

pattern="^($(IFS='|' && echo "${excluded[*]:-}"))\$"
# Each exclusion must still name a test, so that the list cannot go stale.
in_root "$root" env "${compilers[@]}" bash -euo pipefail -c '
  cd /src/tandril
  jobs=$1 target=$2 pattern=$3 presets=$4 configure=$5
  shift 5
  for preset in $presets; do
    dir=$(cmake --preset "$preset" $configure | sed -n "s/^-- Build files have been written to: //p")
    cmake --build --preset "$preset" -j "$jobs" >/dev/null
    echo "test-arch.sh ($target): $preset preset built in $SECONDS s"
    for name in "$@"; do
      if [[ $(ctest --preset "$preset" -N -R "^$name\$" | grep -c "Test *#") -eq 0 ]]; then
        echo "test-arch.sh ($target): no test matches the exclusion $name; mend the list"
        exit 1
      fi
    done
    if [[ $# -gt 0 ]]; then
      echo "test-arch.sh ($target): left out:"
      ctest --preset "$preset" -N -R "$pattern" | grep "Test *#"
    fi
    # The whole log only when something failed; the summary and the reasons for skips always.
    log=build/$preset.ctest.log
    if ctest --preset "$preset" -j "$jobs" ${1:+-E "$pattern"} >"$log" 2>&1; then
      sed -n "/tests passed/,\$p" "$log"
      { grep -h "^skipped: " "$dir/Testing/Temporary/LastTest.log" || true; } | sort | uniq -c
    else
      cat "$log"
      exit 1
    fi
  done' \
  tests "$jobs" "$target" "$pattern" "${presets[*]}" "$configure" "${excluded[@]}" || status=1
if [[ $target == arm64 ]]; then
  say "the library's packages for arm64 and $(dpkg --print-architecture), side by side"
  if coinstall; then
    say "both installed, both clients built and ran, at $((SECONDS - start)) s"
  else
    say "the packages of two architectures do not install or work side by side"
    status=1
  fi
fi
say "done in $((SECONDS - start)) s"
exit $status
