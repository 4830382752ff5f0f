#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every test of a build is named for its folder (its first word is one of FOLDER...) and carries
# that word as a label and no other folder's, so that `ctest -L WORD` runs exactly that folder's
# tests; and no GoogleTest suite name stands in two test programs.
# Usage: names.sh CTEST BUILD_DIR FOLDER...
set -euo pipefail
ctest=$1 build=$2
shift 2
folders=" $* "

# One "name labels program suite" line per test, labels joined by commas ("-" for none, and for
# the suite of a test that is not a GoogleTest one), read from ctest's verbose listing: the
# command, then the labels, then the name.
# Listed from copies of the build's CTestTestfile.cmake files: ctest run in the build itself would
# write its Testing/Temporary/LastTest.log over that of the run this test is part of, whose
# skipped tests' reasons the steps print from it.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
(cd "$build" && find . -name CTestTestfile.cmake -exec cp --parents {} "$tree" \;)
listing=$(cd "$tree" && "$ctest" -N -V | awk '
  /^[0-9]+: Test command: / {
    program = $4; suite = "-"; labels = "-"
    if (match($0, /"--gtest_filter=[^".]*/)) suite = substr($0, RSTART + 16, RLENGTH - 16)
  }
  /^Labels: / { labels = $2; for (i = 3; i <= NF; ++i) labels = labels "," $i }
  /^ *Test +#[0-9]+: / { print $3, labels, program, suite }
')
if [[ -z $(awk '$4 != "-"' <<<"$listing") ]]; then
  echo "names.sh: no GoogleTest suite in ctest's listing of $build; has its format changed?" >&2
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
declare -A programOf
while read -r name labels program suite; do
  folder=${name%%.*}
  if [[ $folders != *" $folder "* ]]; then
    fail "$name: not named for a folder (${folders# })"
    continue
  fi
  IFS=, read -r -a own <<<"$labels"
  [[ " ${own[*]} " == *" $folder "* ]] || fail "$name: no label $folder (labels: $labels)"
  for label in "${own[@]}"; do
    if [[ $label != "$folder" && $folders == *" $label "* ]]; then
      fail "$name: the label of another folder, $label"
    fi
  done
  if [[ $suite != - ]]; then
    if [[ -n ${programOf[$suite]:-} && ${programOf[$suite]} != "$program" ]]; then
      fail "the suite $suite is in ${programOf[$suite]} and in $program"
    fi
    programOf[$suite]=$program
  fi
done <<<"$listing"
[[ $failures -eq 0 ]] && echo "$(wc -l <<<"$listing") tests, each named for its folder and labelled so"
[[ $failures -eq 0 ]]
