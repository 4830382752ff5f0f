#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static checks of the project's sources; any finding fails.
#   format      clang-format --dry-run --Werror on every C/C++ source and header of the source
#               folders, and the OpenCL C kernels
#   tidy        clang-tidy (.clang-tidy) on every source of the project in compile_commands.json;
#               first, that .clang-tidy still holds: its planted faults
#               (tests/checks/tidy_planted.cpp) are each reported as errors, and every check it
#               runs is one whose findings are errors; names, without failing, the installed
#               version's checks that .clang-tidy leaves out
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
sourceFolders=(driver wrapper kernels tests bench)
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

# Each "// planted: CHECK" line of the fixture stands above a fault that CHECK must report as an
# error on the next line. A check dropped from .clang-tidy, or WarningsAsErrors dropped, fails.
checkPlanted() {
  local fixture=tests/checks/tidy_planted.cpp findings expected line check missing=()
  findings=$(clang-tidy --quiet --config-file=.clang-tidy "$fixture" -- -std=c++17 2>&1 || true)
  expected=$(grep -n '// planted: ' "$fixture" | sed 's/^\([0-9]*\):.*planted: \(.*\)$/\1 \2/')
  while read -r line check; do
    if ! grep -q -F "$fixture:$((line + 1)):" <<<"$(grep -F -e "[$check,-warnings-as-errors]" \
      <<<"$findings" | grep ': error: ')"; then
      missing+=("$check")
    fi
  done <<<"$expected"
  if [[ ${#missing[@]} -gt 0 ]]; then
    echo "lint: .clang-tidy no longer reports the planted faults of $fixture as errors:" \
      "${missing[*]}; clang-tidy said:" >&2
    grep -v -E '^[0-9]+ warnings? generated\.$' <<<"$findings" >&2 || true
    return 1
  fi
}

# Whether the check $1 matches the clang-tidy glob list $2 (comma-separated, a leading "-"
# excludes, the last glob that matches decides).
inGlobList() {
  local check=$1 glob matched=1
  local -a globs
  IFS=, read -r -a globs <<<"$2"
  for glob in "${globs[@]}"; do
    glob=${glob// /}
    if [[ $glob == -* ]]; then
      # shellcheck disable=SC2053 # the glob is a pattern on purpose
      [[ $check == ${glob#-} ]] && matched=1
    elif [[ -n $glob ]]; then
      # shellcheck disable=SC2053 # the glob is a pattern on purpose
      [[ $check == $glob ]] && matched=0
    fi
  done
  return $matched
}

# Every check that runs is one whose findings fail; and every check .clang-tidy names on that
# this clang-tidy knows does run (a lost comma would silently join two names into none).
checkTidyConfig() {
  local enabled known errors check failures=()
  enabled=$(clang-tidy --config-file=.clang-tidy --list-checks | sed -n 's/^ \{4\}//p')
  known=$(clang-tidy --config-file=.clang-tidy --list-checks --checks='*' | sed -n 's/^ \{4\}//p')
  errors=$(clang-tidy --config-file=.clang-tidy --dump-config |
    sed -n "s/^WarningsAsErrors: *'\{0,1\}\([^']*\)'\{0,1\} *$/\1/p")
  while IFS= read -r check; do
    inGlobList "$check" "$errors" || failures+=("$check: a warning, not an error (WarningsAsErrors)")
  done <<<"$enabled"
  while IFS= read -r check; do
    if grep -q -x -F "$check" <<<"$known" && ! grep -q -x -F "$check" <<<"$enabled"; then
      failures+=("$check: named in .clang-tidy but not run")
    fi
  done < <(sed -n '/^Checks: >/,/^[^ ]/s/^ *\([a-z][^,]*\),\{0,1\}$/\1/p' .clang-tidy)
  if [[ ${#failures[@]} -gt 0 ]]; then
    printf 'lint: .clang-tidy: %s\n' "${failures[@]}" >&2
    return 1
  fi
}

checkTidy() {
  echo "== clang-tidy"
  requireDatabase || return 1
  checkTidyConfig || return 1
  checkPlanted || return 1
  reportUnnamedChecks
  local units
  units=$(projectUnits | tr '\0' '\n')
  if [[ -z "$units" ]]; then
    echo "lint: no project sources in $database" >&2
    return 1
  fi
  # Headers count when they belong to the checkout; the build tree's and the system's do not.
  # The count of warnings in system headers, which clang-tidy leaves out, is left out here too.
  tr '\n' '\0' <<<"$units" | xargs -0 -r -n 1 -P "$jobs" clang-tidy --quiet -p "$build" \
    --header-filter="^$root/(wrapper|driver|tests|bench)/" 2>&1 |
    { grep -v -E '^[0-9]+ warnings? generated\.$' || true; }
}

checkCppcheck() {
  echo "== cppcheck"
  requireDatabase || return 1
  # cppcheck 2.11 and later cut the analysis of branches short unless told otherwise; 2.10
  # always follows them all.
  local depth=()
  if cppcheck --help | grep -q -e '--check-level'; then
    depth=(--check-level=exhaustive)
  fi
  cppcheck --project="$database" -i "$build" --std=c++17 --library=googletest --library=posix \
    --enable=warning,style,performance,portability --inline-suppr "${depth[@]}" \
    --suppressions-list="$root/tests/checks/cppcheck.supp" \
    --error-exitcode=1 --quiet -j "$jobs"
}

# The shell scripts of the tree, NUL-separated: by extension, and by a first line that runs a
# shell (as .ci/run's does). Build trees, wherever they are, and .git are left out.
shellScripts() {
  local file first
  find . \( -name .git -o -path ./build -o -path './build-*' -o \
    \( -type d -exec test -e '{}/CMakeCache.txt' \; \) \) -prune -o -type f -print |
    sort | while IFS= read -r file; do
      first=$(head -c 200 "$file" | head -n 1 | tr -d '\0')
      if [[ $file == *.sh || $file == *.bash || $first =~ ^#!\ *(/usr)?/bin/(env\ +)?(ba|da)?sh( |$) ]]; then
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
  # Each warning switched off says why, on its line.
  unjustified=$(tr '\n' '\0' <<<"$scripts" |
    xargs -0 grep -n -E '#[[:space:]]*shellcheck[[:space:]]+disable=[^#]*$' || true)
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
