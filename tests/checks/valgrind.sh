#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# valgrind memcheck of tandril-demo, from the current directory, on the project's test platform:
# a successful run and runs that fail in the constructor, in the build (also with a log that
# lacks its closing zero byte), in the kernel and in a transfer. Any memory error and any block definitely or indirectly lost fails the check, and so
# does a run that did not take the path its scenario sets up.
# Usage: valgrind.sh VALGRIND DEMO TESTPLATFORM_LIBRARY [SKIP_REASON]
# Without valgrind it skips (status 77) only where SKIP_REASON says why: the release has none.
set -euo pipefail
valgrind=$1
demo=$2
library=$3
skipReason=${4:-}

if [[ ! -x $valgrind ]]; then
  if [[ -n $skipReason ]]; then
    echo "skipped: $skipReason"
    exit 77
  fi
  echo "FAIL: valgrind is not installed ($valgrind)"
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/vendors"
printf '%s\n' "$library" >"$scratch/vendors/tandril-testplatform.icd"

failed=0
# run NAME SCENARIO EXPECTED: one run under memcheck; EXPECTED is a text its output must hold.
run() {
  local name=$1 scenario=$2 expected=$3 status=0
  printf '%s\n' "$scenario" >"$scratch/$name.scenario"
  env -u OPENCL_LAYERS -u TANDRIL_TESTPLATFORM_REPORT \
    OCL_ICD_VENDORS="$scratch/vendors" OCL_ICD_PLATFORM_SORT=none \
    TANDRIL_TESTPLATFORM_SCENARIO="$scratch/$name.scenario" \
    "$valgrind" --tool=memcheck --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    --track-origins=yes --log-file="$scratch/$name.log" \
    "$demo" >"$scratch/$name.out" 2>"$scratch/$name.err" || status=$?

  local problems=()
  [[ $status -eq 0 ]] || problems+=("exit status $status")
  grep -q 'ERROR SUMMARY: 0 errors' "$scratch/$name.log" || problems+=("memcheck findings")
  [[ ! -s "$scratch/$name.err" ]] || problems+=("text on standard error")
  grep -q -F -- "$expected" "$scratch/$name.out" || problems+=("no '$expected' in the output")
  if [[ ${#problems[@]} -eq 0 ]]; then
    echo "ok   $name"
    return
  fi
  failed=1
  echo "FAIL $name: ${problems[*]}"
  echo "--- scenario"; cat "$scratch/$name.scenario"
  echo "--- output"; cat "$scratch/$name.out"; echo
  echo "--- standard error"; cat "$scratch/$name.err"
  echo "--- memcheck"; cat "$scratch/$name.log"
}

run success '' 'Output: ABCDEABCDE'
run constructor-queue 'fault clCreateCommandQueue 1 -6' \
  'clCreateCommandQueue: The host is out of memory.'
run constructor-kernel 'fault clCreateKernel 1 -46' 'clCreateKernel: Invalid kernel name.'
run build-failure $'build fail\nbuild-log line 1: error: 100% wrong' \
  'Program build failed. File: '"'"'test_program.cl'"'"'. Log: '
run build-log-unterminated $'build fail\nbuild-log line 1: error\nbuild-log-terminated no' \
  'Log: '
run kernel-error 'launch-result error' \
  'clWaitForEvents (waitForAll): The execution status is error for one or more of the events in the wait list.'
run read-failure 'fault clEnqueueReadBuffer 1 -5' 'clEnqueueReadBuffer: Out of resources.'
exit $failed
