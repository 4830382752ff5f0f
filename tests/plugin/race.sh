#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds plugin.cpp as two plugins linked to LIBRARY (the shared library of SHARED_BUILD unless
# named) and runs HOST on both, RUNS times, each run a fresh process with an empty PoCL cache:
# both plugins must get the kernel's result every time.
# Usage: race.sh CXX SOURCE SHARED_BUILD HOST WORK RUNS [LIBRARY]
set -euo pipefail
cxx=$1 source=$2 sharedBuild=$3 host=$4 work=$5 runs=$6
library=${7:-$sharedBuild/libtandril.so}

rm -rf "$work"
mkdir -p "$work"
for name in first second; do
  "$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Werror -DCL_TARGET_OPENCL_VERSION=120 -fPIC \
    -fvisibility=hidden -shared -I"$source/wrapper" -I"$sharedBuild/include" \
    "$source/tests/plugin/plugin.cpp" -o "$work/$name.so" "$library" -lOpenCL -pthread \
    -Wl,-rpath,"$sharedBuild"
done
expected=$(printf 'plugin 1: ABCDEABCDE\nplugin 2: ABCDEABCDE')
for run in $(seq "$runs"); do
  export POCL_CACHE_DIR=$work/pocl-cache-$run
  mkdir -p "$POCL_CACHE_DIR"
  output=$(cd "$source/kernels" && "$host" "$work/first.so" "$work/second.so" 2>&1) || true
  if [[ $output != "$expected" ]]; then
    printf 'run %d of %d:\n%s\n' "$run" "$runs" "$output"
    exit 1
  fi
done
echo "$runs of $runs cold runs: both plugins got their result"
