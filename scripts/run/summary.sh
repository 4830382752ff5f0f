# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The run's summary: each step's row, the table of them and the verdict. Sourced by
# scripts/test.sh, and by tests/checks/scripts.sh for duration.
# shellcheck source=proc.sh
source "${BASH_SOURCE[0]%/*}/proc.sh"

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

# The step column fits the longest step's name (stepWidth; at least 10).
row() { printf "%-${stepWidth:-10}s  %-7s  %-18s  %-12s  %-12s  %s\n" "$@" | sed 's/ *$//'; }

# A processor time in hundredths of a second ($1) as the table writes times; - for none.
cpuTime() {
  if [[ -z $1 ]]; then
    echo -
  else
    duration $((($1 + 50) / 100))
  fi
}

rows=() failedSteps=() skippedSteps=()
# stepRow PLACE STEP STATUS LOG TOOK CPU: says how the step in its PLACE ([3/12]) ended, and adds
# its row to the table, with its processor time CPU (processorTime's, none when empty).
stepRow() {
  local place=$1 step=$2 status=$3 log=$4 took=$5 cpu=$6 outcome tests failed count note
  case $status in
  0) outcome=passed ;;
  77) outcome=skipped skippedSteps+=("$step") ;;
  *) outcome=failed failedSteps+=("$step") ;;
  esac
  echo "== $place $step $outcome in $took"
  read -r tests failed <<<"$(testCounts "$log")" || true
  count=${tests:--}
  if [[ ${failed:-0} -gt 0 ]]; then count="$failed of $tests failed"; fi
  # A skipped step's last line says why; a failed one's log says what.
  case $outcome in
  skipped) note=$(grep -v '^ *$' "$log" | tail -n 1 || true) ;;
  failed) note=$log ;;
  *) note= ;;
  esac
  rows+=("$(row "$step" "$outcome" "$count" "$took" "$(cpuTime "$cpu")" "$note")")
}

# summary COUNT: the table of every step and the verdict on the COUNT steps, with the run's time
# and processor time (this shell's and all it waited for), which fails the run if any step failed.
summary() {
  local count="$1 steps" total cpu skips
  [[ $1 -ne 1 ]] || count="1 step"
  echo "== Summary"
  row step result tests time cpu
  printf '%s\n' "${rows[@]}"
  processorTime cpu self
  total="$(duration "$SECONDS"), $(cpuTime "$cpu") of processor time"
  if [[ ${#failedSteps[@]} -gt 0 ]]; then
    echo "scripts/test.sh: FAILED: ${#failedSteps[@]} of $count (${failedSteps[*]})," \
      "in $total; their logs are in build/steps/"
    exit 1
  fi
  skips=
  [[ ${#skippedSteps[@]} -eq 0 ]] || skips=", ${#skippedSteps[@]} of them skipped (${skippedSteps[*]})"
  echo "scripts/test.sh: passed: $count$skips, in $total"
}
