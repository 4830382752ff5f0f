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
#                              next names the kinds of the next tier (Debian testing); a
#                              kind on trial (tier=trial, not passing yet) runs only by name
#
# Each step's output goes to the terminal and to build/steps/STEP.log. The roots are made, and
# their steps run as each root is ready, beside the steps on this machine; each root step's
# output is shown in its place. A step that fails does not stop the others; the run ends with a
# table of every step, with its time and processor time, and a verdict, and fails if any step
# failed. A step whose command exits 77 is skipped, having said why (a root that equals the
# host). An interrupt, or the end of this process however it comes, ends the run at once with
# all it started. The root steps and their interrupts need root: run by another user with any
# of them among its steps, the run stops before its first step and says so; so does a user who
# cannot write the tree.
#
# The run's machinery is in scripts/run: the scheduler of the root steps (roots.sh), a step's
# session on this machine (session.sh, and outlived.sh for one that outlives the run), a
# making's processor time (timed.sh), the table and verdict (summary.sh).
set -euo pipefail
# A cache named relative to the caller's folder stays that folder's, as for test-arch.sh.
if [[ -n ${TANDRIL_ARCH_CACHE:-} && $TANDRIL_ARCH_CACHE != /* ]]; then
  export TANDRIL_ARCH_CACHE=$PWD/$TANDRIL_ARCH_CACHE
fi
cd "$(dirname "$0")/.."

# shellcheck source=roots/lib/kind.sh
source scripts/roots/lib/kind.sh
kindList=$(list_kinds) || exit 2
stable=() next=() trial=() trialReasons=()
while read -r name tier reason; do
  case $tier in
  next) next+=("$name") ;;
  trial) trial+=("$name") trialReasons+=("$name ($reason)") ;;
  *) stable+=("$name") ;;
  esac
done <<<"$kindList"
roots=("${stable[@]}" "${next[@]}" "${trial[@]}")
# The roots' interrupts come before the root steps' places: they run while those go on beside.
all=(default clang asan tsan windows interrupts "${stable[@]}" bench)
needRoot=("${roots[@]}" interrupts)
usage() {
  echo "usage: scripts/test.sh [STEP...]; the steps are: ${all[*]}; next, or one of its kinds:" \
    "${next[*]}"
  # A kind on trial does not pass yet: it runs only when named.
  [[ ${#trial[@]} -eq 0 ]] || printf 'on trial, run only when named: %s\n' "${trialReasons[@]}"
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
    if ! among "$step" "${all[@]}" "${next[@]}" "${trial[@]}"; then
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

scripts/install-deps.sh --steps "${steps[@]}"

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
rm -f build/steps/*.status build/steps/*.status.part build/steps/*.started build/steps/*.cpu build/steps/*.making

# shellcheck source=run/roots.sh
source scripts/run/roots.sh
# shellcheck source=run/summary.sh
source scripts/run/summary.sh
stepWidth=10
for step in "${steps[@]}"; do
  [[ ${#step} -le $stepWidth ]] || stepWidth=${#step}
done

stepSession=''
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

for i in "${!steps[@]}"; do
  step=${steps[i]} log=build/steps/${steps[i]}.log place="[$((i + 1))/${#steps[@]}]"
  echo "== $place $step"
  started=$SECONDS status=0
  if among "$step" "${roots[@]}"; then
    follow "$step" || status=$?
    # Its own time, not the time waited for it here.
    took=$(duration "$rootTook") cpu=$rootCpu
  else
    # SIGINT as a terminal has it: a command put in the background here starts with it ignored.
    # Waited for in the background, where a signal's trap runs at once.
    env --default-signal=INT,QUIT setsid scripts/run/session.sh "$$" "$step" "$log" \
      "build/steps/$step.cpu" &
    stepSession=$!
    wait "$stepSession" || status=$?
    stepSession=
    took=$(duration $((SECONDS - started))) cpu=
    read -r cpu 2>/dev/null <"build/steps/$step.cpu" || true
  fi
  stepRow "$place" "$step" "$status" "$log" "$took" "$cpu"
done
# The roots' makings and steps are counted in the run's processor time once beside has ended.
[[ -z $besidePid ]] || wait "$besidePid" || true
summary "${#steps[@]}"
