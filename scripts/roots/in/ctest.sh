#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs in a root: builds each PRESET of the tree it is in (/src/tandril there; with the
# comma-separated cmake OPTIONS, if any) and runs its tests, less those with one of the
# comma-separated LABELS, showing ctest's progress as it goes; then the summary and the reasons
# for skips. Each label must still name a test, so that the list cannot go stale. Usage:
# ctest.sh JOBS KIND LABELS OPTIONS PRESET...
set -euo pipefail
jobs=$1 kind=$2 labels=$3
shift 3
say() { echo "test-arch.sh ($kind): $*"; }
IFS=, read -r -a excluded <<<"$labels"
IFS=, read -r -a options <<<"$1"
shift
pattern="^($(IFS='|' && echo "${excluded[*]:-}"))\$"
cd "$(dirname "$0")/../../.."
# The Khronos ICD loader where a kind's making unpacked it (make/khronos.sh), for the doctor's
# tests; empty where it did not, and they skip.
khronos=''
for candidate in /opt/khronos-loader/usr/lib/*/libOpenCL.so.1; do
  [[ ! -e $candidate ]] || khronos=$candidate
done
for preset in "$@"; do
  SECONDS=0
  # The configure's and the build's output go nowhere here, so the build has no message for
  # each file either: each would be a cmake process, which under qemu is emulated. A line every
  # 30 s says that they go on.
  (while sleep 30; do say "$preset preset building, $SECONDS s so far"; done) &
  ticker=$!
  status=0
  dir=$(cmake --preset "$preset" -DCMAKE_RULE_MESSAGES=OFF "${options[@]}" |
    sed -n 's/^-- Build files have been written to: //p') || status=$?
  [[ $status -ne 0 ]] || cmake --build --preset "$preset" -j "$jobs" >/dev/null || status=$?
  kill "$ticker"
  if [[ $status -ne 0 ]]; then
    say "$preset preset's configure or build failed after $SECONDS s"
    exit 1
  fi
  say "$preset preset built in $SECONDS s"
  if [[ ${#excluded[@]} -gt 0 ]]; then
    for label in "${excluded[@]}"; do
      # (grep -c reads it all: grep -q would end ctest early, by SIGPIPE, and fail the pipe.)
      if [[ $(ctest --preset "$preset" -N -L "^$label\$" | grep -c "Test *#") -eq 0 ]]; then
        say "no test has the label $label that the kind leaves out; mend the list"
        exit 1
      fi
    done
    say "left out (labels ${labels//,/, }):"
    ctest --preset "$preset" -N -L "$pattern" | grep "Test *#"
  fi
  SECONDS=0
  passed=1
  # One fresh kernel cache for the tests of this run (tests/support/process.h, poclCache): the
  # kernel is compiled cold once, as on a user's first run, not once a test; a test about the
  # compile itself keeps one of its own.
  cache=$(mktemp -d /tmp/pocl-cache.XXXXXX)
  POCL_CACHE_DIR=$cache TANDRIL_TEST_POCL_CACHE=$cache TANDRIL_TEST_KHRONOS_LOADER=$khronos \
    ctest --preset "$preset" -j "$jobs" ${excluded[0]:+-LE "$pattern"} || passed=0
  rm -rf "$cache"
  { grep -h "^skipped: " "$dir/Testing/Temporary/LastTest.log" || true; } | sort | uniq -c
  if [[ $passed -eq 0 ]]; then
    say "$preset preset's tests failed after $SECONDS s"
    exit 1
  fi
  say "$preset preset's tests passed in $SECONDS s"
done
