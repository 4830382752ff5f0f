# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The library's packages of two architectures installed side by side, as Multi-Arch: same
# promises: the root's, and this machine's built in a scratch copy of the native root, where
# tests/package/coinstall.sh installs both and builds and runs a client of each. No foreign
# platform installs there beside the cross compilers, so the foreign client then runs the kernel
# on the root's PoCL, with the library of its package. Usage: check_coinstall ROOT_DIR
# shellcheck source=../lib/kind.sh
source "${BASH_SOURCE[0]%/*}/../lib/kind.sh"

check_coinstall() {
  local root=$1/root scratch=$1/coinstall work=/src/tandril/build/coinstall native package
  local packages=() compilers
  read -r -a compilers < <(kind_compilers) || true
  native=$(dpkg --print-architecture)
  say "the library's packages for $arch and $native, side by side"
  in_root "$root" env "${compilers[@]}" /src/tandril/scripts/roots/in/packaging.sh || return 1
  rm -rf --one-file-system "$scratch"
  cp -a "$root/opt/native" "$scratch"
  mkdir -p "$scratch/src/tandril"
  tar -c -C "$root/src/tandril" --exclude=./build . | tar -x -C "$scratch/src/tandril"
  in_root "$scratch" /src/tandril/scripts/roots/in/packaging.sh || return 1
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
  in_root "$root" /src/tandril/scripts/roots/in/client.sh "$work" "$arch"
}
