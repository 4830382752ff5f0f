#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds tandril-demo and runs it beside its kernel.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release \
  -DTANDRIL_BUILD_TESTS=OFF -DTANDRIL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" >/dev/null
cd build/demo && ./tandril-demo
