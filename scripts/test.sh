#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds everything and runs every test, in this order: the default
# build (with the Oclgrind, lint and package checks), the same built with Clang (lint, the scripts'
# and the packages' checks left out), the tests built with AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer, the threaded tests under ThreadSanitizer, the
# Windows build end to end under Wine, the roots' runs interrupted, the program in a Debian root
# of each kind of the stable tier (scripts/roots/KIND.sh: other releases and CPUs, under qemu
# where the CPU is another), and the benchmark once, briefly (CMakePresets.json sets the
# presets' options).
#
#   scripts/test.sh            every step, as CI and the README run it
#   scripts/test.sh STEP...    only the steps named, in the order given, for a quick loop;
#                              next names the kinds of the next tier (Debian testing)
#
# Each step's output goes to the terminal and to build/steps/STEP.log. The roots are made, and
# their steps run as each root is ready, beside the steps on this machine; each root step's
# output is shown in its place. A step that fails does not stop the others; the run
# ends with a table of every step and a verdict, and fails if any step failed. A step whose
# command exits 77 is skipped, having said why (a root that equals the host). An interrupt, or
# the end of this process however it comes, ends the run at once with all it started. The root
# steps and their interrupts need root: run by another user with any of them among its steps,
# the run stops before its first step and says so; so does a user who cannot write the tree.
set -euo pipefail
# A cache named relative to the caller's folder stays that folder's, as for test-arch.sh.
if [[ -n ${TANDRIL_ARCH_CACHE:-} && $TANDRIL_ARCH_CACHE != /* ]]; then
  export TANDRIL_ARCH_CACHE=$PWD/$TANDRIL_ARCH_CACHE
fi
cd "$(dirname "$0")/.."

# shellcheck source=roots/lib/kind.sh
source scripts/roots/lib/kind.sh
kindList=$(list_kinds) || exit 2
stable=() next=()
while read -r name tier; do
  if [[ $tier == next ]]; then next+=("$name"); else stable+=("$name"); fi
done <<<"$kindList"
roots=("${stable[@]}" "${next[@]}")
# The roots' interrupts come before the root steps' places: they run while those go on beside.
all=(default clang asan tsan windows interrupts "${stable[@]}" bench)
needRoot=("${roots[@]}" interrupts)
usage() {
  echo "usage: scripts/test.sh [STEP...]; the steps are: ${all[*]}; next, or one of its kinds:" \
    "${next[*]}"
}
# Whether the word $1 is one of the rest.
among() { [[ " ${*:2} " == *" $1 "* ]]; }
requested=("$@")
[[ $# -gt 0 ]] || requested=("${all[@]}")
steps=()
for word in "${requested[@]}"; do
  case $word in
  -h | --help)
    usage
    exit 0
    ;;
  next) named=("${next[@]}") ;;
  *) named=("$word") ;;
  esac
  for step in "${named[@]}"; do
    if ! among "$step" "${all[@]}" "${next[@]}"; then
      echo "scripts/test.sh: unknown step '$step'" >&2
      usage >&2
      exit 2
    fi
    # A step named twice runs once, in its first place.
    among "$step" "${steps[@]}" || steps+=("$step")
  done
done

rooted=() rest=()
for step in "${steps[@]}"; do
  if among "$step" "${needRoot[@]}"; then rooted+=("$step"); else rest+=("$step"); fi
done
what="the steps ${rooted[*]} need"
[[ ${#rooted[@]} -gt 1 ]] || what="the step ${rooted[*]} needs"
others=
[[ ${#rest[@]} -eq 0 ]] || others=", or the others alone: scripts/test.sh ${rest[*]}"
user=$(id -u)
if [[ ${#rooted[@]} -gt 0 ]]; then
  if [[ $user -ne 0 ]]; then
    echo "scripts/test.sh: $what root: run this command as root$others" >&2
    exit 2
  fi
  # Their runs need a private mount namespace, which needs / to be a mount point: in a plain
  # chroot it is not, and each making would fail beside the steps.
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "scripts/test.sh: $what a private mount namespace, which a chroot has only with its" \
      "root bind-mounted on itself (docs/tests.md shows how)$others" >&2
    exit 2
  fi
fi

# The builds go into build/: a tree (or a build/ left by root) that this user cannot write would
# fail at the first step, with mkdir's or cmake's words for it.
unwritable=$PWD
if [[ -w . ]]; then
  unwritable=$(find build -maxdepth 2 ! -writable -print -quit 2>/dev/null || true)
  unwritable=${unwritable:+$PWD/$unwritable}
fi
if [[ -n $unwritable ]]; then
  echo "scripts/test.sh: this user (uid $user) cannot write $unwritable: run this command as" \
    "the tree's owner, or in a copy of it that is yours" >&2
  exit 2
fi

scripts/install-deps.sh --tests

mkdir -p build/steps
# What the steps' tools leave in the temporary folder (lintian's, Wine's) goes with the run.
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/tandril-test.XXXXXX")
export TMPDIR
# As root, the packages' test builds a tree as nobody, whose tools' files go there too.
[[ $user -ne 0 ]] || chmod 1777 "$TMPDIR"
rootSteps=()
for step in "${steps[@]}"; do
  if among "$step" "${roots[@]}"; then rootSteps+=("$step"); fi
done
rm -f build/steps/*.status build/steps/*.started

# Whether the process $1 is still the child of $2: not once $2 has ended, however it ended (a
# SIGKILL, which no trap sees).
childOf() {
  local parent
  read -r _ _ _ parent _ 2>/dev/null <"/proc/$1/stat" && [[ $parent == "$2" ]]
}

# Making a root is mostly downloads, and dpkg (under qemu, on one core, for another CPU): the
# makings start at once, beside the steps on this machine, and each root's step runs as soon as
# its root is ready, two root steps at a time at most (a step under qemu is partly serial), into
# its log (build/steps/KIND.log, with its status in KIND.status). Where a making failed, its
# step makes the root again, saying why.
beside() {
  local kind status
  declare -A making=() running=() made=()
  # The makings are sessions of their own, and a step dies with its process (test-arch.sh).
  trap 'stopBesides; exit 130' INT
  trap 'stopBesides; exit 143' TERM
  for kind in "$@"; do
    setsid scripts/test-arch.sh --prepare "$kind" >"build/prepare-$kind.log" 2>&1 &
    making[$kind]=$!
  done
  while [[ ${#making[@]} -gt 0 || ${#made[@]} -gt 0 || ${#running[@]} -gt 0 ]]; do
    # The run ended without a word (a SIGKILL of it alone): so do its roots' makings and steps.
    if ! childOf "$BASHPID" "$$"; then
      stopBesides
      sleep 1
      rm -rf "$TMPDIR"
      exit 1
    fi
    for kind in "${!running[@]}"; do
      kill -0 "${running[$kind]}" 2>/dev/null && continue
      wait "${running[$kind]}" || true
      unset "running[$kind]"
    done
    # A making's end is taken at once, even while its step waits for a place: the shell forgets
    # a child's status once another child of its own gets the same PID, and where the kernel
    # has 32768 PIDs (pid_max), minutes of steps bring it round.
    for kind in "${!making[@]}"; do
      kill -0 "${making[$kind]}" 2>/dev/null && continue
      status=0
      wait "${making[$kind]}" || status=$?
      unset "making[$kind]"
      if [[ $status -ne 0 && $status -ne 77 ]]; then
        echo "scripts/test.sh: making the $kind root beside the steps failed:" \
          "$(tail -n 1 "build/prepare-$kind.log") (build/prepare-$kind.log); its step makes it again"
      fi
      made[$kind]=1
    done
    for kind in "${!made[@]}"; do
      [[ ${#running[@]} -lt 2 ]] || break
      unset "made[$kind]"
      rootStep "$kind"
    done
    sleep 0.2
  done
}
stopBesides() {
  local group
  for group in "${making[@]}"; do
    # The process itself while it has not yet made its group.
    kill -- "-$group" 2>/dev/null || kill "$group" 2>/dev/null || true
  done
  [[ ${#running[@]} -eq 0 ]] || kill "${running[@]}" 2>/dev/null || true
}
# Starts the step of the kind $1, whose status and time in seconds its last act writes;
# KIND.started names the process that the step's place in the run follows.
rootStep() {
  local log=build/steps/$1.log
  : >"$log"
  (
    begun=$SECONDS status=0
    scripts/test-arch.sh "$1" >"$log" 2>&1 || status=$?
    echo "$status $((SECONDS - begun))" >"build/steps/$1.status"
  ) &
  running[$1]=$!
  echo "$!" >"build/steps/$1.started"
}
# Shows the root step $1's log from its start to its end, as it is written, and returns its
# status; its own time, in seconds, goes to rootTook.
follow() {
  local started=build/steps/$1.started status=1
  rootTook=0
  until [[ -s $started ]]; do
    if ! kill -0 "$besidePid" 2>/dev/null; then
      echo "scripts/test.sh: the $1 step was never started"
      return 1
    fi
    sleep 0.2
  done
  if [[ -e build/steps/$1.status ]]; then
    cat "build/steps/$1.log"
  else
    # Waited for in the background, where a signal's trap runs at once.
    tail -n +1 -f --pid="$(<"$started")" "build/steps/$1.log" &
    followPid=$!
    wait "$followPid" || true
    followPid=
  fi
  if ! read -r status rootTook <"build/steps/$1.status"; then
    echo "scripts/test.sh: the $1 step ended without its status"
    status=1 rootTook=0
  fi
  return "$status"
}
besidePid='' stepSession='' followPid=''
# The end of the run, whatever ends it, ends what it started, and removes its temporary folder.
stopAll() {
  [[ -z $stepSession ]] || kill -TERM -- "-$stepSession" 2>/dev/null || true
  [[ -z $followPid ]] || kill "$followPid" 2>/dev/null || true
  [[ -z $besidePid ]] || kill -TERM "$besidePid" 2>/dev/null || true
  rm -rf "$TMPDIR" 2>/dev/null || true
}
trap stopAll EXIT
# An interrupt still ends the run through its EXIT trap.
trap 'exit 130' INT
trap 'exit 143' TERM
if [[ ${#rootSteps[@]} -gt 0 ]]; then
  beside "${rootSteps[@]}" &
  besidePid=$!
fi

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

# A step on this machine runs in a session of its own, which this script ends as a whole, and
# which ends itself within a second of this script's end ($1), however that came, or of the
# step's: nothing of the step outlives it. Runs the step $2 into its log $3.
stepInSession() {
  local run=$1
  (
    while childOf "$$" "$run"; do sleep 1; done
    [[ -e /proc/$$ ]] || kill -KILL -- "-$$"
    # The run ended with the step still going, unseen by its EXIT trap: the run's temporary
    # folder goes too, once the step has, from outside the session.
    # shellcheck disable=SC2016 # expanded by that shell
    exec setsid bash -c 'kill -KILL -- "-$1"; rm -rf "$2"' - "$$" "$TMPDIR"
  ) </dev/null >/dev/null 2>&1 &
  runStep "$2" 2>&1 | tee "$3"
}
# Starts the step $1 into the log $2; stepSession is its session. SIGINT as a terminal has it:
# a command put in the background here starts with it ignored. The new shell gets the functions
# the step runs as their text: a function that runStep comes to call must be named here.
startStep() {
  env --default-signal=INT,QUIT setsid bash -c "set -uo pipefail; jobs=$jobs
    $(declare -f childOf stepInSession runStep presetStep skipped)
    stepInSession \"\$@\"" - "$$" "$1" "$2" &
  stepSession=$!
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
  if among "$step" "${roots[@]}"; then
    follow "$step" || status=$?
    # Its own time, not the time waited for it here.
    took=$(duration "$rootTook")
  else
    # Waited for in the background, where a signal's trap runs at once.
    startStep "$step" "$log"
    wait "$stepSession" || status=$?
    stepSession=
    took=$(duration $((SECONDS - started)))
  fi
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
