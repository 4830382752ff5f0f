#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The stub of every command that tests/checks/scripts.sh stands in for, linked under each one's
# name (what it does is said there).
set -euo pipefail
name=${0##*/}
line="$name $*"
echo "$line" >>"$STUB_LOG"
case $name in
cmake | ctest | test-arch.sh | bench.sh | interrupts.sh)
  echo "${TMPDIR:-} $(stat -c %a "${TMPDIR:-/nonexistent}" 2>&1)" >>"$STUB_LOG.tmp"
  ;;
esac
# shellcheck disable=SC2053 # the patterns match on purpose
if [[ "$line" == ${SKIP:-} ]]; then
  echo "$name: this step is the host's own; skipped"
  exit 77
elif [[ "$line" == ${FAIL_LATE:-} ]]; then
  until [[ -e $STUB_LOG.pids ]] && mapfile -t begun <"$STUB_LOG.pids" && [[ ${#begun[@]} -ge 2 ]]; do
    sleep 0.1
  done
  exit 1
elif [[ "$line" == ${FAIL:-} ]]; then
  [[ $name == ctest ]] && echo "71% tests passed, 2 tests failed out of 7"
  exit 1
elif [[ "$line" == ${HANG:-} ]]; then
  echo $$ >>"$STUB_LOG.pids"
  if [[ $name == test-arch.sh && $1 != --prepare ]]; then
    exec 9>>"$STUB_LOG.$1.lock"
    flock -n 9 || exit 1
    exec setpriv --pdeathsig KILL -- sleep 300
  fi
  exec sleep 300
fi
case "$name" in
ctest)
  # shellcheck disable=SC2053 # the pattern matches on purpose
  if [[ " $* " != *" -N "* ]]; then
    echo "100% tests passed, 0 tests failed out of 7"
  elif [[ "$line" != ${UNLABELLED:-} ]]; then
    echo "  Test  #1: check.trial"
  fi
  ;;
dpkg-query) [[ -n "${MISSING:-}" ]] || echo "install ok installed" ;;
apt-cache) for name in "${@:2}"; do printf '%s:\n  Installed: (none)\n  Candidate: 1.0\n' "$name"; done ;;
dpkg) echo amd64 ;;
id) echo "${STUB_UID:-0}" ;;
sudo)
  [[ -n "${SUDO_PASSWORD:-}" ]] && echo "sudo: a password is required" >&2 && exit 1
  [[ $1 == -n ]] && shift
  exec "$@"
  ;;
test-arch.sh)
  [[ $1 != --prepare ]] || echo "${TANDRIL_ARCH_CACHE:-}" >>"$STUB_LOG.cache"
  if [[ $1 == --prepare && -n "${SLOW_PREPARE:-}" ]]; then
    sleep 300 &
    echo $! >>"$STUB_LOG.pids"
    wait
  elif [[ $1 != --prepare ]]; then
    echo "100% tests passed, 0 tests failed out of 5"
    echo "100% tests passed, 0 tests failed out of 5"
  fi
  ;;
esac
exit 0
