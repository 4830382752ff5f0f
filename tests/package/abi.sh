#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the shared library's ABI with the baseline kept in the tree (abidw's description of
# a GCC 12 build on amd64, made by scripts/abi-baseline.sh). Additions pass with a note; anything
# else abidiff reports fails: a removed symbol, a changed signature, a type that changed size or
# layout (a new member of Tandril or FException, which clients allocate). Other compilers'
# descriptions of the same ABI differ where SUPPRESSIONS says.
# Usage: abi.sh BASELINE SUPPRESSIONS LIBRARY
set -euo pipefail
baseline=$1 suppressions=$2 library=$3

arch=$(dpkg --print-architecture)
if [[ $arch != amd64 ]]; then
  echo "skipped: the ABI baseline describes amd64, not $arch"
  exit 77
fi
if [[ ! -f $baseline ]]; then
  echo "abi.sh: no baseline $baseline for this SONAME: make it with scripts/abi-baseline.sh" >&2
  exit 1
fi

# abidiff's status: bit 1 an error, 2 a usage error, 4 an ABI change, 8 an incompatible one.
status=0
abidiff --no-show-locs --suppressions "$suppressions" "$baseline" "$library" || status=$?
if ((status & 3)); then
  echo "abi.sh: abidiff failed with status $status" >&2
  exit 1
fi
((status & 4)) || exit 0
# The same without the added functions and variables: is anything left?
others=0
abidiff --no-show-locs --no-added-syms --suppressions "$suppressions" "$baseline" "$library" \
  >/dev/null || others=$?
if ((status & 8 || others != 0)); then
  echo "abi.sh: $library breaks the ABI of its baseline: a new SONAME (the project's major" \
    "version) and a new baseline (scripts/abi-baseline.sh), or undo the change" >&2
  exit 1
fi
echo "abi.sh: compatible additions only; remake the baseline (scripts/abi-baseline.sh) with them"
