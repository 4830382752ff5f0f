#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The guards of the project's own rules, each run on planted faults it must reject, in trees made
# here; the output is compared byte for byte.
#   rules  scripts/lint.sh's choice of shell scripts (by extension, by a first line with or without
#          env, by a "shellcheck shell=" line) and its refusal of a warning switched off without a
#          reason, shellcheck stubbed; lint.sh tidy failing when tests/checks/tidy_config.sh
#          fails, clang-tidy stubbed; names.sh refusing a test with another folder's label, a
#          folder or label found only inside another word, a suite in two programs
#   tidy   tests/checks/tidy_config.sh on a .clang-tidy whose WarningsAsErrors leaves out a check
#          that runs and one whose planted fault is then only a warning, and whose list has lost
#          a comma between two checks (clang-tidy)
# Usage: tests/checks/guards.sh rules SOURCE_DIR CTEST | tidy SOURCE_DIR
set -euo pipefail
mode=$1 source=$(realpath "$2")
ctest=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Compares what a command gave ($2) with what it must give ($3), for the case $1.
same() {
  if [[ "$2" != "$3" ]]; then
    echo "FAIL: $1:" >&2
    diff <(printf '%s\n' "$3") <(printf '%s\n' "$2") >&2 || true
    failures=$((failures + 1))
  fi
}

# A stub command $1 in $work/bin that records its arguments, one a line, in $work/$1.args.
stub() {
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$work/$1.args" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}

# A file $2 of the tree $1 with the lines that follow.
plant() {
  mkdir -p "$(dirname "$1/$2")"
  printf '%s\n' "${@:3}" >"$1/$2"
}

# Linted: by extension, by a first line with or without env, by a directive on line 2 of a file
# only sourced. Not: another interpreter, another program whose name begins with a shell's, a
# text, the build trees.
lintShellScripts() {
  local tree=$work/shell out err status=0 off
  mkdir -p "$tree/scripts"
  cp "$source/scripts/lint.sh" "$tree/scripts/"
  # From a variable, so that this file's own lines switch nothing off.
  off="disable=SC2034"
  plant "$tree" .ci/run '#!/usr/bin/env bash' "# shellcheck $off # read by the caller" 'unused=1'
  plant "$tree" tools/plain '#!/bin/bash' '# no extension, no env' "# shellcheck $off" 'unused=1'
  plant "$tree" tools/posix '#! /bin/sh' 'true'
  plant "$tree" tools/usr '#!/usr/bin/bash' 'true'
  plant "$tree" lib/sourced '# SPDX-License-Identifier: MIT' "# shellcheck shell=bash $off" 'value=1'
  plant "$tree" lib/run.bash 'value=1'
  plant "$tree" lib/late.sh 'value=1'
  plant "$tree" tools/python '#!/usr/bin/env python3' 'print(1)'
  plant "$tree" tools/bashful '#!/bin/bashful' 'true'
  plant "$tree" notes.txt 'a text that says #!/bin/sh'
  plant "$tree" build/made.sh 'true'
  plant "$tree" out/CMakeCache.txt ''
  plant "$tree" out/made.sh 'true'
  stub shellcheck
  out=$(cd "$tree" && PATH="$work/bin:$PATH" scripts/lint.sh shellcheck 2>"$work/err") || status=$?
  err=$(<"$work/err")
  same "lint.sh shellcheck: status" "$status" 1
  same "lint.sh shellcheck: output" "$out" $'== shellcheck\n8 scripts'
  same "lint.sh shellcheck: a warning switched off without a reason" "$err" \
    "lint: a shellcheck warning switched off without its reason after a #:
lib/sourced:2:# shellcheck shell=bash $off
tools/plain:3:# shellcheck $off"
  same "lint.sh shellcheck: the scripts linted" "$(grep -v -e '^--' "$work/shellcheck.args" | sort)" \
    "$(printf '%s\n' .ci/run lib/late.sh lib/run.bash lib/sourced scripts/lint.sh tools/plain \
      tools/posix tools/usr | sort)"
}

# lint.sh tidy stops where tidy_config.sh fails, though clang-tidy would find nothing.
lintTidyStatus() {
  local tree=$work/tidy out err status=0
  mkdir -p "$tree/scripts" "$tree/build"
  cp "$source/scripts/lint.sh" "$tree/scripts/"
  cp "$source/.clang-tidy" "$tree/"
  plant "$tree" tests/checks/tidy_config.sh '#!/bin/sh' 'echo "tidy_config.sh: planted failure" >&2' \
    'exit 1'
  chmod +x "$tree/tests/checks/tidy_config.sh"
  plant "$tree" driver/main.cpp 'int main() { return 0; }'
  plant "$tree" build/compile_commands.json '[' '{' "  \"directory\": \"$tree/build\"," \
    "  \"command\": \"c++ -c $tree/driver/main.cpp\"," "  \"file\": \"$tree/driver/main.cpp\"" '}' ']'
  stub clang-tidy
  out=$(PATH="$work/bin:$PATH" "$tree/scripts/lint.sh" tidy "$tree/build" 2>"$work/err") ||
    status=$?
  err=$(<"$work/err")
  same "lint.sh tidy: status where tidy_config.sh fails" "$status" 1
  same "lint.sh tidy: output" "$out" "== clang-tidy"
  same "lint.sh tidy: errors" "$err" "tidy_config.sh: planted failure"
}

# names.sh on a build whose tests are named for the folders unit, plugin, check and lint, the
# suite Suite in two programs.
names() {
  local tree=$work/names out err status=0
  # unit.Suite.Case passes: "it" is in "unit" only as part of a word, as "plugins" holds "plugin".
  plant "$tree" CTestTestfile.cmake \
    'add_test([=[unit.Suite.Case]=] "/bin/true" "--gtest_filter=Suite.Case")' \
    'set_tests_properties([=[unit.Suite.Case]=] PROPERTIES LABELS "unit;it")' \
    'add_test([=[check.lintlabel]=] "/bin/true")' \
    'set_tests_properties([=[check.lintlabel]=] PROPERTIES LABELS "check;lint")' \
    'add_test([=[plugin.plural]=] "/bin/true")' \
    'set_tests_properties([=[plugin.plural]=] PROPERTIES LABELS "plugins")' \
    'add_test([=[uni.short]=] "/bin/true")' \
    'set_tests_properties([=[uni.short]=] PROPERTIES LABELS "unit")' \
    'add_test([=[unit.Suite.Other]=] "/bin/false" "--gtest_filter=Suite.Other")' \
    'set_tests_properties([=[unit.Suite.Other]=] PROPERTIES LABELS "unit")'
  out=$("$source/tests/checks/names.sh" "$ctest" "$tree" unit plugin check lint 2>"$work/err") ||
    status=$?
  err=$(<"$work/err")
  same "names.sh: status" "$status" 1
  same "names.sh: output" "$out" ""
  same "names.sh: failures" "$err" "FAIL: check.lintlabel: the label of another folder, lint
FAIL: plugin.plural: no label plugin (labels: plugins)
FAIL: uni.short: not named for a folder (unit plugin check lint )
FAIL: the suite Suite is in /bin/true and in /bin/false"
}

# tidy_config.sh on the project's .clang-tidy cut down to the planted faults' checks and three
# others, with WarningsAsErrors naming each that runs but two: the first other, which no planted
# fault stands for, and one whose planted fault is then only a warning; the comma between the
# last two is lost.
tidyConfig() {
  local tree=$work/config planted others unplanted joined last checks errors fixture message out status=0 expected=()
  mkdir -p "$tree/tests/checks"
  cp "$source/tests/checks/tidy_config.sh" "$source/tests/checks/tidy_planted.cpp" \
    "$tree/tests/checks/"
  planted=$(sed -n 's|^ *// planted: ||p' "$source/tests/checks/tidy_planted.cpp")
  others=$(clang-tidy --config-file="$source/.clang-tidy" --list-checks |
    sed -n 's/^ \{4\}//p' | grep -v -x -F -f <(printf '%s\n' "$planted") | sed -n 1,3p)
  # Two others follow, with the comma between them lost: neither runs.
  { read -r unplanted && read -r joined && read -r last; } <<<"$others"
  # The options stay: the naming check needs them to find its planted fault.
  awk -v checks="$planted"$'\n'"$unplanted" -v joined="$joined" -v last="$last" '
    /^Checks: >/ { print; print "  -*,"; n = split(checks, c, "\n")
                   for (i = 1; i <= n; ++i) print "  " c[i] ","
                   print "  " joined; print "  " last; skip = 1; next }
    skip && /^[^ ]/ { skip = 0 }
    skip { next }
    { print }' "$source/.clang-tidy" >"$tree/.clang-tidy"
  # What runs then (a static analyser's check brings those it depends on), as errors but two.
  checks=$(clang-tidy --config-file="$tree/.clang-tidy" --list-checks | sed -n 's/^ \{4\}//p')
  errors=$(grep -v -x -F -e modernize-use-nullptr -e "$unplanted" <<<"$checks" | paste -sd, -)
  sed -i "s/^WarningsAsErrors: .*/WarningsAsErrors: '$errors'/" "$tree/.clang-tidy"
  while IFS= read -r check; do
    if [[ $check == modernize-use-nullptr || $check == "$unplanted" ]]; then
      expected+=("lint: .clang-tidy: $check: a warning, not an error (WarningsAsErrors)")
    fi
  done <<<"$checks"
  expected+=("lint: .clang-tidy: $joined: named in .clang-tidy but not run"
    "lint: .clang-tidy: $last: named in .clang-tidy but not run")
  fixture=tests/checks/tidy_planted.cpp
  message="lint: .clang-tidy no longer reports the planted faults of $fixture as errors:"
  expected+=("$message modernize-use-nullptr; clang-tidy said:")
  out=$("$tree/tests/checks/tidy_config.sh" 2>&1) || status=$?
  same "tidy_config.sh: status" "$status" 1
  same "tidy_config.sh: failures" "$(grep '^lint: ' <<<"$out" || true)" \
    "$(printf '%s\n' "${expected[@]}")"
}

case "$mode" in
rules)
  lintShellScripts
  lintTidyStatus
  names
  ;;
tidy) tidyConfig ;;
*)
  echo "usage: tests/checks/guards.sh rules SOURCE_DIR CTEST | tidy SOURCE_DIR" >&2
  exit 2
  ;;
esac
[[ $failures -eq 0 ]] && echo "every planted fault rejected ($mode)"
[[ $failures -eq 0 ]]
