#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Interrupts scripts/test-arch.sh at two stages and checks that the run ends within seconds with
# everything it started, leaves no mount and frees its lock, so that the next run goes on:
#   inside   a cached foreign root, while scripts/demo.sh runs there under qemu: SIGINT to the
#            run's process group, as Ctrl-C sends it
#   making   a Debian 13 root being made in a scratch cache: SIGTERM to the script alone
# Needs root, as scripts/test-arch.sh does. Usage: tests/checks/interrupts.sh [FOREIGN_ARCH]
set -euo pipefail
cd "$(dirname "$0")/../.."
foreign=${1:-arm64}
cache=${TANDRIL_ARCH_CACHE:-/var/cache/tandril-arch}
work=$(mktemp -d)
trap 'rm -rf --one-file-system "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# interrupt NAME SIGNAL WHOM LINE CACHE ARGS...: starts test-arch.sh ARGS in a session of its
# own, waits for LINE in its output and two seconds more, sends SIGNAL to the group or to the
# script, and checks what is left.
interrupt() {
  local name=$1 signal=$2 whom=$3 line=$4 runCache=$5 pid status=0 waited=0
  shift 5
  TANDRIL_ARCH_CACHE=$runCache env --default-signal=INT,TERM setsid scripts/test-arch.sh "$@" \
    >"$work/$name.log" 2>&1 &
  pid=$!
  until grep -q -- "$line" "$work/$name.log"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      fail "$name: the run ended before '$line': $(cat "$work/$name.log")"
      return
    fi
    sleep 0.5
  done
  sleep 2
  if [[ $whom == group ]]; then kill "-$signal" -- "-$pid"; else kill "-$signal" "$pid"; fi
  local started=$SECONDS
  wait "$pid" || status=$?
  # What the run started may outlive the script itself: every process of its group, and every
  # process whose root is in the cache, must be gone within ten seconds.
  while [[ $((SECONDS - started)) -le 10 ]] && { pgrep -g "$pid" >/dev/null || leftInRoots "$runCache"; }; do
    sleep 0.5
    waited=$((SECONDS - started))
  done
  echo "$name: status $status, all ended $waited s after SIG$signal"
  [[ $status -ne 0 ]] || fail "$name: the interrupted run passed"
  if pgrep -g "$pid" >/dev/null || leftInRoots "$runCache"; then
    fail "$name: still running 10 s after SIG$signal: $(pgrep -a -g "$pid"; leftInRoots "$runCache")"
  fi
  if grep -q -F " $runCache/" /proc/self/mountinfo; then
    fail "$name: a mount is left: $(grep -F " $runCache/" /proc/self/mountinfo)"
  fi
  local lock
  for lock in "$runCache"/*.lock; do
    flock -n "$lock" true || fail "$name: $lock is still held"
  done
}

# Prints the processes whose root directory lies in CACHE; false when there are none.
leftInRoots() {
  local proc found=1
  for proc in /proc/[0-9]*; do
    if [[ $(readlink "$proc/root" 2>/dev/null) == "$1"/* ]]; then
      echo "${proc#/proc/} $(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null)"
      found=0
    fi
  done
  return $found
}

scripts/test-arch.sh --prepare "$foreign" >/dev/null
interrupt inside INT group "test-arch.sh ($foreign): scripts/demo.sh" "$cache" "$foreign"
# The next run finds the root, and its lock, free.
timeout 60 scripts/test-arch.sh --prepare "$foreign" >/dev/null ||
  fail "inside: the next run did not go on"

interrupt making TERM script "making the root" "$work/cache" --prepare trixie

[[ $failures -eq 0 ]] && echo "all interrupt checks passed"
[[ $failures -eq 0 ]]
