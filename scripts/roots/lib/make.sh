# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2154 # the kind's facts and the run's globals: scripts/test-arch.sh
# Making a root: the code here, the kind's file, scripts/install-deps.sh and the kind's
# make_files are what the cache key hashes (cache.sh). Sourced by scripts/test-arch.sh.
# mmdebstrap's --customize-hook could run the steps below inside its own run, but it would keep
# mmdebstrap's temporary folders open for the whole making and say nothing until its end; the
# steps run after it instead, each timed.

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

# dpkg runs under qemu on one core for a foreign root: the root is a scratch copy, so dpkg
# syncs nothing (force-unsafe-io) and man-db does not index the manual pages after each install.
make_root() {
  local root=$1 list step
  list=$(sources "$suite")
  if [[ $list != *" $suite main"* ]]; then
    say "this machine's apt knows no Debian mirror (apt-get indextargets); run apt-get update"
    return 1
  fi
  local begin=$SECONDS
  printf '%s\n' "$list" | mmdebstrap --variant=apt --architectures="$arch" \
    --dpkgopt=force-unsafe-io "$suite" "$root" -
  echo "man-db man-db/auto-update boolean false" | in_root "$root" debconf-set-selections
  in_root "$root" apt-get update -qq
  say "base root made in $((SECONDS - begin)) s"
  for step in "${make_steps[@]}"; do
    "$step" "$root" "$list"
  done
  in_root "$root" apt-get clean
}

# The packages are what scripts/install-deps.sh asks for there ($deps).
install_deps() {
  timed "packages installed ($deps)" in_root "$1" /run/tandril/install-deps.sh "$deps"
}

# Under qemu, compiling is most of a foreign root's time (PoCL's build on s390x above all). So
# the root gets Debian's cross compilers of its own release, GCC (and native_packages), the same
# releases as its own compilers, in a root of this machine's architecture at /opt/native that
# runs at native speed; the programs they build, and everything else, run under qemu.
make_native() {
  local root=$1 list=$2 native=$1/opt/native libdir tool
  local packages=("g++-$triplet" "${native_packages[@]}")
  local architectures extra
  architectures=$(dpkg --print-architecture)
  for extra in "${native_architectures[@]}"; do
    architectures+=,$extra
  done
  local begin=$SECONDS
  printf '%s\n' "$list" | mmdebstrap --variant=apt --architectures="$architectures" \
    --dpkgopt=force-unsafe-io --include="$(IFS=, && echo "${packages[*]}")" "$suite" "$native" -
  say "native root with the cross compilers made in $((SECONDS - begin)) s"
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
}

# PoCL as Debian ships its source (scripts/roots/in/build-pocl.sh), built by the native
# compilers and LLVM tools, in place of the root's own for the build only.
build_pocl() {
  local root=$1 tool binds=()
  timed "PoCL's build dependencies installed" in_root "$root" env \
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${pocl_build_packages[@]}"
  for tool in clang llc llvm-as llvm-link llvm-dis opt; do
    binds+=(--bind "$root/opt/native/usr/lib/llvm-$llvm/bin/$tool" "/usr/lib/llvm-$llvm/bin/$tool")
  done
  timed "PoCL built from pocl-source" in_tool "$root" "${binds[@]}" build-pocl "$triplet" "$llvm" \
    "$pocl_cpu" "$(nproc)"
  say "PoCL registered: $(cat "$root/etc/OpenCL/vendors/pocl.icd")"
}

# Mesa's OpenCL libraries, without registering its platforms: a default run would stop at
# rusticl and Clover, which offer no device unless told which driver to use.
install_mesa() {
  timed "Mesa's OpenCL installed" in_root "$1" env DEBIAN_FRONTEND=noninteractive apt-get \
    install -y -qq --no-install-recommends \
    -o DPkg::Options::=--path-exclude=/etc/OpenCL/vendors/mesa.icd \
    -o DPkg::Options::=--path-exclude=/etc/OpenCL/vendors/rusticl.icd mesa-opencl-icd
}

# One line that names why a making failed, from its LOG, when the cause is one of these.
making_cause() {
  grep -m 1 -o -E 'No space left on device|Disk quota exceeded|Read-only file system|Cannot allocate memory|Temporary failure resolving [^ ]*|Unable to locate package [^ ]*|Hash Sum mismatch|Failed to fetch [^ ]*' \
    "$1"
}
