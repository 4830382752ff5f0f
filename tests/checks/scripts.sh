#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the real scripts/test.sh, scripts/install-deps.sh and .ci/run in a copy of the tree
# against stubbed commands (cmake, ctest, apt-get, dpkg-query, sudo, id and the test step
# scripts), which log what they are asked to do and fail, skip or hang when told to. Checks the
# order of a passing run and what it prints (each step's place and end, the table, the verdict);
# that its steps are the kinds' files (scripts/roots/*.sh), a new one dropped in among them and
# a faulty one refused; that a kind's make file moves the root key of the kinds that name it
# alone; that a failing step fails the run after the others have run, and a skipped one does
# not; that an interrupt, or a SIGKILL or SIGTERM of the run's own process, ends the run at once
# with its steps and the roots' makings, leaving nothing running; its times from an hour up;
# that a user who is not root is stopped before the first step when a step needs root, and one
# who cannot write the tree before anything; and that a failing install ends the run at once.
# Usage: scripts.sh SOURCE WORK
set -euo pipefail
source=$1 work=$(realpath -m "$2")

rm -rf "$work"
tree=$work/tree bin=$work/bin log=$work/log
mkdir -p "$tree/scripts" "$tree/tests/checks" "$tree/.ci" "$bin" "$work/tmp"
cp "$source/scripts/test.sh" "$source/scripts/install-deps.sh" "$tree/scripts/"
cp -r "$source/scripts/roots" "$source/scripts/run" "$tree/scripts/"
cp "$source/.ci/run" "$tree/.ci/"

# One stub for every command: it logs its name and arguments; when that line matches the
# pattern $SKIP it says so and exits 77, when it matches $FAIL it fails (ctest first prints the
# summary of a run with 2 of 7 tests failed), when it matches $HANG it sleeps until it is
# stopped; and it plays its part: ctest prints the summary of 7 passed tests (or, listing them,
# one test, none when the line matches $UNLABELLED), a root's step that
# of two presets of 5 tests each, dpkg-query reports every package installed unless $MISSING is
# set, id reports the user $STUB_UID, sudo runs what it is given (and fails to, as a sudo that
# needs a password does with -n, when $SUDO_PASSWORD is set); a foreign root's making lasts
# five minutes when $SLOW_PREPARE is set, and one that matches $FAIL_LATE fails once two sleeps
# have begun. A root step that hangs holds its kind's lock ($STUB_LOG.KIND.lock) and dies with
# its parent, as test-arch.sh does. Each sleep's process is named in
# $STUB_LOG.pids; each step's command's $TMPDIR and its mode go to $STUB_LOG.tmp.
cp "$source/tests/checks/scripts/stub.sh" "$bin/stub"
for name in cmake ctest apt-get apt-cache dpkg dpkg-query id sudo unshare; do
  ln -s stub "$bin/$name"
done
for name in test-arch.sh bench.sh; do
  ln -s "$bin/stub" "$tree/scripts/$name"
done
ln -s "$bin/stub" "$tree/tests/checks/interrupts.sh"
# Of the real commands, only what the scripts need besides the stubs, so that no host tool
# (a real sudo, say) takes a stub's place.
for name in awk bash cat chmod comm env dirname find flock getconf grep mkdir mktemp mv nproc rm sed setpriv \
  setsid sleep sort stat tail tee true uniq; do
  ln -s "$(type -P "$name")" "$bin/$name"
done
jobs=$(nproc)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run NAME EXPECTED_STATUS COMMAND...: runs COMMAND in the copy, with the stubs alone on PATH
# and $work/tmp for TMPDIR;
# the log of the run, dpkg-query's lines left out, is left in $log, and what runs beside the
# steps in no fixed order, sorted: the roots' makings in $log.prepare, their steps in
# $log.roots; its output, with every time written as N (a column after it keeps its place), in
# $work/stdout. EXPECTED_STATUS 1 stands for any failure.
run() {
  local name=$1 expected=$2 status=0
  shift 2
  : >"$log.all"
  : >"$log.all.tmp"
  (cd "$tree" && env -i PATH="$bin" TMPDIR="$work/tmp" STUB_LOG="$log.all" FAIL="${FAIL:-}" MISSING="${MISSING:-}" \
    SKIP="${SKIP:-}" HANG="${HANG:-}" STUB_UID="${STUB_UID:-0}" \
    SUDO_PASSWORD="${SUDO_PASSWORD:-}" SLOW_PREPARE="${SLOW_PREPARE:-}" "$@") \
    >"$work/stdout.raw" 2>"$work/stderr" || status=$?
  perl -pe 's/(\d+) (h|min|s)\b( {2,})?/"N $2" . (defined $3 ? $3 . " " x (length($1) - 1) : "")/ge' \
    "$work/stdout.raw" >"$work/stdout"
  { grep -v '^dpkg-query \|^apt-cache \|^dpkg \|^test-arch.sh \|^unshare ' "$log.all" || true; } >"$log"
  { grep '^test-arch.sh --prepare ' "$log.all" || true; } | sort >"$log.prepare"
  { grep '^test-arch.sh [^-]' "$log.all" || true; } | sort >"$log.roots"
  if [[ $status != "$expected" && ($expected != 1 || $status == 0) ]]; then
    fail "$name: exit status $status; stderr: $(cat "$work/stderr")"
  fi
}

expectLog() {
  diff -u <(printf '%s\n' "${@:2}") "$log" >"$work/diff" || fail "$1: $(cat "$work/diff")"
}

# expectRoots NAME KIND...: the roots of these kinds were made beside the steps, and their steps
# run.
expectRoots() {
  diff -u <(printf 'test-arch.sh --prepare %s\n' "${@:2}" | sort) "$log.prepare" >"$work/diff" ||
    fail "$1: the roots made beside the steps: $(cat "$work/diff")"
  diff -u <(printf 'test-arch.sh %s\n' "${@:2}" | sort) "$log.roots" >"$work/diff" ||
    fail "$1: the root steps: $(cat "$work/diff")"
}

# expectOutput NAME < EXPECTED: the run's output (its times as N) is EXPECTED.
expectOutput() {
  diff -u - "$work/stdout" >"$work/diff" || fail "$1: $(cat "$work/diff")"
}

presetLines() {
  local preset
  for preset in "$@"; do
    echo "cmake --preset $preset"
    echo "cmake --build --preset $preset -j $jobs"
    echo "ctest --preset $preset -j $jobs"
  done
}
# The kinds, as their files say: those of the next tier, and those on trial, run only when named.
rootSteps=() nextSteps=() trialSteps=()
for file in "$source"/scripts/roots/*.sh; do
  name=${file##*/} name=${name%.sh}
  if grep -q -E '^[^#]*\<tier=next\>' "$file"; then
    nextSteps+=("$name")
  elif grep -q -E '^[^#]*\<tier=trial\>' "$file"; then
    trialSteps+=("$name")
  else
    rootSteps+=("$name")
  fi
done
[[ ${#rootSteps[@]} -gt 0 && ${#nextSteps[@]} -gt 0 ]] || fail "the kinds: stable ${rootSteps[*]}, next ${nextSteps[*]}"

# docs/roots.md's table of the kinds is the one list of them that the docs give: each kind of the
# stable and next tiers has its row there, with its file's tier and qemu (a kind on trial may),
# and each row its file.
tabled=()
while IFS='|' read -r _ name tier qemuName _; do
  name=$(tr -d '` ' <<<"$name") tier=$(tr -d ' ' <<<"$tier") qemuName=$(tr -d '` ' <<<"$qemuName")
  file=$source/scripts/roots/$name.sh
  if [[ ! -f $file ]]; then
    fail "docs/roots.md: the table's kind $name has no file"
    continue
  fi
  fileTier=$(sed -n 's/^[^#]*\<tier=\([a-z]*\).*/\1/p' "$file")
  fileQemu=$(sed -n 's/^[^#]*\<qemu=\([a-z0-9_]*\).*/\1/p' "$file")
  [[ $tier == "${fileTier:-stable}" && $qemuName == "$fileQemu" ]] ||
    fail "docs/roots.md: the table's $name is $tier, qemu '$qemuName'; its file's ${fileTier:-stable}, '$fileQemu'"
  tabled+=("$name")
done < <(sed -n '/^| Kind | Tier | qemu | What |$/,/^$/p' "$source/docs/roots.md" | tail -n +3 | grep '^|')
for name in "${rootSteps[@]}" "${nextSteps[@]}"; do
  [[ " ${tabled[*]} " == *" $name "* ]] || fail "docs/roots.md: the table of the kinds has no row for $name"
done
# The steps on this machine, in their order; the root steps run beside them.
mapfile -t everyStep < <(
  presetLines default clang asan tsan windows
  echo "interrupts.sh arm64"
  echo "bench.sh --quick"
)

# A passing run runs every step, in order, each between its place and its end, and passes with
# the table of every step; so does CI, which runs the same. Each step's output is in its log.
# expectPassing NAME KIND...: the whole run passed with the root steps of these kinds: each step
# between its place and its end, in order, and the table of every step.
expectPassing() {
  local name=$1 step count i=0
  local order=(default clang asan tsan windows interrupts "${@:2}" bench)
  for step in "${order[@]}"; do
    i=$((i + 1))
    printf '== [%s/%s] %s\n' "$i" "${#order[@]}" "$step"
  done >"$work/places"
  diff -u "$work/places" <(grep -E "^== \[[0-9]+/${#order[@]}\] [a-z][a-z0-9]*(-[a-z0-9]+)?$" "$work/stdout") \
    >"$work/diff" || fail "$name: the steps' places: $(cat "$work/diff")"
  local width=10
  for step in "${order[@]}"; do
    [[ ${#step} -le $width ]] || width=${#step}
  done
  {
    echo "== Summary"
    printf "%-${width}s  result   tests               time          cpu\n" step
    for step in "${order[@]}"; do
      case $step in
      default | clang | asan | tsan | windows) count=7 ;;
      interrupts | bench) count=- ;;
      *) count=10 ;;
      esac
      printf "%-${width}s  passed   %-18s  N s           N s\n" "$step" "$count"
    done
    echo "scripts/test.sh: passed: ${#order[@]} steps, in N s, N s of processor time"
  } >"$work/table"
  diff -u "$work/table" <(tail -n $((${#order[@]} + 3)) "$work/stdout") >"$work/diff" ||
    fail "$name: the table: $(cat "$work/diff")"
}
for command in scripts/test.sh .ci/run; do
  run "$command" 0 "$command"
  expectLog "$command" "id -u" "${everyStep[@]}"
  expectRoots "$command" "${rootSteps[@]}"
  expectPassing "$command" "${rootSteps[@]}"
done
if ! grep -q '^dpkg-query .*lintian' "$log.all" || ! grep -q '^dpkg-query .*wine64' "$log.all"; then
  fail "test.sh: the whole run does not look for every step's packages (lintian, wine64)"
fi
# The steps' temporary folder is the run's own, and goes with it; as root, others may write it
# as in /tmp (package.deb's tree built by nobody).
mapfile -t temporary < <(sort -u "$log.all.tmp")
[[ ${#temporary[@]} -eq 1 && ${temporary[0]} == "$work/tmp/tandril-test."*" 1777" &&
  ! -e ${temporary[0]% *} ]] ||
  fail "test.sh: the steps' TMPDIR: ${temporary[*]}; left: $(ls -A "$work/tmp")"
[[ $(<"$tree/build/steps/i386.log") == "100% tests passed, 0 tests failed out of 5"$'\n'* ]] ||
  fail "test.sh: build/steps/i386.log: $(cat "$tree/build/steps/i386.log")"
# Each root step's output is shown in its place.
sed -n '/^== \[[0-9]*\/[0-9]*\] i386$/,/^== /p' "$work/stdout" >"$work/shown"
[[ $(grep -c '^100% tests passed, 0 tests failed out of 5$' "$work/shown") -eq 2 ]] ||
  fail "test.sh: the i386 step's output in its place: $(cat "$work/shown")"

# A kind is its file: one dropped in is a step of the run, made beside the others, its name as
# long as the rule allows widening the table; one of the next tier runs only when named, alone or
# as next; one on trial only by its name, and --help gives its reason.
sed 's/^suite=.*/suite=bookworm arch=mips64el qemu=mips64el triplet=mips64el-linux-gnuabi64/' \
  "$source/scripts/roots/armhf.sh" >"$tree/scripts/roots/mips64el-bookworm.sh"
mapfile -t withTrial < <(printf '%s\n' "${rootSteps[@]}" mips64el-bookworm | LC_ALL=C sort)
run "test.sh, a kind dropped in" 0 scripts/test.sh
expectLog "test.sh, a kind dropped in" "id -u" "${everyStep[@]}"
expectRoots "test.sh, a kind dropped in" "${withTrial[@]}"
expectPassing "test.sh, a kind dropped in" "${withTrial[@]}"
printf '%s\n' "tier=trial reason='Debian 12 has no pocl-opencl-icd for mips64el'" \
  >>"$tree/scripts/roots/mips64el-bookworm.sh"
run "test.sh, a kind on trial" 0 scripts/test.sh
expectRoots "test.sh, a kind on trial" "${rootSteps[@]}"
run "test.sh --help, a kind on trial" 0 scripts/test.sh --help
grep -q -x -F "on trial, run only when named: mips64el-bookworm (Debian 12 has no pocl-opencl-icd for mips64el)" \
  "$work/stdout" || fail "test.sh --help, a kind on trial: $(cat "$work/stdout")"
run "test.sh mips64el-bookworm, on trial" 0 scripts/test.sh mips64el-bookworm
expectRoots "test.sh mips64el-bookworm, on trial" mips64el-bookworm
rm "$tree/scripts/roots/mips64el-bookworm.sh"
run "test.sh next" 0 scripts/test.sh next
expectLog "test.sh next" "id -u"
expectRoots "test.sh next" "${nextSteps[@]}"
run "test.sh ${nextSteps[0]}" 0 scripts/test.sh "${nextSteps[0]}"
expectRoots "test.sh ${nextSteps[0]}" "${nextSteps[0]}"

# A kind's file that sets a variable no kind has (misspelt, with or without a _), runs under
# qemu without its triplet, or names a step that does not exist, is refused before anything is
# done, naming each fault, by both scripts. Each line added to a kind's file, and the fault it
# is named for, in the order they are named.
faults=(
  "aptoptz=('Acquire::Retries \"3\"')|unknown variable: aptoptz"
  "extra_package=(gdb)|unknown variable: extra_package"
  "triplet=''|a kind that runs under qemu needs its cross compilers' triplet"
  "make_steps=(native pocl-build deps)|scripts/roots/make/pocl-build.sh, which it names, does not exist"
)
{
  cat "$source/scripts/roots/armhf.sh"
  printf '%s\n' "${faults[@]%%|*}"
} >"$tree/scripts/roots/faulty.sh"
mkdir -p "$work/real/scripts"
cp "$source/scripts/test-arch.sh" "$work/real/scripts/"
cp -r "$tree/scripts/roots" "$work/real/scripts/"
expectedFaults=$(printf 'scripts/roots/faulty.sh: %s\n' "${faults[@]#*|}")
run "test.sh, a faulty kind" 2 scripts/test.sh default
[[ $(<"$work/stderr") == "$expectedFaults" ]] || fail "test.sh, a faulty kind: $(cat "$work/stderr")"
[[ ! -s $log ]] || fail "test.sh, a faulty kind: went on: $(cat "$log")"
rm "$tree/scripts/roots/faulty.sh"
# So is a name that breaks the rule (docs/roots.md, "Adding a kind"), and a kind on trial without
# its reason.
while read -r name line; do
  printf '%s\n' "$(<"$source/scripts/roots/armhf.sh")" "$line" >"$tree/scripts/roots/$name.sh"
  run "test.sh, the kind $name" 2 scripts/test.sh default
  grep -q "^scripts/roots/$name.sh: " "$work/stderr" || fail "test.sh, the kind $name: $(cat "$work/stderr")"
  rm "$tree/scripts/roots/$name.sh"
done <<'EOF'
ppc64el_bookworm
Armel
mips64el-bookworm-2
trial0 tier=trial
EOF
status=0
env -i PATH="$bin" "$work/real/scripts/test-arch.sh" faulty >"$work/stdout" 2>"$work/stderr" || status=$?
[[ $status -eq 2 && $(<"$work/stderr") == "$expectedFaults" ]] ||
  fail "test-arch.sh, a faulty kind: status $status: $(cat "$work/stderr")"

# The roots' cache key: a change to a file that a kind's making runs (its make_files) moves the
# key of each kind that names the file, and no other's.
# Prints "KIND KEY MAKE_FILE..." for each kind of the copy.
rootKeys() (
  cd "$tree"
  # shellcheck source=/dev/null # the copy's cache.sh, with its kind.sh
  source scripts/roots/lib/cache.sh
  for file in scripts/roots/*.sh; do
    name=${file##*/}
    read_kind "${name%.sh}"
    # shellcheck disable=SC2154 # the kind's variables, which read_kind sets
    echo "$kind $(root_key) ${make_files[*]}"
  done
)
mapfile -t keysBefore < <(rootKeys)
changed=$(printf '%s\n' "${keysBefore[@]}" | awk 'NF > 2 { print $3; exit }')
if [[ -z $changed ]]; then
  fail "the roots' keys: no kind names a make file: ${keysBefore[*]}"
else
  cp "$tree/$changed" "$work/changed"
  echo "# changed" >>"$tree/$changed"
  mapfile -t keysAfter < <(rootKeys)
  cp "$work/changed" "$tree/$changed"
  for i in "${!keysBefore[@]}"; do
    read -r name key files <<<"${keysBefore[i]}"
    moved=0 names=0
    [[ ${keysAfter[i]:-} == "$name $key "* ]] || moved=1
    [[ " $files " != *" $changed "* ]] || names=1
    [[ $moved -eq $names ]] ||
      fail "the roots' keys: $changed changed, the key of $name: ${keysBefore[i]} -> ${keysAfter[i]:-}"
  done
fi

# --help and -h print the usage and pass; a step named twice runs once.
for flag in --help -h; do
  run "test.sh $flag" 0 scripts/test.sh "$flag"
  [[ $(<"$work/stdout") == "usage: scripts/test.sh [STEP...]; the steps are: default "*" bench; next,"* ]] ||
    fail "test.sh $flag: $(cat "$work/stdout")"
  [[ ! -s $log ]] || fail "test.sh $flag: went on: $(cat "$log")"
done
run "test.sh asan asan" 0 scripts/test.sh asan asan
mapfile -t named < <(presetLines asan)
expectLog "test.sh asan asan" "id -u" "${named[@]}"
[[ $(tail -n 1 "$work/stdout") == "scripts/test.sh: passed: 1 step, in N s, "*" of processor time" ]] ||
  fail "test.sh asan asan: the verdict: $(tail -n 1 "$work/stdout")"

# A relative cache is the caller's folder's, not the tree's that test.sh changes into.
mkdir -p "$work/caller"
: >"$log.all.cache"
status=0
(cd "$work/caller" && env -i PATH="$bin" TMPDIR="$work/tmp" STUB_LOG="$log.all" \
  TANDRIL_ARCH_CACHE=relcache "$tree/scripts/test.sh" i386) >/dev/null 2>&1 || status=$?
[[ $status -eq 0 && $(<"$log.all.cache") == "$work/caller/relcache" ]] ||
  fail "test.sh, a relative cache: status $status, the step's cache: $(cat "$log.all.cache")"


# The steps named, in the order given.
run "test.sh asan default" 0 scripts/test.sh asan default
mapfile -t named < <(presetLines asan default)
expectLog "test.sh asan default" "id -u" "${named[@]}"

# A failing step fails the run, but only after the steps after it have run; a skipped one is
# said to be skipped, with its last line, and passes, its making that exits 77 too (as on a
# trixie host) no failed making. The whole output, as a user sees it.
FAIL="ctest --preset default *" SKIP="test-arch.sh*trixie" run "test.sh, one failing, one skipped" 1 \
  scripts/test.sh default trixie bench
expectOutput "test.sh, one failing, one skipped" <<'EOF'
== [1/3] default
71% tests passed, 2 tests failed out of 7
== [1/3] default failed in N s
== [2/3] trixie
test-arch.sh: this step is the host's own; skipped
== [2/3] trixie skipped in N s
== [3/3] bench
== [3/3] bench passed in N s
== Summary
step        result   tests               time          cpu
default     failed   2 of 7 failed       N s           N s           build/steps/default.log
trixie      skipped  -                   N s           N s           test-arch.sh: this step is the host's own; skipped
bench       passed   -                   N s           N s
scripts/test.sh: FAILED: 1 of 3 steps (default), in N s, N s of processor time; their logs are in build/steps/
EOF
SKIP="test-arch.sh trixie" run "test.sh, one skipped" 0 scripts/test.sh trixie bench
[[ $(tail -n 1 "$work/stdout") == "scripts/test.sh: passed: 2 steps, 1 of them skipped (trixie), in N s, N s of processor time" ]] ||
  fail "test.sh, one skipped: $(tail -n 1 "$work/stdout")"

# Whichever command fails, the commands of its step after it are not run, every other step is,
# and the run fails, through test.sh and through CI.
stepCount=$((${#rootSteps[@]} + 7))
mapfile -t failings < <(printf '%s\n' "${everyStep[@]}" && printf 'test-arch.sh %s\n' "${rootSteps[@]}")
for i in "${!failings[@]}"; do
  failing=${failings[i]}
  expected=("id -u")
  for j in "${!everyStep[@]}"; do
    # A preset's commands name it after --preset: the later ones of the failing one's.
    preset=${failing##* --preset } preset=${preset%% *}
    if [[ $j -gt $i && $failing == *" --preset "* && ${everyStep[j]} == *" --preset $preset"* ]]; then
      continue
    fi
    expected+=("${everyStep[j]}")
  done
  for command in scripts/test.sh .ci/run; do
    FAIL=$failing run "$command, $failing failing" 1 "$command"
    expectLog "$command, $failing failing" "${expected[@]}"
    expectRoots "$command, $failing failing" "${rootSteps[@]}"
    grep -q "^scripts/test.sh: FAILED: 1 of $stepCount steps " "$work/stdout" ||
      fail "$command, $failing failing: the verdict: $(tail -n 1 "$work/stdout")"
  done
done

# The bounds of what is waited for below, generous for a machine under load: a run's reaching the
# stage where it is stopped; its end once stopped, and that of all it started (an end that
# comes at all: a hang is what these catch).
reachBound=300 endBound=120 goneBound=120
# waitUntil SECONDS COMMAND...: whether COMMAND passes within SECONDS, however loaded the machine.
waitUntil() {
  local bound=$((SECONDS + $1))
  until "${@:2}"; do
    [[ $SECONDS -lt $bound ]] || return 1
    sleep 0.1
  done
}
# The number of the stubs' sleeps begun is at least $1.
sleepsBegun() { [[ -e $log.all.pids && $(wc -l <"$log.all.pids") -ge $1 ]]; }
# The run has ended.
ended() { ! kill -0 "$runner" 2>/dev/null; }
# The processes of the run: those that work in the copy (find fails on those that end meanwhile).
left() { find /proc/[0-9]*/cwd -maxdepth 0 -lname "$tree" 2>/dev/null | cut -d / -f 3 || true; }
noneLeft() { [[ -z $(left) ]]; }
# startRun HANG [STEP...]: starts the whole run (or the steps named) as a terminal would, in a
# process group of its own with SIGINT's default action (a command put in the background here
# starts with it ignored, and its shell cannot trap it), with the commands that match HANG
# hanging; runner is its PID.
startRun() {
  : >"$log.all"
  rm -f "$log.all.pids" "$log.all".*.lock
  (cd "$tree" && exec env -i --default-signal=INT PATH="$bin" TMPDIR="$work/tmp" STUB_LOG="$log.all" \
    HANG="$1" SLOW_PREPARE="${SLOW_PREPARE:-}" FAIL_LATE="${FAIL_LATE:-}" setsid scripts/test.sh \
    "${@:2}" >"$work/stdout" 2>&1) &
  runner=$!
}
# stopRun NAME STATUS: the run ends with STATUS, nothing of it left, its temporary folder gone.
stopRun() {
  local status=0
  if ! waitUntil "$endBound" ended; then
    fail "$1: still running after $endBound s: $(cat "$work/stdout")"
    kill -KILL "$runner"
  fi
  wait "$runner" 2>/dev/null || status=$?
  [[ $status -eq $2 ]] || fail "$1: status $status: $(cat "$work/stdout")"
  if ! waitUntil "$goneBound" noneLeft; then
    fail "$1: left running: $(left | xargs -r ps -o pid,ppid,pgid,args -p)"
    left | xargs -r kill -KILL
  fi
  [[ -z $(ls -A "$work/tmp") ]] || fail "$1: left in TMPDIR: $(ls -A "$work/tmp")"
  rm -rf "${work:?}/tmp/"*
}

# An interrupt (Ctrl-C, to the run's process group) ends the run at once, with the roots'
# makings beside it: no later step, no table, status 130, nothing left.
SLOW_PREPARE=1 startRun "cmake --build --preset clang *"
# The clang build hangs, and every making sleeps.
waitUntil "$reachBound" sleepsBegun $((${#rootSteps[@]} + 1)) || fail "test.sh, interrupted: never began: $(cat "$log.all")"
kill -INT -- "-$runner"
stopRun "test.sh, interrupted" 130
if grep -q '^ctest --preset clang\|^cmake --preset asan' "$log.all" ||
  grep -q '^== Summary' "$work/stdout"; then
  fail "test.sh, interrupted: went on: $(cat "$log.all" "$work/stdout")"
fi

# So does a SIGKILL or SIGTERM of the run's own process, not its group (which the steps on this
# machine, each in a session of its own, are not in), during a step here, with a root step and a
# making beside it: nothing of them is left, and the root step's lock is free; SIGTERM ends the
# run with status 143.
for signal in KILL TERM; do
  startRun "@(cmake --build --preset clang *|test-arch.sh i386|test-arch.sh --prepare s390x)"
  waitUntil "$reachBound" sleepsBegun 3 || fail "test.sh, SIG$signal: never began: $(cat "$log.all")"
  kill "-$signal" "$runner"
  stopRun "test.sh, SIG$signal" $((128 + $(kill -l "$signal")))
  flock -n "$log.all.i386.lock" true || fail "test.sh, SIG$signal: the root step's lock is held"
done

# A making's end is read as it comes, while two root steps run (the shell forgets the status of
# a child once another child gets its PID): the i386 and trixie steps hang, and s390x's making
# fails once both have begun, which the run says while they still run.
FAIL_LATE="test-arch.sh --prepare s390x" startRun "test-arch.sh @(i386|trixie)" i386 trixie s390x
waitUntil "$reachBound" grep -q "^scripts/test.sh: making the s390x root beside the steps failed: " "$work/stdout" ||
  fail "test.sh, a making that ends while two root steps run: not read: $(cat "$work/stdout")"
kill -TERM "$runner"
stopRun "test.sh, a making that ends while two root steps run" 143

# In a root, each label that the kind leaves out must still name a test, or the run stops before
# its tests, naming the label.
for unlabelled in "" scripts; do
  : >"$log.all"
  status=0
  env -i PATH="$bin" STUB_LOG="$log.all" UNLABELLED="ctest --preset default -N -L ^$unlabelled\$" \
    "$tree/scripts/roots/in/ctest.sh" 1 trial lint,scripts "" default >"$work/stdout" 2>/dev/null ||
    status=$?
  if [[ -z $unlabelled ]]; then
    [[ $status -eq 0 && $(tail -n 1 "$log.all") == 'ctest --preset default -j 1 -LE ^(lint|scripts)$' ]] ||
      fail "ctest.sh, every label named: status $status: $(cat "$log.all" "$work/stdout")"
  elif [[ $status -ne 1 || $(tail -n 1 "$work/stdout") != "test-arch.sh (trial): no test has the label scripts that the kind leaves out; mend the list" ]] ||
    grep -q -- ' -j ' <(grep '^ctest ' "$log.all"); then
    fail "ctest.sh, the label scripts naming no test: status $status: $(cat "$log.all" "$work/stdout")"
  fi
done

# The roots' demo stage passes only on the demo's output (a platform listed, then the kernel's),
# whatever the demo's status, and says what the demo printed instead; a demo that fails fails it
# with its status.
listing=$'\nPlatform 0: Portable Computing Language [Version: OpenCL 3.0 PoCL 3.1]\n - Device 0: pthread (Vendor ID: 5045)\n\nSelected: Platform 0, Device 0\n\nInput:  AAAAAAAAAA'
cat >"$work/demo" <<'EOF'
#!/bin/bash
printf '%b' "$1"
exit "$DEMO_STATUS"
EOF
chmod +x "$work/demo"
while IFS='|' read -r name demoStatus printed expected; do
  status=0
  env -i PATH="$bin" DEMO_STATUS="$demoStatus" "$tree/scripts/roots/in/demo.sh" trial "$work/demo" "${printed//LISTING/$listing}" \
    >"$work/stdout" 2>&1 || status=$?
  [[ $status -eq ${expected%% *} && $(tail -n 1 "$work/stdout") == "${expected#* }" ]] ||
    fail "in/demo.sh, $name: status $status: $(cat "$work/stdout")"
done <<'EOF'
the kernel's output|0|LISTING\nOutput: ABCDEABCDE\n|0 Output: ABCDEABCDE
a wrong output|0|LISTING\nOutput: ABCDEABCDF\n|1 test-arch.sh (trial): the demo's output ends 'Output: ABCDEABCDF', not 'Output: ABCDEABCDE'
no platform (its message has no newline)|0|clGetPlatformIDs: Error code: -1001|1 test-arch.sh (trial): the demo listed no platform; it printed: clGetPlatformIDs: Error code: -1001
no output at all|0||1 test-arch.sh (trial): the demo listed no platform; it printed: nothing
the demo failing|3|LISTING\n|3 Input:  AAAAAAAAAA
EOF

# A root's stage names a full disk only where a tool said so of its own writes, or where no space
# is left where it built: not where a failing test's expected text, in its output and ctest's
# log, holds the words (122 tests failing on -1001 once did). stat is stubbed for the free space.
stageRoot=$work/stage-root
mkdir -p "$stageRoot/src/tandril/build/test/Testing/Temporary" "$work/stage-bin"
printf '%s\n' '    Which is: "tandril-demo: cannot write standard output: No space left on device\n"' \
  >"$stageRoot/src/tandril/build/test/Testing/Temporary/LastTest.log"
cat >"$work/stage-bin/stat" <<'EOF'
#!/bin/bash
echo "$FREE"
EOF
chmod +x "$work/stage-bin/stat"
while IFS='|' read -r name free printed expected; do
  status=0
  # shellcheck disable=SC2016 # the inner shell's own variables
  env -i PATH="$work/stage-bin:$bin" FREE="$free" bash -c 'source "$1/scripts/roots/lib/step.sh" &&
    kind=trial presets=(default) && stage "$2" presets bash -c "printf \"%b\\n\" \"\$1\"; exit 8" - "$3"' \
    - "$tree" "$stageRoot" "$printed" >"$work/stdout" 2>&1 || status=$?
  [[ $status -eq 8 && $(tail -n 1 "$work/stdout") == "$expected" ]] ||
    fail "stage, $name: status $status: $(cat "$work/stdout")"
done <<'EOF'
tests failing, the words in their output and ctest's log|1000|default preset built in 9 s\n    Which is: "tandril-demo: cannot write standard output: No space left on device"\n122 tests failed|122 tests failed
a link's write failing|1000|/usr/bin/ld: final link failed: No space left on device|test-arch.sh (trial): the default preset's build failed: No space left on device (/usr/bin/ld: final link failed: No space left on device)
tests failing, no space left|0|default preset built in 9 s\n1 tests failed|test-arch.sh (trial): the default preset's tests failed: No space left on device (none is left where the tree is built, /src/tandril/build)
EOF

# A making that fails for want of the demo's platform ends with one line in the kind's terms:
# the release, what it lacks, the kind's variables that mend it; another failure adds none.
printf '%s\n' "E: dpkg was interrupted" "Debian has no pocl-opencl-icd for mips64el, and no OpenCL platform is registered in /etc/OpenCL/vendors: install one (scripts/test-arch.sh s390x builds PoCL from Debian's pocl-source), then run this command again." \
  >"$work/unmakable.log"
printf '%s\n' "E: Unable to locate package pocl-opencl-icd" >"$work/other.log"
for making in unmakable other; do
  # shellcheck disable=SC2016 # the inner shell's own variables
  said=$(cd "$tree" && env -i PATH="$bin" bash -c 'source "$1/scripts/roots/lib/cache.sh" && read_kind mips64el &&
    unmakable "$2"' - "$tree" "$work/$making.log" 2>&1) || fail "unmakable, $making: status $?: $said"
  expected=
  [[ $making == other ]] ||
    expected="test-arch.sh (mips64el): the kind mips64el cannot be made: Debian bookworm has no pocl-opencl-icd for mips64el; in scripts/roots/mips64el.sh, make_steps=(native pocl deps) with llvm, pocl_cpu and pocl_build_packages builds PoCL from pocl-source, as s390x's does"
  [[ $said == "$expected" ]] || fail "unmakable, $making: $said"
done

# The times from an hour up, whose lines the runs above write as N: test.sh's own function.
# shellcheck source=../../scripts/run/summary.sh
source "$source/scripts/run/summary.sh"
while read -r seconds expected; do
  [[ $(duration "$seconds") == "$expected" ]] || fail "test.sh, a time of $seconds s: $(duration "$seconds")"
done <<'EOF'
59 59 s
60 1 min 0 s
3599 59 min 59 s
3600 1 h 0 min
3725 1 h 2 min
7260 2 h 1 min
EOF

# A user who is not root, with steps that need root among them, is stopped before the first
# step (and before the install) with one line that names them and the command for the others;
# with none of them, the run goes on.
STUB_UID=1000 run "test.sh, not root" 2 scripts/test.sh
expectLog "test.sh, not root" "id -u"
[[ $(<"$work/stderr") == "scripts/test.sh: the steps interrupts ${rootSteps[*]} need root: run this command as root, or the others alone: scripts/test.sh default clang asan tsan windows bench" ]] ||
  fail "test.sh, not root: $(cat "$work/stderr")"
STUB_UID=1000 run "test.sh arm64, not root" 2 scripts/test.sh arm64
[[ $(<"$work/stderr") == "scripts/test.sh: the step arm64 needs root: run this command as root" ]] ||
  fail "test.sh arm64, not root: $(cat "$work/stderr")"
STUB_UID=1000 run "test.sh default bench, not root" 0 scripts/test.sh default bench
mapfile -t named < <(presetLines default && echo "bench.sh --quick")
expectLog "test.sh default bench, not root" "id -u" "${named[@]}"
# The install asks only for the packages of the steps named: no Wine for these.
if ! grep -q '^dpkg-query .*lintian' "$log.all" || grep -q '^dpkg-query .*wine64' "$log.all"; then
  fail "test.sh default bench: the packages looked for: $(grep '^dpkg-query ' "$log.all")"
fi

# A tree, or a build/ in it, that the user cannot write is named in one line before anything is
# done. Root can write anything: as root, the case runs as nobody, in a copy of the copy owned by
# root.
unwritable=$(mktemp -d)
chmod 755 "$unwritable"
cp -r "$tree" "$bin" "$unwritable/"
rm -rf "$unwritable/tree/build"
mkdir "$unwritable/tree/build"
as=()
if [[ $(id -u) -eq 0 ]]; then
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  touch "$unwritable/log"
  chmod 666 "$unwritable/log"
fi
for path in . build; do
  if [[ ${#as[@]} -eq 0 ]]; then
    chmod -R u+w "$unwritable/tree"
    chmod a-w "$unwritable/tree/$path"
  elif [[ $path == build ]]; then
    chmod 777 "$unwritable/tree"
  fi
  : >"$unwritable/log"
  status=0
  (cd "$unwritable/tree" && "${as[@]}" env -i PATH="$unwritable/bin" STUB_LOG="$unwritable/log"     STUB_UID=65534 scripts/test.sh default) >"$work/stdout" 2>"$work/stderr" || status=$?
  denied=$(realpath -m "$unwritable/tree/$path")
  [[ $status -eq 2 && $(<"$work/stderr") == "scripts/test.sh: this user (uid 65534) cannot write $denied: run this command as the tree's owner, or in a copy of it that is yours" ]] ||
    fail "test.sh, $denied unwritable: status $status: $(cat "$work/stderr")"
  if grep -q -v '^id \|^dpkg ' "$unwritable/log"; then
    fail "test.sh, $denied unwritable: went on: $(cat "$unwritable/log")"
  fi
done
chmod -R u+w "$unwritable"
rm -rf "$unwritable"

# In a chroot whose / is no mount point, the root steps are named before anything is done.
FAIL="unshare *" run "test.sh, no private mount namespace" 2 scripts/test.sh default arm64
expectLog "test.sh, no private mount namespace" "id -u"
[[ $(<"$work/stderr") == "scripts/test.sh: the step arm64 needs a private mount namespace, which a chroot has only with its root bind-mounted on itself (docs/tests.md shows how), or the others alone: scripts/test.sh default" ]] ||
  fail "test.sh, no private mount namespace: $(cat "$work/stderr")"
FAIL="unshare *" run "test.sh default, no private mount namespace" 0 scripts/test.sh default
mapfile -t named < <(presetLines default)
expectLog "test.sh default, no private mount namespace" "id -u" "${named[@]}"

# The install: nothing to do when all is there; what is missing is installed first of all, as
# root or through sudo; a failure of it ends the run at once; without root or sudo, one line
# names the command to run.
mapfile -t installLines < <(
  echo "apt-get update -qq"
  echo "apt-get install -y -qq --no-install-recommends g++ cmake make ocl-icd-opencl-dev" \
    "opencl-headers pocl-opencl-icd"
)
MISSING=1 run "install-deps.sh, all missing" 0 scripts/install-deps.sh
expectLog "install-deps.sh, all missing" "id -u" "${installLines[@]}"
MISSING=1 STUB_UID=1000 run "install-deps.sh through sudo" 0 scripts/install-deps.sh
expectLog "install-deps.sh through sudo" "id -u" "sudo -n true" \
  "sudo -n ${installLines[0]}" "${installLines[0]}" "sudo -n ${installLines[1]}" "${installLines[1]}"
for i in "${!installLines[@]}"; do
  MISSING=1 FAIL=${installLines[$i]} run "install-deps.sh, ${installLines[$i]} failing" 1 \
    scripts/install-deps.sh
  expectLog "install-deps.sh, ${installLines[$i]} failing" "id -u" "${installLines[@]:0:i+1}"
done
# A package look-up that fails is no package "not in Debian": nothing is installed, and the
# script fails.
MISSING=1 FAIL="apt-cache policy *" run "install-deps.sh, apt-cache failing" 1 scripts/install-deps.sh
if grep -q '^apt-get install ' "$log"; then
  fail "install-deps.sh, apt-cache failing: went on to install: $(cat "$log")"
fi
MISSING=1 FAIL="apt-get install *" run "test.sh, the install failing" 1 scripts/test.sh
if [[ $(tail -n 1 "$log") != "apt-get install "* ]] || grep -q -v '^id \|^apt-get ' "$log"; then
  fail "test.sh, the install failing: went on after it: $(cat "$log")"
fi

# Without root rights that it can use (no sudo, or one that needs a password), one line names
# the command to run as root, and nothing is installed.
for case in "a sudo that needs a password" "no sudo"; do
  [[ $case == "no sudo" ]] && rm -f "$bin/sudo"
  SUDO_PASSWORD=1 MISSING=1 STUB_UID=1000 run "install-deps.sh, $case" 1 scripts/install-deps.sh
  if grep -q '^apt-get ' "$log"; then
    fail "install-deps.sh, $case: went on to apt-get: $(cat "$log")"
  fi
  if [[ $(wc -l <"$work/stderr") -ne 1 ]] ||
    ! grep -q '^Missing Debian packages; as root run "apt-get update && apt-get install g++ ' \
      "$work/stderr"; then
    fail "install-deps.sh, $case: $(cat "$work/stderr")"
  fi
done

# A flag in the wrong place, an unknown one, or a wrong count gets the usage line, which lists
# every kind's file, and status 2, before anything else is done.
kindsUsage=$(printf '%s\n' "$source"/scripts/roots/*.sh | sed 's|.*/||; s/\.sh$//' | paste -s -d '|')
for args in "arm64 --prepare" "--bogus arm64" "" "arm64 s390x" "mips" "--prepare"; do
  status=0
  # shellcheck disable=SC2086 # split on purpose: the case is its words
  env -i PATH="$bin" "$source/scripts/test-arch.sh" $args >"$work/stdout" 2>"$work/stderr" ||
    status=$?
  [[ $status -eq 2 && $(<"$work/stderr") == "usage: scripts/test-arch.sh [--prepare] $kindsUsage" ]] ||
    fail "test-arch.sh $args: status $status; stderr: $(cat "$work/stderr")"
done

[[ $failures -eq 0 ]] && echo "all script checks passed"
[[ $failures -eq 0 ]]
