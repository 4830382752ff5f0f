#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A step on this machine, in a session of its own (scripts/test.sh starts it with setsid), which
# scripts/test.sh ends as a whole, and which ends itself within a second of the run's end, however
# that came, or of the step's: nothing of the step outlives it. Runs the step STEP into its log
# LOG, and its processor time, in hundredths of a second (processorTime in proc.sh), into CPU;
# RUN is the run's process.
# Usage: scripts/run/session.sh RUN STEP LOG CPU
set -euo pipefail
run=$1 step=$2 log=$3 cpu=$4
# shellcheck source=proc.sh
source "${BASH_SOURCE[0]%/*}/proc.sh"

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
  interrupts) tests/checks/interrupts.sh arm64 ;;
  # Nothing judges the benchmark's times; it runs so that it cannot rot.
  bench) scripts/bench.sh --quick ;;
  *) presetStep "$1" ;;
  esac
}

(
  while childOf "$$" "$run"; do sleep 1; done
  [[ -e /proc/$$ ]] || kill -KILL -- "-$$"
  # The run ended with the step still going, unseen by its EXIT trap: the run's temporary
  # folder goes too, once the step has, from outside the session.
  exec setsid scripts/run/outlived.sh "$$" "$TMPDIR"
) </dev/null >/dev/null 2>&1 &
status=0
runStep "$step" 2>&1 | tee "$log" || status=$?
took=0
processorTime took
echo "$took" >"$cpu"
exit "$status"
