# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Under qemu, compiling is most of a foreign root's time (PoCL's build on s390x above all). So
# the root gets Debian's cross compilers of its own release, GCC (and native_packages), the same
# releases as its own compilers, in a root of this machine's architecture at /opt/native that
# runs at native speed; the programs they build, and everything else, run under qemu.
# shellcheck source=../lib/kind.sh
source "${BASH_SOURCE[0]%/*}/../lib/kind.sh"

make_native() {
  local root=$1 list=$2 native=$1/opt/native libdir tool entry
  local packages=("g++-$triplet" "${native_packages[@]}")
  local architectures extra
  architectures=$(dpkg --print-architecture)
  for extra in "${native_architectures[@]}"; do
    architectures+=,$extra
  done
  local begin=$SECONDS
  printf '%s\n' "$list" | bootstrap "$architectures" "$native" \
    --include="$(IFS=, && echo "${packages[*]}")"
  say "native root with the cross compilers made in $((SECONDS - begin)) s"
  # The native programs' loader and libraries, where their ELF headers name them.
  libdir=$(basename "$(dirname "$(find "$native/usr/lib" -maxdepth 2 -name libc.so.6)")")
  ln -s "/opt/native/usr/lib/$libdir" "$root/usr/lib/$libdir"
  if [[ -d $native/usr/lib64 && ! -e $root/usr/lib64 ]]; then
    ln -s /opt/native/usr/lib64 "$root/usr/lib64"
    ln -s usr/lib64 "$root/lib64"
  elif [[ -d $native/usr/lib64 ]]; then
    # The root has a lib64 of its own (ppc64el's loader is there): the native one beside it.
    for entry in "$native"/usr/lib64/*; do
      entry=${entry##*/}
      [[ -e $root/usr/lib64/$entry ]] || ln -s "/opt/native/usr/lib64/$entry" "$root/usr/lib64/$entry"
    done
  fi
  # The cross compilers' own files, where their linker scripts name them.
  ln -s /opt/native/usr/lib/gcc-cross "$root/usr/lib/gcc-cross"
  ln -s "/opt/native/usr/$triplet" "$root/usr/$triplet"
  for tool in gcc g++; do
    ln -s "/opt/native/usr/bin/$triplet-$tool" "$root/usr/local/bin/$triplet-$tool"
  done
  in_root "$root" "$triplet-g++" --version | head -n 1
  native_tools "$root"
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
