#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds the project as a shared library, without its tests, in BUILD.
# Usage: shared-build.sh PROJECT_SOURCE BUILD [CMAKE_ARGUMENTS...]
set -euo pipefail
source=$1 build=$2
shift 2
cmake -S "$source" -B "$build" -DBUILD_SHARED_LIBS=ON -DTANDRIL_BUILD_TESTS=OFF \
  -DTANDRIL_BUILD_BENCHMARKS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" >/dev/null
cmake --build "$build" -j 4
