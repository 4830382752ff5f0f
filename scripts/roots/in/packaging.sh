#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs in a root: builds the Debian packages of /src/tandril as the README builds them, in
# build/release; their log only when that fails. Usage: packaging.sh
set -euo pipefail
cd /src/tandril
mkdir -p build
if ! { cmake --preset release && cmake --build --preset release -j "$(nproc)" &&
  (cd build/release && cpack -G DEB); } >build/packaging.log 2>&1; then
  cat build/packaging.log
  exit 1
fi
