#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static checks of the project's sources; any finding fails.
#   format      clang-format --dry-run --Werror on every C/C++ source and header of the source
#               folders, and the OpenCL C kernels
#   tidy        clang-tidy (.clang-tidy) on every source of the project in compile_commands.json,
#               the GoogleTest files without the analyzer (tidyArguments), after
#               tests/checks/tidy_config.sh has found .clang-tidy sound; names, without failing,
#               the installed version's checks that .clang-tidy leaves out
#   cppcheck    cppcheck on the same compilation database (tests/checks/cppcheck.supp)
# and the mode shellcheck runs shellcheck on every shell script of the tree (found by extension
# or by first line).
# Debian 12's tools (clang-format and clang-tidy 14, cppcheck 2.10) and Debian 13's (19, 2.17)
# both pass the same sources.
# Usage: scripts/lint.sh [format|tidy|cppcheck|shellcheck|all] [BUILD_DIR]
# BUILD_DIR holds compile_commands.json (default build/test, which `cmake --preset default` writes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
what=${1:-all}
build=$(realpath -m "${2:-build/test}")
jobs=$(nproc)

# The C, C++ and OpenCL C files of the source folders, NUL-separated. Found in the tree itself,
# so the check runs the same on a checkout, an export without .git and a machine without git.
sourceFolders=(driver doctor wrapper kernels tests bench)
projectSources() {
  find "${sourceFolders[@]}" -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
    -o -name '*.cxx' -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.hxx' \
    -o -name '*.cl' \) -print0
}

database="$build/compile_commands.json"
requireDatabase() {
  if [[ ! -f "$database" ]]; then
    echo "lint: $database is missing; configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" \
      "(the presets do)" >&2
    return 1
  fi
}

# The project's translation units in the database: under the checkout, not generated in the build.
projectUnits() {
  sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database" | sort -u |
    while IFS= read -r file; do
      if [[ "$file" == "$root/"* && "$file" != "$build/"* ]]; then printf '%s\0' "$file"; fi
    done
}

checkFormat() {
  echo "== clang-format"
  projectSources | xargs -0 -r clang-format --dry-run --Werror
}

# The checks .clang-tidy names, on or off, one a line.
namedChecks() {
  sed -n '/^Checks: >/,/^[^ ]/s/^ *-\{0,1\}\([a-z][^,]*\),\{0,1\}$/\1/p' .clang-tidy
}

# .clang-tidy names every check it runs, so a newer clang-tidy's new checks stay off until they
# are named; those of the installed version, in the families .clang-tidy draws from, are said here.
reportUnnamedChecks() {
  local named families unnamed
  named=$(namedChecks)
  # shellcheck disable=SC2001 # a backreference, which ${var//} cannot write
  families=$(sed 's/^\(clang-analyzer\|[a-z]*\)-.*/\1-*/' <<<"$named" | sort -u | paste -sd, -)
  unnamed=$(clang-tidy --list-checks --checks="-*,$families" | sed -n 's/^ \{4\}//p' |
    grep -v -x -F -f <(printf '%s\n' "$named") || true)
  if [[ -n "$unnamed" ]]; then
    echo "lint: checks of this clang-tidy that .clang-tidy does not name, so left off:" \
      "${unnamed//$'\n'/ }"
  fi
}

checkTidy() {
  echo "== clang-tidy"
  requireDatabase || return 1
  tests/checks/tidy_config.sh || return 1
  reportUnnamedChecks
  local units
  units=$(projectUnits | tr '\0' '\n')
  if [[ -z "$units" ]]; then
    echo "lint: no project sources in $database" >&2
    return 1
  fi
  # Headers count when they belong to the checkout; the build tree's and the system's do not.
  # The count of warnings in system headers, which clang-tidy leaves out, is left out here too.
  tidyArguments <<<"$units" | xargs -0 -r -n 2 -P "$jobs" clang-tidy --quiet -p "$build" \
    --header-filter="^$root/(wrapper|driver|doctor|tests|bench)/" 2>&1 |
    { grep -v -E '^[0-9]+ warnings? generated\.$' || true; }
}

# For each unit on standard input (one a line), the checks option and the unit, NUL-separated.
# A GoogleTest file (one that includes gtest.h: tests/testplatform/ holds the test platform's
# own code beside them) is checked without the analyzer, half of clang-tidy's time there: in a
# test body it stops at GoogleTest's failure reports (a null dereference after ADD_FAILURE()
# goes unseen with it as without it), and the code under test keeps it in its own units. What
# it alone would find in a test file's own helpers is the price.
tidyArguments() {
  local unit
  while IFS= read -r unit; do
    if grep -q -E '^#include <gtest/gtest\.h>' "$unit"; then
      printf '%s\0%s\0' '--checks=-clang-analyzer-*' "$unit"
    else
      printf '%s\0%s\0' --checks= "$unit"
    fi
  done
}

checkCppcheck() {
  echo "== cppcheck"
  requireDatabase || return 1
  # cppcheck 2.11 and later cut the analysis of branches short unless told otherwise; 2.10
  # always follows them all.
  local depth=()
  if cppcheck --help | grep -e "--check-level" >/dev/null; then
    depth=(--check-level=exhaustive)
  fi
  cppcheck --project="$database" -i "$build" --std=c++17 --library=googletest --library=posix \
    --enable=warning,style,performance,portability --inline-suppr "${depth[@]}" \
    --suppressions-list="$root/tests/checks/cppcheck.supp" \
    --error-exitcode=1 --quiet -j "$jobs"
}

# The shell scripts of the tree, NUL-separated: by extension, by a first line that runs a shell
# (as .ci/run's does), and, for a file only sourced, by a "shellcheck shell=" line among its
# first five. Build trees, wherever they are, and .git are left out.
shellScripts() {
  local file start
  local shebang='^#! *(/usr)?/bin/(env +)?(ba|da)?sh( |$)' directive='^# *shellcheck +shell='
  find . \( -name .git -o -path ./build -o -path './build-*' -o \
    \( -type d -exec test -e '{}/CMakeCache.txt' \; \) \) -prune -o -type f -print |
    sort | while IFS= read -r file; do
      start=$(head -c 1000 "$file" | head -n 5 | tr -d '\0')
      if [[ $file == *.sh || $file == *.bash || ${start%%$'\n'*} =~ $shebang ]] ||
        grep -q -E "$directive" <<<"$start"; then
        printf '%s\0' "${file#./}"
      fi
    done
}

checkShellcheck() {
  echo "== shellcheck"
  local scripts
  scripts=$(shellScripts | tr '\0' '\n')
  if [[ -z "$scripts" ]]; then
    echo "lint: no shell scripts found" >&2
    return 1
  fi
  echo "$(wc -l <<<"$scripts") scripts"
  local status=0 unjustified
  # Sourced files are followed from the folder of the script that sources them.
  tr '\n' '\0' <<<"$scripts" | xargs -0 shellcheck --external-sources --source-path=SCRIPTDIR ||
    status=1
  # Each warning switched off says why, on its line, also after another directive
  # ("shellcheck shell=bash disable=...").
  unjustified=$(tr '\n' '\0' <<<"$scripts" |
    xargs -0 grep -n -E '#[[:space:]]*shellcheck([[:space:]]+[^#[:space:]]+)*[[:space:]]+disable=[^#]*$' ||
    true)
  if [[ -n $unjustified ]]; then
    echo "lint: a shellcheck warning switched off without its reason after a #:" >&2
    echo "$unjustified" >&2
    status=1
  fi
  return $status
}

case "$what" in
format) checkFormat ;;
tidy) checkTidy ;;
cppcheck) checkCppcheck ;;
shellcheck) checkShellcheck ;;
all)
  status=0
  checkFormat || status=1
  checkTidy || status=1
  checkCppcheck || status=1
  checkShellcheck || status=1
  exit $status
  ;;
*)
  echo "usage: scripts/lint.sh [format|tidy|cppcheck|shellcheck|all] [BUILD_DIR]" >&2
  exit 2
  ;;
esac
