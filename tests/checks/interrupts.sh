#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Stops scripts/test-arch.sh in the ways a run is stopped, and checks that it ends within seconds
# with everything it started, leaves no mount, no mmdebstrap folder in $TMPDIR and no lock held,
# so that the next run goes on; and that a root recovers from what befalls it:
#   inside   a copy of the cached foreign root, while scripts/demo.sh runs there under qemu:
#            SIGINT to the run's process group, as Ctrl-C sends it; SIGKILL to the script alone
#   making   a root being made in a scratch cache: SIGTERM, SIGKILL to the script alone, SIGINT
#            to the first process of its namespace alone, and SIGKILL to the group of a parent
#            that started it in a session of its own, as scripts/test.sh starts its preparations
#   two runs of one root at once, the second waiting for the first: both pass, and the kind's
#   older root goes, its whole folder
#   nothing started in a root holds a lock; a run whose parent has gone stops; a package with no
#   candidate is not asked for
#   a damaged root (a tool, a library of a dependency, dpkg's database deleted, its folder
#   emptied, a library with one byte changed) is made again, saying why; a change to
#   scripts/install-deps.sh makes it again
#   a root whose lists are two days old, or of no known date, is upgraded, saying so before it
#   starts, from a package repository that its making kept in it, with no network; offline, an
#   old root is used as it is and a making that fails leaves the root it was to replace; a disk
#   that fills during a making or the step's build is named in one line; a cache inside the tree
#   (through a symlink to the checkout too), another user's, one others or another group can
#   write to, on a noexec or a read-only mount is refused
# The makings are of a kind of this check's own, with only what its cases need, in a copy of the
# tree. Every run here has a cache of its own. Needs root, as scripts/test-arch.sh does.
# Usage: tests/checks/interrupts.sh [FOREIGN_ARCH]
set -euo pipefail
# The caches made here must be root's alone, or the runs refuse them.
umask 022
cd "$(dirname "$0")/../.."
foreign=${1:-arm64}
cache=$(realpath -m "${TANDRIL_ARCH_CACHE:-/var/cache/tandril-arch}")
mkdir -p "$cache"
# Beside the cache, so that the foreign root can be copied as hard links.
work=$(mktemp -d "$(dirname "$cache")/tandril-interrupts.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
# The makings' kind, native and quick to make, of this check's own in a copy of the tree: the
# demo's packages and clinfo, which the root's check runs (i386 needs an amd64 kernel).
making=interrupts
copy=$work/tree
mkdir -p "$copy"
tar -c --exclude=./build --exclude=./.git . | tar -x -C "$copy"
kindFile=$copy/scripts/roots/$making.sh
if [[ $(dpkg --print-architecture) == amd64 ]]; then
  echo "suite=bookworm arch=i386" >"$kindFile"
else
  echo "suite=trixie arch=$(dpkg --print-architecture)" >"$kindFile"
fi
echo "deps='' extra_packages=(clinfo) make_steps=(deps packages repository)" >>"$kindFile"
arch=$copy/scripts/test-arch.sh
# This check's own helpers, from the tree it is in.
helpers=$PWD/tests/checks/interrupts
# The kind's own making step (interrupts/repository.sh), beside the tree's.
cp "$helpers/repository.sh" "$copy/scripts/roots/make/repository.sh"
# The runs' $TMPDIR, where mmdebstrap would leave its folders.
temporary=$work/tmp
mkdir -p "$temporary"

# The bounds of what is waited for, generous for a machine under load: a stopped run's end, with
# all it started (seconds, as a run ends at once: a hang is what this catches); a run's saying a
# line it must say; the next run's finding a stopped run's root and lock free.
endBound=30 sayBound=600 nextRunBound=600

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

# The first process of the namespace of a run on CACHE (lib/first.sh, not unshare that started
# it).
firstOf() {
  local proc
  for proc in /proc/[0-9]*; do
    if tr '\0' ' ' 2>/dev/null <"$proc/cmdline" | grep -q '^bash scripts/roots/lib/first\.sh ' &&
      tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -qx "TANDRIL_ARCH_CACHE=$1"; then
      echo "${proc#/proc/}"
    fi
  done
}

# interrupt NAME SIGNAL WHOM LINE CACHE COMMAND...: starts COMMAND in a session of its own with
# TANDRIL_ARCH_CACHE=CACHE, waits for LINE in its output and two seconds more, sends SIGNAL to
# its group, to it alone or to the first process of its namespace, and checks what is left.
interrupt() {
  local name=$1 signal=$2 whom=$3 line=$4 runCache=$5 pid status=0 waited=0
  shift 5
  : >"$work/$name.log"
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
  case $whom in
  group) kill "-$signal" -- "-$pid" ;;
  first) kill "-$signal" "$(firstOf "$runCache")" || fail "$name: no first process" ;;
  *) kill "-$signal" "$pid" ;;
  esac
  local started=$SECONDS
  # (Its shell's report of a killed job is not the check's output.)
  { wait "$pid"; } 2>/dev/null || status=$?
  while [[ $((SECONDS - started)) -le $endBound ]] && leftOf "$runCache" >/dev/null; do
    sleep 0.5
    waited=$((SECONDS - started))
  done
  echo "$name: status $status, all ended $waited s after SIG$signal"
  [[ $status -ne 0 ]] || fail "$name: the interrupted run passed"
  if leftOf "$runCache" >"$work/left"; then
    fail "$name: still running $endBound s after SIG$signal: $(cat "$work/left")"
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
TANDRIL_ARCH_CACHE=$work/roots timeout "$nextRunBound" scripts/test-arch.sh --prepare "$foreign" >/dev/null ||
  fail "inside: the next run did not go on"

for case in "TERM script" "KILL script" "INT first"; do
  interrupt "making-${case// /-}" "${case% *}" "${case#* }" "making the root" "$work/cache" \
    "$arch" --prepare "$making"
done
interrupt making-orphaned KILL group "making the root" "$work/cache" \
  "$helpers/parent.sh" "$arch" --prepare "$making"

# An older root of the kind, which the making below replaces, folder and all.
older=$work/cache/$making-0000000000000000
mkdir -p "$older/root"
touch "$older/make.log" "$older/lists-updated" "$older/ready"

# Two makings of one root at once: the second, started once the first holds the root's lock,
# waits, then finds the root made; both pass.
runs=()
for run in 1 2; do
  : >"$work/two-$run.log"
  TANDRIL_ARCH_CACHE=$work/cache TMPDIR=$temporary "$arch" --prepare "$making" \
    >"$work/two-$run.log" 2>&1 &
  runs+=($!)
  until [[ $run -eq 2 ]] || grep -q "making the root" "$work/two-1.log" || ! kill -0 "${runs[0]}" 2>/dev/null; do
    sleep 0.5
  done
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
grep -q "the files that make the root changed since" "$work/two-1.log" ||
  fail "two at once: the older root was not named: $(cat "$work/two-1.log")"
[[ ! -e $older ]] || fail "two at once: the older root's folder is left: $(ls -A "$older")"

# The sound root, kept as it is: each case below has a copy of it as hard links, with stamps of
# its own (touching a hard link would date the sound root's too).
folder=$(compgen -G "$work/cache/$making-*/ready" | grep -v -F "$older/" | head -n 1 || true)
if [[ -z $folder ]]; then
  fail "no root was made: $(ls "$work/cache")"
  exit 1
fi
folder=${folder%/ready}
mv "$folder" "$work/sound"
fresh() {
  rm -rf "$folder"
  cp -al "$work/sound" "$folder"
  rm "$folder/ready" "$folder/lists-updated"
  touch "$folder/lists-updated" "$folder/ready"
}
# prepare LOG [COMMAND...]: the kind's --prepare on the check's cache (through COMMAND), its
# status in status.
prepare() {
  local log=$1
  shift
  status=0
  env TANDRIL_ARCH_CACHE="$work/cache" TMPDIR="$temporary" "$@" "$arch" --prepare "$making" \
    >"$work/$log" 2>&1 || status=$?
}

# Nothing run in the root holds a lock: a tool of the root's check (not in the key) looks.
fresh
cp "$kindFile" "$work/kind"
echo "tools=(/usr/local/bin/open-fds)" >>"$kindFile"
install -m 755 "$helpers/open_fds.sh" "$folder/root/usr/local/bin/open-fds"
prepare fds.log
if [[ $status -ne 0 || ! -e $folder/root/root/open-fds || -s $folder/root/root/open-fds ]]; then
  fail "the descriptors in a root: status $status: $(cat "$folder/root/root/open-fds" "$work/fds.log")"
fi
cp "$work/kind" "$kindFile"

# A run whose parent ended before the parent's death could end it stops (its parent is then
# another process than the one named).
prepare orphan.log TANDRIL_ARCH_PARENT=1
if [[ $status -ne 1 ]] || ! grep -q -x "test-arch.sh ($making): the process that started this run has ended" \
  "$work/orphan.log"; then
  fail "a run whose parent has gone: status $status: $(cat "$work/orphan.log")"
fi

# The root's check asks for a package only where the release has it: a virtual one has no
# candidate. A package it has but the root lacks is named.
for case in "awk|0|" "gdb|1|gdb is not installed"; do
  IFS='|' read -r package expected line <<<"$case"
  status=0
  output=$(unshare --mount --pid --fork --kill-child --propagation private -- \
    "$copy/scripts/roots/lib/enter.sh" "$copy/scripts" "$folder/root" \
    /run/tandril/roots/in/check.sh "$package" -- 2>&1) || status=$?
  [[ $status -eq $expected && $output == "$line" ]] ||
    fail "the check of $package: status $status: $output"
done

# A damaged root is made again, saying why, in the check's own words (the making is interrupted
# once it has said so). Each damage is done to a copy of the sound root: what is done to which
# file (deleted, emptied, or one byte changed), and why the root is damaged. The PoCL library is
# libpocl2's, a dependency of pocl-opencl-icd.
libdir=$(dirname "$(find "$work/sound/root/usr/lib" -maxdepth 2 -name libc.so.6)")
libdir=${libdir#"$work/sound/root/"}
library=$(cd "$work/sound/root" && compgen -G "$libdir/libpocl.so.*.*")
libstdcxx=$(cd "$work/sound/root" && compgen -G "$libdir/libstdc++.so.6.*")
for damage in "deleted usr/bin/cmake|/usr/bin/cmake of cmake is missing" \
  "deleted usr/bin/g++|/usr/bin/g++ of g++ is missing" "deleted usr|it has no /usr/bin/env or dpkg-query" \
  "deleted $library|/$library of libpocl2 is missing" \
  "deleted $libdir/libstdc++.so.6*|/$libstdcxx of libstdc++6 is missing" \
  "emptied var/lib/dpkg/status|dpkg's database /var/lib/dpkg/status is damaged: it does not list dpkg itself" \
  "changed $library|/$library of libpocl2 is not as dpkg installed it (??5??????   /$library)"; do
  fresh
  read -r how name <<<"${damage%%|*}"
  # (A new file for the emptied and the changed one: the sound root's is untouched.)
  # shellcheck disable=SC2086 # globbed here: the libstdc++ symlink too
  case $how in
  deleted) rm -rf "${folder:?}"/root/$name ;;
  emptied) rm "$folder/root/$name" && touch "$folder/root/$name" ;;
  changed)
    cp --remove-destination "$work/sound/root/$name" "$folder/root/$name"
    printf X | dd of="$folder/root/$name" bs=1 seek=1 conv=notrunc status=none
    ;;
  esac
  name=${name%\*}
  interrupt "damaged-$how-${name//\//-}" TERM script "damaged (${damage#*|}); making it again" \
    "$work/cache" "$arch" --prepare "$making"
done

# A change to scripts/install-deps.sh makes the root again.
fresh
cp "$copy/scripts/install-deps.sh" "$work/install-deps"
echo "# changed" >>"$copy/scripts/install-deps.sh"
interrupt changed-install-deps TERM script "making the root" "$work/cache" "$arch" --prepare "$making"
grep -q "the files that make the root changed since" "$work/changed-install-deps.log" ||
  fail "a change to install-deps.sh: $(cat "$work/changed-install-deps.log")"
cp "$work/install-deps" "$copy/scripts/install-deps.sh"

# A root whose lists are two days old, with one package older than its release's, is upgraded,
# saying so before the upgrade runs (apt's update waits at a gate until the line is seen), and
# its stamp is renewed; one without a stamp is upgraded too. Its source is the repository that
# the making kept in it (interrupts/repository.sh), with no network: what the upgrade fetches is
# the same whether the network is fast, slow or absent.
for case in "older|upgraded 1 packages in" "unstamped|upgraded 0 packages in"; do
  name=${case%%|*}
  fresh
  if [[ $name == older ]]; then
    touch -d '2 days ago' "$folder/lists-updated" "$folder"/root/var/lib/apt/lists/*
    # (sed writes a new file: the sound root's is untouched.)
    sed -i '/^Package: clinfo$/,/^$/ s/^Version: .*/Version: 1.0/' "$folder/root/var/lib/dpkg/status"
    line="its package lists are from $(date -r "$folder/lists-updated" '+%F %T'); upgrading it"
  else
    rm "$folder/lists-updated"
    line="the date of its package lists is unknown (no $folder/lists-updated); upgrading it"
  fi
  # (A new file: the sound root's sources stay the network's, for the offline cases below.)
  rm "$folder/root/etc/apt/sources.list"
  echo "deb [trusted=yes] file:/var/local/repository ./" >"$folder/root/etc/apt/sources.list"
  mkfifo "$folder/root/root/gate"
  # (A command in apt's own configuration, which is how apt takes one.)
  echo 'APT::Update::Pre-Invoke { "read -r line </root/gate"; };' \
    >"$folder/root/etc/apt/apt.conf.d/00gate"
  before=$(date +%s)
  # The log is there before the first look at it.
  : >"$work/$name.log"
  TANDRIL_ARCH_CACHE=$work/cache TMPDIR=$temporary unshare -n "$arch" --prepare "$making" \
    >"$work/$name.log" 2>&1 &
  pid=$!
  seen=0 said=$((SECONDS + sayBound))
  while [[ $SECONDS -lt $said ]]; do
    if grep -q -x -F "test-arch.sh ($making): $line" "$work/$name.log"; then
      seen=1
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  [[ $seen -eq 1 ]] || fail "$name: the upgrade's start was not said before it ran: $(cat "$work/$name.log")"
  # The gate opens as apt comes to it, which it may never do where the run failed before it.
  echo open >"$folder/root/root/gate" &
  gate=$!
  status=0
  wait "$pid" || status=$?
  kill "$gate" 2>/dev/null || true
  wait "$gate" 2>/dev/null || true
  if [[ $status -ne 0 ]] || ! grep -q "^test-arch.sh ($making): ${case#*|}" "$work/$name.log" ||
    [[ ! -e $folder/lists-updated || $(stat -c %Y "$folder/lists-updated") -lt $before ]]; then
    fail "$name: status $status: $(cat "$work/$name.log")"
  fi
done

# Offline, a root whose lists are old is used as it is, saying why, its stamp untouched; and a
# making that fails leaves the kind's root that it was to replace.
fresh
touch -d '2 days ago' "$folder/lists-updated"
stamp=$(stat -c %Y "$folder/lists-updated")
prepare offline.log unshare -n
if [[ $status -ne 0 ]] || ! grep -q "upgrading root failed (E: .*); using the root as it is: its package lists are from " \
  "$work/offline.log" || [[ $(stat -c %Y "$folder/lists-updated") != "$stamp" ]]; then
  fail "an upgrade offline: status $status: $(cat "$work/offline.log")"
fi
rm -rf "$folder"
cp -al "$work/sound" "$older"
prepare offline.log unshare -n
if [[ $status -eq 0 || ! -e $older/ready ]] || ! grep -q "making the root failed: " "$work/offline.log"; then
  fail "a making offline: status $status, $(ls "$work/cache"): $(tail -n 3 "$work/offline.log")"
fi
rm -rf "$older"

# A disk that fills: one line names it. The cache is given relative to the caller's folder.
mkdir -p "$work/full"
status=0
# shellcheck disable=SC2016 # the arguments of the inner shell
(cd "$work" && unshare --mount --propagation private "$helpers/on_tmpfs.sh" size=48M,mode=755 full \
  env TANDRIL_ARCH_CACHE=full "$arch" --prepare "$making") >"$work/full.log" 2>&1 || status=$?
if [[ $status -eq 0 ]] || ! grep -q "making the root failed: No space left on device (line [0-9]* of $work/full/" \
  "$work/full.log"; then
  fail "a disk that fills: status $status: $(tail -n 5 "$work/full.log")"
fi
# Filled while the step builds in the root (its /src a mount of its own that holds the tree and
# little more): each stage named, the demo's build and the default preset's.
fresh
mkdir -p "$folder/root/src"
size=$(($(du -s -k "$copy" | cut -f 1) + 256))k
status=0
unshare --mount --propagation private "$helpers/on_tmpfs.sh" "size=$size,mode=755" "$folder/root/src" \
  env TANDRIL_ARCH_CACHE="$work/cache" "$arch" "$making" >"$work/full-step.log" 2>&1 || status=$?
if [[ $status -eq 0 ]] || ! grep -q "^test-arch.sh ($making): scripts/demo.sh failed: No space left on device (.*)$" \
  "$work/full-step.log" || ! grep -q "^test-arch.sh ($making): the default preset's build failed: No space left on device (.*)$" \
  "$work/full-step.log"; then
  fail "a disk that fills in the step: status $status: $(tail -n 5 "$work/full-step.log")"
fi

if (cd "$copy" && TANDRIL_ARCH_CACHE=build/roots scripts/test-arch.sh --prepare "$making") >"$work/inside.log" 2>&1 ||
  ! grep -q "inside the tree" "$work/inside.log"; then
  fail "a cache inside the tree: $(cat "$work/inside.log")"
fi
# Through a symlink to the checkout, the tree is the same.
ln -s "$copy" "$work/link"
if (cd "$work/link" && TANDRIL_ARCH_CACHE=$copy/build/roots scripts/test-arch.sh --prepare "$making") \
  >"$work/inside.log" 2>&1 || ! grep -q "inside the tree" "$work/inside.log"; then
  fail "a cache inside the tree, through a symlinked checkout: $(cat "$work/inside.log")"
fi

# A cache that another user owns or others (another group) can write to, or on a noexec mount,
# is refused in one line that says why, before anything is made in it (the mount is OPTIONS, in
# a namespace of its own). Usage: refused NAME WHY [OPTIONS]
refused() {
  local name=$1 why=$2 status=0 run
  run=(env TANDRIL_ARCH_CACHE="$work/refused" "$arch" --prepare "$making")
  [[ -z ${3:-} ]] || run=(unshare --mount --propagation private "$helpers/on_tmpfs.sh" "$3" "$work/refused" "${run[@]}")
  # Offline: a cache taken by mistake fails its making at once, not minutes later.
  unshare --net "${run[@]}" >"$work/refused.log" 2>&1 || status=$?
  if [[ $status -ne 2 ]] || ! grep -q -x "test-arch.sh ($making): the cache $work/refused cannot be used: $why" \
    "$work/refused.log" || compgen -G "$work/refused/*" >/dev/null; then
    fail "$name: status $status: $(cat "$work/refused.log")"
  fi
  # What a cache taken by mistake left is no fault of the next case.
  rm -rf --one-file-system "${work:?}"/refused/*
}
mkdir -m 755 "$work/refused"
chown nobody "$work/refused"
refused "a cache another user owns" "it is owned by nobody, not root"
chown root "$work/refused"
chmod 777 "$work/refused"
refused "a cache others can write to" "others can write to it (mode 777)"
chgrp nogroup "$work/refused"
chmod 775 "$work/refused"
refused "a cache another group can write to" "others can write to it (mode 775)"
chgrp root "$work/refused"
chmod 755 "$work/refused"
refused "a cache on a noexec mount" "it is on a noexec mount, where a root's programs cannot run" \
  size=1M,mode=755,noexec
refused "a cache on a read-only mount" "it is on a read-only mount" size=1M,mode=755,ro

[[ $failures -eq 0 ]] && echo "all interrupt checks passed"
[[ $failures -eq 0 ]]
