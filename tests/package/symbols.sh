#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Passes when the shared library exports exactly the symbols listed in EXPECTED (demangled, one
# a line) and holds no GNU unique symbol, which would keep it from ever being unloaded. The list
# spells size_t and int64_t by those names; they are replaced by what they are in the library's
# data model, as its ELF class tells: Linux's 32-bit targets (i386, armhf, x32) are ILP32.
# Usage: symbols.sh LIBRARY EXPECTED
set -euo pipefail
library=$1 expected=$2

class=$(readelf -h "$library" | awk '$1 == "Class:" { print $2 }')
case $class in
ELF64) sizeType='unsigned long' int64Type='long' ;;
ELF32) sizeType='unsigned int' int64Type='long long' ;;
*)
  echo "symbols.sh: $library: no data model known for ELF class '$class'" >&2
  exit 1
  ;;
esac
diff -u <(sed -e "s/\bsize_t\b/$sizeType/g" -e "s/\bint64_t\b/$int64Type/g" "$expected" |
  LC_ALL=C sort) \
  <(nm -D --defined-only "$library" | awk '{ print $3 }' | c++filt | LC_ALL=C sort)
if grep -q ' UNIQUE ' <<<"$(readelf -Ws "$library")"; then
  echo "symbols.sh: $library holds a GNU unique symbol:" >&2
  readelf -Ws "$library" | grep ' UNIQUE ' | c++filt >&2
  exit 1
fi
