# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Under qemu, compiling is most of a foreign root's time (PoCL's build on s390x above all). So
# the root gets Debian's cross compilers of its own release, GCC (and native_packages), the same
# releases as its own compilers, in a root of this machine's architecture at /opt/native that
# runs at native speed; the programs they build, and everything else, run under qemu.
# shellcheck source=../lib/kind.sh
source "${BASH_SOURCE[0]%/*}/../lib/kind.sh"

# base_native ROOT SOURCES OPTIONS: makes the native root before the base root, and adds to the
# array named OPTIONS the mmdebstrap hook that moves it in once the base's packages are
# extracted, so that dpkg's own tools run natively from the base's first install on.
base_native() {
  local root=$1 list=$2 native script
  local -n into=$3
  native=$(realpath -m "${1%/*}/native") script=$(realpath "${BASH_SOURCE[0]}")
  local packages=("g++-$triplet" "${native_packages[@]}")
  local architectures extra
  architectures=$(dpkg --print-architecture)
  for extra in "${native_architectures[@]}"; do
    architectures+=,$extra
  done
  local begin=$SECONDS
  rm -rf --one-file-system "$native"
  printf '%s\n' "$list" | bootstrap "$architectures" "$native" \
    --include="$(IFS=, && echo "${packages[*]}")"
  say "native root with the cross compilers made in $((SECONDS - begin)) s"
  # mmdebstrap runs the hook with sh -c, the root as its $1.
  # shellcheck disable=SC2016 # the hook's own $1
  into+=(--extract-hook="bash -c 'source \"\$0\" && native_links \"\$1\" \"\$2\"' ${script@Q} \"\$1\" ${native@Q}")
}

# native_links ROOT NATIVE: NATIVE moved to ROOT/opt/native, with the links that let its
# programs start in ROOT, and dpkg's tools among them put first (native_tools).
native_links() {
  local root=$1 native=$1/opt/native libdir entry target
  mkdir -p "$root/opt"
  mv "$2" "$native"
  # The native programs' loader and libraries, where their ELF headers name them.
  libdir=$(basename "$(dirname "$(find "$native/usr/lib" -maxdepth 2 -name libc.so.6)")")
  ln -s "/opt/native/usr/lib/$libdir" "$root/usr/lib/$libdir"
  # The loader in lib64, beside any of the root's own (ppc64el's is there); straight to its
  # file, since its own link goes through /lib, which a Debian 12 base has not yet merged into
  # /usr here.
  if [[ -d $native/usr/lib64 ]]; then
    mkdir -p "$root/usr/lib64"
    for entry in "$native"/usr/lib64/*; do
      entry=${entry##*/} target=/opt/native/usr/lib64/$entry
      [[ ! -e $native/usr/lib/$libdir/$entry ]] || target=/opt/native/usr/lib/$libdir/$entry
      [[ -e $root/usr/lib64/$entry ]] || ln -s "$target" "$root/usr/lib64/$entry"
    done
    native_lib64 "$root"
  fi
  native_tools "$root"
}

# Debian 12's usrmerge removes a /lib64 that no package owns while the base root is installed
# (dpkg then runs the root's own tools): make_native links it again.
native_lib64() {
  [[ -e $1/lib64 ]] || ln -s usr/lib64 "$1/lib64"
}

make_native() {
  local root=$1 native=$1/opt/native tool
  [[ ! -d $native/usr/lib64 ]] || native_lib64 "$root"
  # The cross compilers' own files, where their linker scripts name them.
  ln -s /opt/native/usr/lib/gcc-cross "$root/usr/lib/gcc-cross"
  ln -s "/opt/native/usr/$triplet" "$root/usr/$triplet"
  for tool in gcc g++; do
    ln -s "/opt/native/usr/bin/$triplet-$tool" "$root/usr/local/bin/$triplet-$tool"
  done
  in_root "$root" "$triplet-g++" --version | head -n 1
  # Kept in the made root: the presets' builds and tests run by native cmake, ctest and make
  # where the kind's native_packages have them (lib/step.sh).
  mkdir "$root/opt/native-build"
  for tool in cmake ctest make; do
    [[ ! -e $native/usr/bin/$tool ]] || ln -s "/opt/native/usr/bin/$tool" "$root/opt/native-build/$tool"
  done
}

# dpkg's own tools and what maintainer scripts run most, natively for the making's installs: an
# emulated dpkg-deb unpacks several times slower, and update-ca-certificates runs sed and
# basename once a certificate. dpkg itself stays the root's, and so does uname, which names the
# machine. They go with the making's end (make_root), so the made root runs its own.
native_tools() {
  local root=$1 tool tools
  mkdir "$root/opt/native-tools"
  tools=$(dpkg-query --admindir="$root/opt/native/var/lib/dpkg" -L coreutils sed grep |
    grep -E '^(/usr)?/bin/[^/]+$' | grep -v -E '/(uname|arch|stdbuf)$')
  for tool in $tools /usr/bin/dpkg-deb /usr/bin/update-alternatives; do
    ln -s "/opt/native$tool" "$root/opt/native-tools/${tool##*/}"
  done
  echo 'DPkg::Path "/opt/native-tools:/usr/sbin:/usr/bin:/sbin:/bin";' \
    >"$root/etc/apt/apt.conf.d/80native-tools"
}
