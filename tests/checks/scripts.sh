#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the real scripts/test.sh, scripts/install-deps.sh and .ci/run in a copy of the tree
# against stubbed commands (cmake, ctest, apt-get, dpkg-query, sudo, id and the test step
# scripts), which log what they are asked to do and fail when told to. Checks the order of a
# passing run, that every failing step ends the run with a failure at once, and that a failing
# install does too.
# Usage: scripts.sh SOURCE WORK
set -euo pipefail
source=$1 work=$(realpath -m "$2")

rm -rf "$work"
tree=$work/tree bin=$work/bin log=$work/log
mkdir -p "$tree/scripts" "$tree/tests/checks" "$tree/.ci" "$bin"
cp "$source/scripts/test.sh" "$source/scripts/install-deps.sh" "$tree/scripts/"
cp "$source/.ci/run" "$tree/.ci/"

# One stub for every command: it logs its name and arguments, fails when that line matches the
# pattern $FAIL,
# and plays its part: dpkg-query reports every package installed unless $MISSING is set, id
# reports the user $STUB_UID, sudo runs what it is given (and fails to, as a sudo that needs a
# password does with -n, when $SUDO_PASSWORD is set); a foreign root's making lasts a minute
# when $SLOW_PREPARE is set, its process named in $STUB_LOG.pids.
cat >"$bin/stub" <<'EOF'
#!/bin/bash
name=${0##*/}
line="$name $*"
echo "$line" >>"$STUB_LOG"
# shellcheck disable=SC2053
[[ "$line" == ${FAIL:-} ]] && exit 1
case "$name" in
dpkg-query) [[ -n "${MISSING:-}" ]] || echo "install ok installed" ;;
apt-cache) printf '%s:\n  Installed: (none)\n  Candidate: 1.0\n' "${!#}" ;;
dpkg) echo amd64 ;;
id) echo "${STUB_UID:-0}" ;;
sudo)
  [[ -n "${SUDO_PASSWORD:-}" ]] && echo "sudo: a password is required" >&2 && exit 1
  [[ $1 == -n ]] && shift
  exec "$@"
  ;;
test-arch.sh)
  if [[ $1 == --prepare && -n "${SLOW_PREPARE:-}" ]]; then
    sleep 60 &
    echo $! >>"$STUB_LOG.pids"
    wait
  fi
  ;;
esac
exit 0
EOF
chmod +x "$bin/stub"
for name in cmake ctest apt-get apt-cache dpkg dpkg-query id sudo; do
  ln -s stub "$bin/$name"
done
for name in test-arch.sh bench.sh; do
  ln -s "$bin/stub" "$tree/scripts/$name"
done
ln -s "$bin/stub" "$tree/tests/checks/interrupts.sh"
# Of the real commands, only what the scripts need besides the stubs, so that no host tool
# (a real sudo, say) takes a stub's place.
for name in bash env dirname grep mkdir nproc sed setsid sleep sort true uniq; do
  ln -s "$(type -P "$name")" "$bin/$name"
done
jobs=$(nproc)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run NAME EXPECTED_STATUS COMMAND...: runs COMMAND in the copy, with the stubs alone on PATH;
# the log of the run, dpkg-query's lines left out, is left in $log, and the foreign roots' making,
# which runs beside the steps in no fixed order, in $log.prepare.
run() {
  local name=$1 expected=$2 status=0
  shift 2
  : >"$log.all"
  (cd "$tree" && env -i PATH="$bin" STUB_LOG="$log.all" FAIL="${FAIL:-}" MISSING="${MISSING:-}" \
    STUB_UID="${STUB_UID:-0}" SUDO_PASSWORD="${SUDO_PASSWORD:-}" \
    SLOW_PREPARE="${SLOW_PREPARE:-}" "$@") >"$work/stdout" 2>"$work/stderr" || status=$?
  { grep -v '^dpkg-query \|^apt-cache \|^dpkg \|^test-arch.sh --prepare ' "$log.all" || true; } >"$log"
  { grep '^test-arch.sh --prepare ' "$log.all" || true; } | sort >"$log.prepare"
  if [[ $expected == 0 && $status != 0 ]] || [[ $expected != 0 && $status == 0 ]]; then
    fail "$name: exit status $status; stderr: $(cat "$work/stderr")"
  fi
}

expectLog() {
  diff -u <(printf '%s\n' "${@:2}") "$log" >"$work/diff" || fail "$1: $(cat "$work/diff")"
}

presetLines() {
  local preset
  for preset in "$@"; do
    echo "cmake --preset $preset"
    echo "cmake --build --preset $preset -j $jobs"
    echo "ctest --preset $preset -j $jobs"
  done
}
mapfile -t everyStep < <(
  presetLines default clang asan tsan windows
  echo "test-arch.sh trixie"
  echo "test-arch.sh arm64"
  echo "test-arch.sh s390x"
  echo "interrupts.sh arm64"
  echo "bench.sh --quick"
)

# A passing run runs every step, in order, and passes; so does CI, which runs the same.
run "test.sh" 0 scripts/test.sh
expectLog "test.sh" "${everyStep[@]}"
run ".ci/run" 0 .ci/run
expectLog ".ci/run" "${everyStep[@]}"
grep -q '^dpkg-query .*lintian' "$log.all" || fail "install-deps.sh --tests: lintian not among the packages"
diff -u <(printf 'test-arch.sh --prepare %s\n' arm64 s390x trixie) "$log.prepare" >"$work/diff" ||
  fail ".ci/run: the roots not made beside the steps: $(cat "$work/diff")"

# The steps named, in the order given.
run "test.sh asan default" 0 scripts/test.sh asan default
mapfile -t named < <(presetLines asan default)
expectLog "test.sh asan default" "${named[@]}"

# Any step that fails ends the run at once with a failure, through test.sh and through CI.
for i in "${!everyStep[@]}"; do
  for command in scripts/test.sh .ci/run; do
    FAIL=${everyStep[$i]} run "$command, ${everyStep[$i]} failing" 1 "$command"
    expectLog "$command, ${everyStep[$i]} failing" "${everyStep[@]:0:i+1}"
  done
done

# A run that fails leaves none of the roots' makings running beside it.
: >"$log.all.pids"
SLOW_PREPARE=1 FAIL="cmake --preset default" run "test.sh, failing beside slow makings" 1 scripts/test.sh
for pid in $(<"$log.all.pids"); do
  for _ in {1..50}; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "test.sh, failing beside slow makings: a making is still running ($pid)"
    kill "$pid"
  fi
done
[[ -s "$log.all.pids" ]] || fail "test.sh, failing beside slow makings: no making was started"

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
  [[ $(wc -l <"$work/stderr") -eq 1 ]] &&
    grep -q '^Missing Debian packages; as root run "apt-get update && apt-get install g++ ' \
      "$work/stderr" || fail "install-deps.sh, $case: $(cat "$work/stderr")"
done

# A flag in the wrong place, an unknown one, or a wrong count gets the usage line and status 2,
# before anything else is done.
for args in "arm64 --prepare" "--bogus arm64" "" "arm64 s390x" "mips" "--prepare"; do
  status=0
  # shellcheck disable=SC2086
  env -i PATH="$bin" "$source/scripts/test-arch.sh" $args >"$work/stdout" 2>"$work/stderr" ||
    status=$?
  [[ $status -eq 2 && $(<"$work/stderr") == "usage: scripts/test-arch.sh [--prepare] arm64|armhf|i386|s390x|trixie" ]] ||
    fail "test-arch.sh $args: status $status; stderr: $(cat "$work/stderr")"
done

[[ $failures -eq 0 ]] && echo "all script checks passed"
[[ $failures -eq 0 ]]
