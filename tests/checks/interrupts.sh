#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Stops scripts/test-arch.sh in the ways a run is stopped, and checks that it ends within seconds
# with everything it started, leaves no mount, no mmdebstrap folder in $TMPDIR and no lock held,
# so that the next run goes on; and that a root recovers from what befalls it:
#   inside   a copy of the cached foreign root, while scripts/demo.sh runs there under qemu:
#            SIGINT to the run's process group, as Ctrl-C sends it; SIGKILL to the script alone
#   making   a root being made in a scratch cache: SIGTERM, SIGKILL to the script alone, and
#            SIGKILL to the group of a parent that started it in a session of its own, as
#            scripts/test.sh starts its preparations
#   two runs of one root at once, the second waiting for the first: both pass
#   a damaged root (a tool deleted, its folder emptied) is made again, saying why; offline, an
#   old root is used as it is and a making that fails leaves the root it was to replace; a disk
#   that fills during a making is named in one line; a cache inside the tree (through a symlink
#   to the checkout too), another user's, one others can write to or on a noexec mount is refused
# Every run here has a cache of its own. Needs root, as scripts/test-arch.sh does.
# Usage: tests/checks/interrupts.sh [FOREIGN_ARCH]
set -euo pipefail
# The caches made here must be root's alone, or the runs refuse them.
umask 022
cd "$(dirname "$0")/../.."
tree=$PWD
foreign=${1:-arm64}
cache=$(realpath -m "${TANDRIL_ARCH_CACHE:-/var/cache/tandril-arch}")
# A native kind that is quick to make; i386 needs an amd64 kernel.
making=trixie
[[ $(dpkg --print-architecture) == amd64 ]] && making=i386
mkdir -p "$cache"
# Beside the cache, so that the foreign root can be copied as hard links.
work=$(mktemp -d "$(dirname "$cache")/tandril-interrupts.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
# The runs' $TMPDIR, where mmdebstrap would leave its folders.
temporary=$work/tmp
mkdir -p "$temporary"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Prints the processes of a run on CACHE (its environment names the cache, or their root lies
# in it); false when there are none.
leftOf() {
  local proc found=1
  for proc in /proc/[0-9]*; do
    [[ ${proc#/proc/} == "$$" ]] && continue
    if [[ $(readlink "$proc/root" 2>/dev/null) == "$1"/* ]] ||
      tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -qx "TANDRIL_ARCH_CACHE=$1"; then
      echo "${proc#/proc/} $(tr '\0' ' ' 2>/dev/null <"$proc/cmdline")"
      found=0
    fi
  done
  return $found
}

# interrupt NAME SIGNAL WHOM LINE CACHE COMMAND...: starts COMMAND in a session of its own with
# TANDRIL_ARCH_CACHE=CACHE, waits for LINE in its output and two seconds more, sends SIGNAL to
# its group or to it alone, and checks what is left.
interrupt() {
  local name=$1 signal=$2 whom=$3 line=$4 runCache=$5 pid status=0 waited=0
  shift 5
  TANDRIL_ARCH_CACHE=$runCache TMPDIR=$temporary env --default-signal=INT,TERM setsid "$@" >"$work/$name.log" 2>&1 &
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
  # (Its shell's report of a killed job is not the check's output.)
  { wait "$pid"; } 2>/dev/null || status=$?
  while [[ $((SECONDS - started)) -le 10 ]] && leftOf "$runCache" >/dev/null; do
    sleep 0.5
    waited=$((SECONDS - started))
  done
  echo "$name: status $status, all ended $waited s after SIG$signal"
  [[ $status -ne 0 ]] || fail "$name: the interrupted run passed"
  if leftOf "$runCache" >"$work/left"; then
    fail "$name: still running 10 s after SIG$signal: $(cat "$work/left")"
  fi
  if grep -q -F " $runCache/" /proc/self/mountinfo; then
    fail "$name: a mount is left: $(grep -F " $runCache/" /proc/self/mountinfo)"
  fi
  local lock
  for lock in "$runCache"/*.lock; do
    flock -n "$lock" true || fail "$name: $lock is still held"
  done
  if compgen -G "$temporary/mmdebstrap.*" >/dev/null; then
    fail "$name: mmdebstrap's folders are left in \$TMPDIR: $(ls "$temporary")"
  fi
}

# The cached foreign root, copied as hard links into a cache of this check's own.
scripts/test-arch.sh --prepare "$foreign" >/dev/null
ready=$(compgen -G "$cache/$foreign-*/ready" | head -n 1)
mkdir -p "$work/roots"
flock "$cache/$foreign.lock" cp -al "${ready%/ready}" "$work/roots/"
interrupt inside INT group "test-arch.sh ($foreign): scripts/demo.sh" "$work/roots" \
  scripts/test-arch.sh "$foreign"
interrupt inside-kill KILL script "test-arch.sh ($foreign): scripts/demo.sh" "$work/roots" \
  scripts/test-arch.sh "$foreign"
# The next run finds the root, and its lock, free.
TANDRIL_ARCH_CACHE=$work/roots timeout 60 scripts/test-arch.sh --prepare "$foreign" >/dev/null ||
  fail "inside: the next run did not go on"

for case in "TERM script" "KILL script"; do
  interrupt "making-${case// /-}" "${case% *}" "${case#* }" "making the root" "$work/cache" \
    scripts/test-arch.sh --prepare "$making"
done
# shellcheck disable=SC2016 # the parent's own script
interrupt making-orphaned KILL group "making the root" "$work/cache" \
  bash -c 'setsid "$@" & wait' parent scripts/test-arch.sh --prepare "$making"

# Two makings of one root at once: the second waits, then finds the root made; both pass.
runs=()
for run in 1 2; do
  TANDRIL_ARCH_CACHE=$work/cache TMPDIR=$temporary scripts/test-arch.sh --prepare "$making" \
    >"$work/two-$run.log" 2>&1 &
  runs+=($!)
  sleep 3
done
for run in "${runs[@]}"; do
  wait "$run" || fail "two at once: a run failed: $(cat "$work"/two-*.log)"
done
grep -q "waiting for the $making root" "$work/two-2.log" ||
  fail "two at once: the second did not wait: $(cat "$work/two-2.log")"
grep -q "using the root" "$work/two-2.log" ||
  fail "two at once: the second did not find the root made: $(cat "$work/two-2.log")"
[[ -s $(compgen -G "$work/cache/$making-*/make.log") ]] || fail "two at once: the making's log is gone"
if compgen -G "$work/cache/$making-*/tmp" >/dev/null || compgen -G "$temporary/*" >/dev/null; then
  fail "two at once: temporary folders are left"
fi

# A damaged root is made again, saying why (the making is interrupted once it has said so).
# Each damage is done to a copy of the sound root, as hard links.
folder=$(dirname "$(compgen -G "$work/cache/$making-*/ready")")
mv "$folder" "$work/sound"
for damage in "usr/bin/cmake|/usr/bin/cmake of cmake is missing" \
  "usr/bin/g++|/usr/bin/g++ of g++ is missing" "usr|it has no /usr/bin/env or dpkg-query"; do
  rm -rf "$folder"
  cp -al "$work/sound" "$folder"
  rm -rf "${folder:?}/root/${damage%%|*}"
  name=${damage%%|*}
  interrupt "damaged-${name//\//-}" TERM script "damaged (${damage#*|}); making it again" \
    "$work/cache" scripts/test-arch.sh --prepare "$making"
done

# Offline, a root whose lists are old is used as it is, saying why, its stamp untouched; and a
# making that fails leaves the kind's root that it was to replace.
rm -rf "$folder"
cp -al "$work/sound" "$folder"
touch -d '2 days ago' "$folder/lists-updated"
stamp=$(stat -c %Y "$folder/lists-updated")
status=0
TANDRIL_ARCH_CACHE=$work/cache TMPDIR=$temporary unshare -n scripts/test-arch.sh --prepare "$making" \
  >"$work/offline.log" 2>&1 || status=$?
if [[ $status -ne 0 ]] || ! grep -q "upgrading root failed (E: .*); using the root as it is: its package lists are from " \
  "$work/offline.log" || [[ $(stat -c %Y "$folder/lists-updated") != "$stamp" ]]; then
  fail "an upgrade offline: status $status: $(cat "$work/offline.log")"
fi
rm -rf "$folder"
older=${folder%-*}-0000000000000000
cp -al "$work/sound" "$older"
status=0
TANDRIL_ARCH_CACHE=$work/cache TMPDIR=$temporary unshare -n scripts/test-arch.sh --prepare "$making" \
  >"$work/offline.log" 2>&1 || status=$?
if [[ $status -eq 0 || ! -e $older/ready ]] || ! grep -q "making the root failed: " "$work/offline.log"; then
  fail "a making offline: status $status, $(ls "$work/cache"): $(tail -n 3 "$work/offline.log")"
fi
rm -rf "$older"

# A disk that fills: one line names it. The cache is given relative to the caller's folder.
mkdir -p "$work/full"
status=0
# shellcheck disable=SC2016 # the arguments of the inner shell
(cd "$work" && unshare --mount --propagation private bash -c 'mount -t tmpfs -o size=48M,mode=755 tmpfs full &&
  TANDRIL_ARCH_CACHE=full "$1" --prepare "$2"' full "$tree/scripts/test-arch.sh" "$making") \
  >"$work/full.log" 2>&1 || status=$?
if [[ $status -eq 0 ]] || ! grep -q "making the root failed: No space left on device (line [0-9]* of $work/full/" \
  "$work/full.log"; then
  fail "a disk that fills: status $status: $(tail -n 5 "$work/full.log")"
fi
if TANDRIL_ARCH_CACHE=build/roots scripts/test-arch.sh --prepare "$making" >"$work/inside.log" 2>&1 ||
  ! grep -q "inside the tree" "$work/inside.log"; then
  fail "a cache inside the tree: $(cat "$work/inside.log")"
fi
# Through a symlink to the checkout, the tree is the same.
ln -s "$tree" "$work/link"
if (cd "$work/link" && TANDRIL_ARCH_CACHE=$tree/build/roots scripts/test-arch.sh --prepare "$making") \
  >"$work/inside.log" 2>&1 || ! grep -q "inside the tree" "$work/inside.log"; then
  fail "a cache inside the tree, through a symlinked checkout: $(cat "$work/inside.log")"
fi

# A cache that another user owns or others can write to, or on a noexec mount, is refused in one
# line that says why, before anything is made in it (the mount is OPTIONS, in a namespace of its
# own). Usage: refused NAME WHY [OPTIONS]
refused() {
  local name=$1 why=$2 status=0
  # shellcheck disable=SC2016 # the arguments of the inner shell
  unshare --mount --propagation private bash -c '[[ -z $3 ]] || mount -t tmpfs -o "$3" tmpfs "$1" &&
    TANDRIL_ARCH_CACHE=$1 scripts/test-arch.sh --prepare "$2"' refused "$work/refused" "$making" \
    "${3:-}" >"$work/refused.log" 2>&1 || status=$?
  if [[ $status -ne 2 ]] || ! grep -q -x "test-arch.sh ($making): the cache $work/refused cannot be used: $why" \
    "$work/refused.log" || compgen -G "$work/refused/*" >/dev/null; then
    fail "$name: status $status: $(cat "$work/refused.log")"
  fi
}
mkdir -m 755 "$work/refused"
chown nobody "$work/refused"
refused "a cache another user owns" "it is owned by nobody, not root"
chown root "$work/refused"
chmod 777 "$work/refused"
refused "a cache others can write to" "others can write to it (mode 777)"
chmod 755 "$work/refused"
refused "a cache on a noexec mount" "it is on a noexec mount, where a root's programs cannot run" \
  size=1M,mode=755,noexec

[[ $failures -eq 0 ]] && echo "all interrupt checks passed"
[[ $failures -eq 0 ]]
