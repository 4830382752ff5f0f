#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs in a root: builds the Windows PRESET of /src/tandril, its log only when that fails, and
# runs its tests under Wine, showing ctest's progress and summary. Usage: windows.sh JOBS KIND PRESET
set -euo pipefail
jobs=$1 kind=$2 preset=$3
say() { echo "test-arch.sh ($kind): $*"; }
cd /src/tandril
mkdir -p build
log=build/$preset.log
SECONDS=0
if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$log" 2>&1; then
  cat "$log"
  say "$preset preset's build failed"
  exit 1
fi
say "$preset preset built in $SECONDS s"
SECONDS=0
if ! ctest --preset "$preset" -j "$jobs"; then
  say "$preset preset's tests failed after $SECONDS s"
  exit 1
fi
say "$preset preset's tests passed in $SECONDS s"
