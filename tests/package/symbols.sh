#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Passes when the shared library exports exactly the symbols listed in EXPECTED (demangled, one
# a line, sorted) and holds no GNU unique symbol, which would keep it from ever being unloaded.
# Usage: symbols.sh LIBRARY EXPECTED
set -euo pipefail
library=$1 expected=$2

diff -u "$expected" <(nm -D --defined-only "$library" | awk '{ print $3 }' | c++filt | LC_ALL=C sort)
if grep -q ' UNIQUE ' <<<"$(readelf -Ws "$library")"; then
  echo "symbols.sh: $library holds a GNU unique symbol:" >&2
  readelf -Ws "$library" | grep ' UNIQUE ' | c++filt >&2
  exit 1
fi
