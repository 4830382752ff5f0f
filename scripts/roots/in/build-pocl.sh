#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs in a foreign root: builds PoCL from Debian's pocl-source for CPU, with the native cross
# compilers of TRIPLET (make_native) and LLVM VERSION's tools bound over the root's own, and
# registers it with the ICD loader as pocl-opencl-icd would. Its configuration and kernel library
# are byte for byte those of a build under qemu; PoCL keeps the root's clang at run time.
# Usage: build-pocl.sh TRIPLET LLVM_VERSION CPU JOBS
set -euo pipefail
triplet=$1 llvm=$2 cpu=$3 jobs=$4
export CC=$triplet-gcc CXX=$triplet-g++
mkdir -p /usr/local/src
cd /usr/local/src
tar xJf /usr/src/pocl.tar.xz
# No message for each file built: each would be a cmake process, emulated (one sixth of the
# build's time); the build's output goes nowhere anyway.
cmake -S pocl -B pocl/build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr/local \
  -DWITH_LLVM_CONFIG="/usr/bin/llvm-config-$llvm" -DLLC_HOST_CPU="$cpu" -DENABLE_ICD=ON \
  -DENABLE_TESTS=OFF -DENABLE_EXAMPLES=OFF -DPOCL_INSTALL_ICD_VENDORDIR=/etc/OpenCL/vendors \
  -DCMAKE_RULE_MESSAGES=OFF >/dev/null
cmake --build pocl/build -j "$jobs" >/dev/null
cmake --install pocl/build >/dev/null
ldconfig
rm -rf /usr/local/src/pocl
