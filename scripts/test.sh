#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: first the default build
# (with the Oclgrind and lint checks), then the same built with Clang (lint left out), then the
# tests built with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
# (CMakePresets.json sets their options), then the Windows build (MinGW-w64) end to end under
# Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests
for preset in default clang asan windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset" -j "$(nproc)"
done
# The benchmark runs once, briefly, so it cannot rot; nothing judges its times.
scripts/bench.sh --quick
