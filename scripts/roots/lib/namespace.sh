# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The namespaces of a run of scripts/test-arch.sh, and entering a root. Sourced by it.

# Re-executes the script (same PID, so the same parent) so that it dies with its parent,
# whatever ends that one: a SIGKILL of scripts/test.sh's group does not reach a making that it
# started in a session of its own.
die_with_parent() {
  if [[ -z ${TANDRIL_ARCH_PARENT:-} ]]; then
    TANDRIL_ARCH_PARENT=$PPID exec setpriv --pdeathsig KILL -- "$PWD/scripts/test-arch.sh" "$@"
  fi
  # The parent died before setpriv took effect: nothing would end this run.
  if [[ $PPID != "$TANDRIL_ARCH_PARENT" ]]; then
    say "the process that started this run has ended"
    exit 1
  fi
  unset TANDRIL_ARCH_PARENT
}

# Runs the script again in a PID and mount namespace: its first process ends on INT or TERM,
# and the kernel then kills everything left in it, even a qemu that, as a namespace's first
# process, could not be signalled. The namespace dies with this script (--pdeathsig,
# --kill-child), and this one with its parent (die_with_parent).
contain() {
  # A private mount namespace needs / to be a mount point, which it is everywhere but in a
  # plain chroot.
  if ! unshare --mount --propagation private true 2>/dev/null; then
    say "no private mount namespace here; in a chroot, bind-mount its root on itself first"
    exit 1
  fi
  TANDRIL_ARCH_CONTAINED=1 setpriv --pdeathsig KILL -- \
    unshare --mount --pid --fork --kill-child --propagation private -- \
    env --default-signal=INT,TERM scripts/roots/lib/first.sh "$PWD/scripts/test-arch.sh" "$@" &
  contained=$!
  # shellcheck disable=SC2064 # the PID is known now
  trap "kill -KILL $contained 2>/dev/null; exit 130" INT
  # shellcheck disable=SC2064 # the PID is known now
  trap "kill -KILL $contained 2>/dev/null; exit 143" TERM
  local status=0
  wait "$contained" || status=$?
  exit "$status"
}

# in_root ROOT [--bind FROM TO]... COMMAND...: runs COMMAND as root inside ROOT, with its own
# /proc, /sys, /dev and /tmp that go with it, this tree's scripts/ read-only at /run/tandril,
# and each FROM (a host path) on TO (a path in the root) for that command only.
in_root() {
  unshare --mount --pid --fork --kill-child --propagation private -- \
    env --default-signal=INT,TERM scripts/roots/lib/enter.sh "$PWD/scripts" "$@" 8>&- 9>&-
}

# in_tool ROOT [--bind FROM TO]... NAME ARGS...: runs scripts/roots/in/NAME.sh in ROOT.
in_tool() {
  local root=$1 binds=()
  shift
  while [[ ${1:-} == --bind ]]; do
    binds+=("$1" "$2" "$3")
    shift 3
  done
  in_root "$root" "${binds[@]}" "/run/tandril/roots/in/$1.sh" "${@:2}"
}
