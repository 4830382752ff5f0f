#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the ABI reference that package.abi compares the shared library with anew, for a release
# with a new major version (and so a new SONAME), never for a change that keeps one: the
# reference is the interface as released. It copies wrapper/tandril.h to
# tests/package/abi/reference/tandril.h, then builds the shared library in BUILD (build/abi
# unless given) and compares it with the reference as package.abi does; where abidiff reports
# a function, reference.cpp has to define it as the header now declares it, and the script is
# run again until it passes.
# Usage: scripts/abi-baseline.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/abi}
reference=tests/package/abi/reference

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_SHARED_LIBS=ON -DTANDRIL_BUILD_TESTS=OFF -DTANDRIL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target tandril -j "$(nproc)"
major=$(sed -n 's/^CMAKE_PROJECT_VERSION_MAJOR:STATIC=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
{
  echo '// SPDX-License-Identifier: MIT'
  echo "// The interface of libtandril.so.$major as version $version released it: the ABI reference of package.abi."
  echo '// Never edited but for a new SONAME.'
  tail -n +2 wrapper/tandril.h
} >"$reference/tandril.h"
echo "wrote $reference/tandril.h"
tests/package/abi.sh g++ "$reference" "$build/reference" "$build/libtandril.so.$major"
