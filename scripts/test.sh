#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds everything and runs every test, in this order: the default
# build (with the Oclgrind, lint and package checks), the same built with Clang (lint left out),
# the tests built with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, the
# threaded tests under ThreadSanitizer, the Windows build end to end under Wine, the default and
# clang presets on Debian 13 in a root of its own, the program on arm64 and on s390x under qemu,
# those roots' runs interrupted, and the benchmark once, briefly (CMakePresets.json sets the
# presets' options).
#
#   scripts/test.sh            every step, as CI and the README run it
#   scripts/test.sh STEP...    only the steps named, in the order given, for a quick loop
set -euo pipefail
cd "$(dirname "$0")/.."

all=(default clang asan tsan windows trixie arm64 s390x interrupts bench)
steps=("${all[@]}")
if [[ $# -gt 0 ]]; then
  steps=("$@")
fi
for step in "${steps[@]}"; do
  if [[ " ${all[*]} " != *" $step "* ]]; then
    echo "scripts/test.sh: unknown step '$step'; the steps are: ${all[*]}" >&2
    exit 2
  fi
done

scripts/install-deps.sh --tests

# Making a root is mostly downloads, and dpkg (under qemu, on one core, for another CPU): it
# starts now, beside the native steps, and each root's step waits for its own root.
preparing=()
for step in "${steps[@]}"; do
  if [[ $step == trixie || $step == arm64 || $step == s390x ]]; then
    mkdir -p build
    setsid scripts/test-arch.sh --prepare "$step" >"build/prepare-$step.log" 2>&1 &
    preparing+=($!)
  fi
done
stopPreparing() {
  local group
  for group in "${preparing[@]}"; do
    # The process itself while it has not yet made its group.
    kill -- "-$group" 2>/dev/null || kill "$group" 2>/dev/null || true
  done
}
trap stopPreparing EXIT
# An interrupt still ends the run through its EXIT trap.
trap 'exit 130' INT
trap 'exit 143' TERM

# The tests a preset's run skipped, with their reasons.
skipped() {
  local log=$1/Testing/Temporary/LastTest.log
  if grep -q '^skipped: ' "$log"; then
    echo "Skipped, by reason:"
    grep -h '^skipped: ' "$log" | sort | uniq -c
  fi
}

for step in "${steps[@]}"; do
  echo "== $step"
  case "$step" in
  # Waits for its root on the root's lock; where making it beside failed, makes it again.
  trixie | arm64 | s390x) scripts/test-arch.sh "$step" ;;
  interrupts) tests/checks/interrupts.sh arm64 ;;
  # Nothing judges the benchmark's times; it runs so that it cannot rot.
  bench) scripts/bench.sh --quick ;;
  *)
    dir=$(cmake --preset "$step" | sed -n 's/^-- Build files have been written to: //p')
    cmake --build --preset "$step" -j "$(nproc)"
    ctest --preset "$step" -j "$(nproc)"
    skipped "$dir"
    ;;
  esac
done
