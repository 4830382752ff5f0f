# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# PoCL as Debian ships its source (scripts/roots/in/build-pocl.sh), built by the native
# compilers and LLVM tools (make/native.sh, which comes first), in place of the root's own for
# the build only.
# shellcheck source=../lib/kind.sh
source "${BASH_SOURCE[0]%/*}/../lib/kind.sh"

make_pocl() {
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
