#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Remakes the ABI baseline that package.abi compares the shared library with,
# tests/package/abi/libtandril.so.MAJOR.abi, from a shared build with debug information (GCC,
# amd64) in BUILD (build/abi unless given). Only on purpose: after compatible additions, or after
# an incompatible change that came with a new major version, and so a new SONAME.
# Usage: scripts/abi-baseline.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/abi}

# The source folder's path left out of the description, so that any checkout makes the same.
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_SHARED_LIBS=ON -DTANDRIL_BUILD_TESTS=OFF -DTANDRIL_BUILD_BENCHMARKS=OFF \
  "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$PWD=." >/dev/null
cmake --build "$build" --target tandril -j "$(nproc)"
major=$(sed -n 's/^CMAKE_PROJECT_VERSION_MAJOR:STATIC=//p' "$build/CMakeCache.txt")
mkdir -p tests/package/abi
# Without lines, paths or sequence numbers: the file changes only where the ABI does.
abidw --no-show-locs --no-corpus-path --no-comp-dir-path --type-id-style hash \
  --out-file "tests/package/abi/libtandril.so.$major.abi" "$build/libtandril.so.$major"
echo "wrote tests/package/abi/libtandril.so.$major.abi"
