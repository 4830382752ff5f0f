#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs tandril-demo, from the current directory, under the Oclgrind simulator with its API,
# memory and uninitialised-value checks. Oclgrind reports on standard error and keeps the
# program's exit status, and the demo itself never writes there, so any text on standard error
# is a finding. Usage: oclgrind.sh OCLGRIND DEMO [SKIP_REASON]
# Without Oclgrind it skips (status 77) only where SKIP_REASON says why: the release has none.
set -euo pipefail
oclgrind=$1
demo=$2
skipReason=${3:-}

if [[ ! -x $oclgrind ]]; then
  if [[ -n $skipReason ]]; then
    echo "skipped: $skipReason"
    exit 77
  fi
  echo "FAIL: Oclgrind is not installed ($oclgrind)"
  exit 1
fi

err=$(mktemp)
trap 'rm -f "$err"' EXIT
status=0
out=$("$oclgrind" --check-api --uninitialized "$demo" 2>"$err") || status=$?
printf '%s\n' "$out"

failed=0
if [[ -s "$err" ]]; then
  echo "FAIL: Oclgrind reported findings:"
  cat "$err"
  failed=1
fi
if [[ $status -ne 0 ]]; then
  echo "FAIL: tandril-demo ended with status $status under Oclgrind"
  failed=1
fi
# The run proves nothing unless the demo ran on the simulator and got through to its kernel.
if ! grep -q '^Platform 0: Oclgrind ' <<<"$out"; then
  echo "FAIL: platform 0 is not Oclgrind's; the simulator did not take over the OpenCL calls"
  failed=1
fi
if ! grep -q '^Output: ' <<<"$out"; then
  echo "FAIL: the demonstration did not finish (no Output line)"
  failed=1
fi
exit $failed
