#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds everything and runs every test, in this order: the default
# build (with the Oclgrind, lint and package checks), the same built with Clang (lint, the scripts'
# and the packages' checks left out),
# the tests built with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, the
# threaded tests under ThreadSanitizer, the Windows build end to end under Wine, the default and
# clang presets on Debian 13 in a root of its own, the program on i386, arm64, armhf and s390x
# in roots of their own (under qemu where the CPU is another), those roots' runs interrupted, and
# the benchmark once, briefly (CMakePresets.json sets the presets' options).
#
#   scripts/test.sh            every step, as CI and the README run it
#   scripts/test.sh STEP...    only the steps named, in the order given, for a quick loop
#
# Each step's output goes to the terminal and to build/steps/STEP.log. A step that fails does not
# stop the others; the run ends with a table of every step and a verdict, and fails if any step
# failed. A step whose command exits 77 is skipped, having said why (a root that equals the host).
# An interrupt ends the run at once. The root steps and their interrupts need root: run by
# another user with any of them among its steps, the run stops before its first step and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

all=(default clang asan tsan windows trixie i386 arm64 armhf s390x interrupts bench)
roots=(trixie i386 arm64 armhf s390x)
needRoot=("${roots[@]}" interrupts)
steps=("${all[@]}")
if [[ $# -gt 0 ]]; then
  steps=("$@")
fi
# Whether the word $1 is one of the rest.
among() { [[ " ${*:2} " == *" $1 "* ]]; }
for step in "${steps[@]}"; do
  if ! among "$step" "${all[@]}"; then
    echo "scripts/test.sh: unknown step '$step'; the steps are: ${all[*]}" >&2
    exit 2
  fi
done

if [[ $(id -u) -ne 0 ]]; then
  rooted=() rest=()
  for step in "${steps[@]}"; do
    if among "$step" "${needRoot[@]}"; then rooted+=("$step"); else rest+=("$step"); fi
  done
  if [[ ${#rooted[@]} -gt 0 ]]; then
    what="the steps ${rooted[*]} need"
    [[ ${#rooted[@]} -gt 1 ]] || what="the step ${rooted[*]} needs"
    others=
    [[ ${#rest[@]} -eq 0 ]] || others=", or the others alone: scripts/test.sh ${rest[*]}"
    echo "scripts/test.sh: $what root: run this command as root$others" >&2
    exit 2
  fi
fi

scripts/install-deps.sh --tests

# Making a root is mostly downloads, and dpkg (under qemu, on one core, for another CPU): it
# starts now, beside the native steps, and each root's step waits for its own root.
mkdir -p build/steps
preparing=()
prepare() {
  setsid scripts/test-arch.sh --prepare "$1" >"build/prepare-$1.log" 2>&1 &
  preparing+=($!)
}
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
for step in "${steps[@]}"; do
  if among "$step" "${roots[@]}"; then prepare "$step"; fi
done

# The tests a preset's run skipped, with their reasons.
skipped() {
  local log=$1/Testing/Temporary/LastTest.log
  if grep -q '^skipped: ' "$log" 2>/dev/null; then
    echo "Skipped, by reason:"
    grep -h '^skipped: ' "$log" | sort | uniq -c
  fi
}

jobs=$(nproc)
# Each command's failure ends the step with its status (the caller tests the status, so set -e
# does not reach in here).
presetStep() {
  local dir
  dir=$(cmake --preset "$1" | sed -n 's/^-- Build files have been written to: //p') || return
  cmake --build --preset "$1" -j "$jobs" || return
  ctest --preset "$1" -j "$jobs" || return
  skipped "$dir"
}

runStep() {
  case "$1" in
  # Waits for its root on the root's lock; where making it beside failed, makes it again.
  trixie | i386 | arm64 | armhf | s390x) scripts/test-arch.sh "$1" ;;
  interrupts) tests/checks/interrupts.sh arm64 ;;
  # Nothing judges the benchmark's times; it runs so that it cannot rot.
  bench) scripts/bench.sh --quick ;;
  *) presetStep "$1" ;;
  esac
}

duration() {
  local seconds=$1
  if [[ $seconds -ge 3600 ]]; then
    echo "$((seconds / 3600)) h $((seconds % 3600 / 60)) min"
  elif [[ $seconds -ge 60 ]]; then
    echo "$((seconds / 60)) min $((seconds % 60)) s"
  else
    echo "$seconds s"
  fi
}

# "TESTS FAILED" summed over ctest's summary lines in the log $1; nothing where ctest never ran.
testCounts() {
  sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\2 \1/p' "$1" |
    awk '{ tests += $1; failed += $2 } END { if (NR > 0) print tests, failed }'
}

row() { printf '%-10s  %-7s  %-18s  %-12s  %s\n' "$@" | sed 's/ *$//'; }

rows=() failedSteps=() skippedSteps=()
for i in "${!steps[@]}"; do
  step=${steps[i]} log=build/steps/${steps[i]}.log
  echo "== [$((i + 1))/${#steps[@]}] $step"
  started=$SECONDS status=0
  runStep "$step" 2>&1 | tee "$log" || status=$?
  took=$(duration $((SECONDS - started)))
  case $status in
  0) outcome=passed ;;
  77) outcome=skipped skippedSteps+=("$step") ;;
  *) outcome=failed failedSteps+=("$step") ;;
  esac
  echo "== [$((i + 1))/${#steps[@]}] $step $outcome in $took"
  read -r tests failed <<<"$(testCounts "$log")" || true
  count=${tests:--}
  if [[ ${failed:-0} -gt 0 ]]; then count="$failed of $tests failed"; fi
  # A skipped step's last line says why; a failed one's log says what.
  case $outcome in
  skipped) note=$(grep -v '^ *$' "$log" | tail -n 1 || true) ;;
  failed) note=$log ;;
  *) note= ;;
  esac
  rows+=("$(row "$step" "$outcome" "$count" "$took" "$note")")
done

echo "== Summary"
row step result tests time
printf '%s\n' "${rows[@]}"
total=$(duration "$SECONDS")
if [[ ${#failedSteps[@]} -gt 0 ]]; then
  echo "scripts/test.sh: FAILED: ${#failedSteps[@]} of ${#steps[@]} steps (${failedSteps[*]})," \
    "in $total; their logs are in build/steps/"
  exit 1
fi
skips=
[[ ${#skippedSteps[@]} -eq 0 ]] || skips=", ${#skippedSteps[@]} of them skipped (${skippedSteps[*]})"
echo "scripts/test.sh: passed: ${#steps[@]} steps$skips, in $total"
