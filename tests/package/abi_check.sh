#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# abi.sh against libraries whose ABI is known: the reference source changed one way each, built
# as the library under test. It must pass exactly on the unchanged and the compatible ones (0)
# and fail on every break (1); any other status, a skip (77) too, is a fault of the check. A case
# whose script leaves the header as it is must be stopped by the guard below ("guard"), and an
# abidiff that reports a usage error alone (status 2) must fail the check, not pass it as no change.
# Usage: abi_check.sh ABI_SH COMPILER REFERENCE WORK [FLAGS...]
set -euo pipefail
abi=$1 compiler=$2 reference=$3 work=$4
shift 4

# NAME|EXPECTED STATUS|sed script for tandril.h|sed script for reference.cpp
# (uint16_t for the changed parameter: no data model spells size_t so)
# (sed's own scripts, a table of them: sed takes its program as an argument.)
# shellcheck disable=SC2016 # sed's $ (the last line), not the shell's
cases='unchanged|0||
added function|0|s/^  TANDRIL_EXPORT void release();/&\n  TANDRIL_EXPORT void added();/|$a void Tandril::added() {}
new private member of Tandril|1|s/^  cl_event\* events = nullptr;/&\n  int planted = 0;/|
members of Tandril swapped|1|s/^  cl_context context = nullptr;/  cl_command_queue commandQueue = nullptr;/;t;s/^  cl_command_queue commandQueue = nullptr;/  cl_context context = nullptr;/|
FException layout|1|s/^  int64_t code;/  int32_t code;/|
FException message size|1|s/char message\[4096\];/char message[4000];/|
changed parameter type|1|s/uint32_t memId, const void\* data, size_t size/uint32_t memId, const void* data, uint16_t size/|s/(uint32_t \/\*memId\*\/, const void\* \/\*data\*\/, size_t/(uint32_t \/*memId*\/, const void* \/*data*\/, uint16_t/
removed function|1|/TANDRIL_EXPORT void waitForAll();/d|/Tandril::waitForAll/d
script matching nothing|guard|s/^no such line$//|'
failures=0
rm -rf "$work"
while IFS='|' read -r name expected header source; do
  tree=$work/${name// /-}
  mkdir -p "$tree/source"
  cp "$reference"/* "$tree/source/"
  sed -i -e "${header:-b}" "$tree/source/tandril.h"
  sed -i -e "${source:-b}" "$tree/source/reference.cpp"
  if [[ $name != unchanged ]] && cmp -s "$reference/tandril.h" "$tree/source/tandril.h"; then
    if [[ $expected == guard ]]; then
      echo "$name: stopped, the header did not change"
      continue
    fi
    echo "abi_check.sh: $name: the header did not change" >&2
    failures=$((failures + 1))
    continue
  fi
  "$compiler" -std=c++17 -g -O2 -fPIC -shared -fvisibility=hidden -fvisibility-inlines-hidden \
    -DCL_TARGET_OPENCL_VERSION=120 "$@" -Wl,-soname,libtandril.so.1 -o "$tree/libtandril.so.1" \
    "$tree/source/reference.cpp" -lOpenCL
  status=0
  "$abi" "$compiler" "$reference" "$tree/abi" "$tree/libtandril.so.1" "$@" >"$tree.log" 2>&1 ||
    status=$?
  if [[ $status != "$expected" ]]; then
    echo "abi_check.sh: $name: abi.sh exited with $status, not $expected:" >&2
    cat "$tree.log" >&2
    failures=$((failures + 1))
  else
    echo "$name: $status"
  fi
done <<<"$cases"

# The real abidiff, its status replaced by 2, as a libabigail that no longer knows an option of
# abi.sh's would end.
mkdir -p "$work/usage-error"
ln -s "$(realpath "${BASH_SOURCE[0]%/*}")/abidiff_usage_error.sh" "$work/usage-error/abidiff"
status=0
REAL_ABIDIFF=$(command -v abidiff) PATH=$work/usage-error:$PATH "$abi" "$compiler" "$reference" "$work/usage-error/abi" \
  "$work/unchanged/libtandril.so.1" "$@" >"$work/usage-error.log" 2>&1 || status=$?
if [[ $status != 1 ]] || ! grep -q -F 'abidiff failed with status 2' "$work/usage-error.log"; then
  echo "abi_check.sh: abidiff's usage error: abi.sh exited with $status:" >&2
  cat "$work/usage-error.log" >&2
  failures=$((failures + 1))
else
  echo "abidiff's usage error: 1"
fi
[[ $failures -eq 0 ]]
