# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # rootTook and rootCpu, which scripts/test.sh reads
# The scheduler of the root steps: their roots' makings beside the steps on this machine, each
# root's step as soon as its root is ready, and each step's log followed in its place. Sourced by
# scripts/test.sh.
# shellcheck source=proc.sh
source "${BASH_SOURCE[0]%/*}/proc.sh"

# The process of beside, once started; the process that follows a root step's log, while it does;
# the time of the root step last followed.
besidePid='' followPid='' rootTook=0 rootCpu=0

# Making a root is mostly downloads, and dpkg (under qemu, on one core, for another CPU): the
# makings start at once, beside the steps on this machine, and each root's step runs as soon as
# its root is ready, two root steps at a time at most (a step under qemu is partly serial), into
# its log (build/steps/KIND.log, with its status in KIND.status). Where a making failed, its
# step makes the root again, saying why. Each making's processor time goes to KIND.making, to be
# counted in its step's.
beside() {
  local kind status
  declare -A making=() running=() made=()
  # The makings are sessions of their own, and a step dies with its process (test-arch.sh), as
  # each making's timer does with this one.
  trap 'stopBesides; exit 130' INT
  trap 'stopBesides; exit 143' TERM
  for kind in "$@"; do
    setsid setpriv --pdeathsig KILL -- scripts/run/timed.sh "build/steps/$kind.making" \
      scripts/test-arch.sh --prepare "$kind" >"build/prepare-$kind.log" 2>&1 &
    making[$kind]=$!
  done
  while [[ ${#making[@]} -gt 0 || ${#made[@]} -gt 0 || ${#running[@]} -gt 0 ]]; do
    # The run ended without a word (a SIGKILL of it alone): so do its roots' makings and steps,
    # and its temporary folder once they have.
    if ! childOf "$BASHPID" "$$"; then
      stopBesides
      wait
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
# Starts the step of the kind $1, whose status, time in seconds and processor time in hundredths
# of a second (processorTime) its last act writes;
# KIND.started names the process that the step's place in the run follows.
rootStep() {
  local log=build/steps/$1.log
  : >"$log"
  (
    begun=$SECONDS status=0
    scripts/test-arch.sh "$1" >"$log" 2>&1 || status=$?
    took=0
    processorTime took
    # Whole as soon as it is there: follow reads it the moment it finds it.
    echo "$status $((SECONDS - begun)) $took" >"build/steps/$1.status.part"
    mv "build/steps/$1.status.part" "build/steps/$1.status"
  ) &
  running[$1]=$!
  echo "$!" >"build/steps/$1.started"
}
# Shows the root step $1's log from its start to its end, as it is written, and returns its
# status; its own time, in seconds, goes to rootTook, and its processor time, its making's
# included, to rootCpu (in hundredths of a second).
follow() {
  local started=build/steps/$1.started status=1
  rootTook=0 rootCpu=0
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
  if ! read -r status rootTook rootCpu <"build/steps/$1.status"; then
    echo "scripts/test.sh: the $1 step ended without its status"
    status=1 rootTook=0 rootCpu=0
  fi
  # A making that was stopped wrote nothing.
  local makingCpu=0
  read -r makingCpu 2>/dev/null <"build/steps/$1.making" || true
  rootCpu=$((rootCpu + makingCpu))
  return "$status"
}
