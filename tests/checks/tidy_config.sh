#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whether .clang-tidy still does its job, run by scripts/lint.sh tidy before the project's
# sources: every check that runs is one whose findings are errors (WarningsAsErrors), every check
# it names on that this clang-tidy knows does run, and each planted fault of tidy_planted.cpp is
# reported as an error by its check. Any of these failing fails lint.tidy.
# Usage: tests/checks/tidy_config.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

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

status=0
checkTidyConfig || status=1
checkPlanted || status=1
exit $status
