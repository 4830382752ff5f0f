#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds interpose.cpp, a client of the shared library in SHARED_BUILD that defines functions of
# the library's names, and runs it without any platform: the library's failed clGetPlatformIDs
# must be turned into a record by the library's own functions.
# Usage: interpose.sh CXX SOURCE SHARED_BUILD WORK
set -euo pipefail
cxx=$1 source=$2 sharedBuild=$3 work=$4

rm -rf "$work"
mkdir -p "$work/no-vendors"
"$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Werror -DCL_TARGET_OPENCL_VERSION=120 \
  -I"$source/wrapper" -I"$sharedBuild/include" "$source/tests/package/interpose.cpp" \
  -o "$work/interpose" -L"$sharedBuild" -ltandril -lOpenCL -Wl,-rpath,"$sharedBuild"
OCL_ICD_VENDORS=$work/no-vendors "$work/interpose" | tee "$work/output"
diff -u <(echo "the library's record: clGetPlatformIDs: Error code: -1001 (-1001)") "$work/output"
