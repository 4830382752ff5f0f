#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests
cmake -S . -B build/test >/dev/null
cmake --build build/test -j "$(nproc)"
ctest --test-dir build/test --output-on-failure --no-tests=error -j "$(nproc)"
