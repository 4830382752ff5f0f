#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the shared library's ABI with that of the released interface: the reference source in
# REFERENCE (the 1.0 header and a library defining what it declares) is built into WORK by
# COMPILER with FLAGS, the tools that built LIBRARY, and abidiff reads both, so that neither a
# compiler's nor a libabigail version's way of describing a type can differ between the two.
# Additions pass with a note; anything else abidiff reports fails: a removed symbol, a changed
# signature, a type that changed size or layout (a new member of Tandril or FException, which
# clients allocate).
# Usage: abi.sh COMPILER REFERENCE WORK LIBRARY [FLAGS...]
set -euo pipefail
compiler=$1 reference=$2 work=$3 library=$4
shift 4

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME) *Library soname: \[\(.*\)\]$/\1/p')
[[ -n $soname ]] || { echo "abi.sh: $library has no SONAME" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
# The flags the project gives the shared library: only the API is exported.
"$compiler" -std=c++17 -g -O2 -fPIC -shared -fvisibility=hidden -fvisibility-inlines-hidden \
  -DCL_TARGET_OPENCL_VERSION=120 "$@" "-Wl,-soname,$soname" -o "$work/$soname" \
  "$reference/reference.cpp" -lOpenCL

# abidiff's status: bit 1 an error, 2 a usage error, 4 an ABI change, 8 an incompatible one. A
# change of size or layout sets 4 alone.
status=0
abidiff --no-show-locs "$work/$soname" "$library" || status=$?
if ((status & 3)); then
  echo "abi.sh: abidiff failed with status $status" >&2
  exit 1
fi
((status & 4)) || exit 0
# The same without the added functions and variables: is anything left?
others=0
abidiff --no-show-locs --no-added-syms "$work/$soname" "$library" >/dev/null || others=$?
if ((status & 8 || others != 0)); then
  echo "abi.sh: $library breaks the ABI of $soname as released: a new SONAME (the project's" \
    "major version) and a new reference (scripts/abi-baseline.sh), or undo the change" >&2
  exit 1
fi
echo "abi.sh: compatible additions only"
