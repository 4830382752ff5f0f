#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual pages render without a warning, and the library's names every public name of the
# header: each class and free function in NAME, each public function and member in SYNOPSIS. A
# page with a warning that groff gives only when asked for all of them must warn, and a header
# with one more exported function (one whose name is only part of a word of the page, too) must
# fail that comparison, or they prove nothing. The doctor's page names every cause of its table
# in CAUSES, and a table with one planted row more must fail that comparison too.
# Usage: manpage.sh GROFF HEADER LIBRARY_PAGE PROGRAM_PAGE DOCTOR_PAGE CAUSES_SOURCE
set -euo pipefail
groff=$1 header=$2 page=$3 program=$4 doctor=$5 causes=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every warning: by default groff says nothing of an undefined macro, say.
render() { "$groff" -man -ww -z "$@"; }
render "$program" "$page" "$doctor"
failed=0
sed '$a .PLANTED' "$program" >"$work/planted.1"
warned=$(render "$work/planted.1" 2>&1 || true)
# (groff 1.23 calls it a macro, 1.24 a name.)
if [[ $warned != *"macro 'PLANTED' not defined"* && $warned != *"name 'PLANTED' not defined"* ]]; then
  echo "manpage.sh: a page with an undefined macro rendered without its warning: $warned"
  failed=1
fi

# "free NAME" for a function outside a class (namespace-qualified), "class NAME", "member NAME"
# for a public function or data member.
publicNames() {
  awk '
    /^class [A-Za-z_]+ *\{/ { cls = $2; access = "private"; print "class " cls; next }
    /^};/ { cls = ""; next }
    /^namespace [a-z_]+ \{/ { ns = $2 "::"; next }
    /^} \/\/ namespace/ { ns = ""; next }
    cls != "" && /^public:/ { access = "public"; next }
    cls != "" && /^(private|protected):/ { access = "private"; next }
    /TANDRIL_EXPORT/ {
      line = $0; sub(/\(.*/, "", line); n = split(line, word, /[ *&]+/)
      if (cls == "") print "free " ns word[n]; else if (access == "public") print "member " word[n]
      next
    }
    cls != "" && access == "public" && /^  [A-Za-z_][A-Za-z_0-9:]* +[A-Za-z_][A-Za-z_0-9]*(\[[0-9]+\])?;/ {
      line = $0; sub(/(\[[0-9]+\])?;.*/, "", line); n = split(line, word, / +/); print "member " word[n]
    }' "$1"
}
# The text of one section of the page, its font escapes and quotes left out.
section() {
  awk -v name="$2" '/^\.SH / { on = ($2 == name); next } on' "$1" |
    sed -E 's/\\f[BIRP]//g; s/\\-/-/g; s/"//g'
}
# Prints each name of HEADER that PAGE lacks; fails if there is one.
missing() {
  local header=$1 page=$2 kind name text status=0
  while read -r kind name; do
    case $kind in
    class | free) text=$(section "$page" NAME) ;;
    member) text=$(section "$page" SYNOPSIS) ;;
    esac
    if ! grep -q -w -F -- "$name" <<<"$text"; then
      echo "${page##*/} has no $kind $name of ${header##*/}"
      status=1
    fi
  done < <(publicNames "$header")
  return "$status"
}

# Prints each cause id of the table (rows start {"id", Scope::) that the page's CAUSES lacks.
missingCauses() {
  local table=$1 page=$2 id text status=0
  text=$(section "$page" CAUSES)
  while read -r id; do
    if ! grep -q -x -F -- ".B $id" <<<"$text"; then
      echo "${page##*/} has no cause $id"
      status=1
    fi
  done < <(sed -n -E 's/^ *\{"([a-z-]+)", Scope::.*/\1/p' "$table")
  return "$status"
}

missing "$header" "$page" || failed=1
missingCauses "$causes" "$doctor" || failed=1
sed 's/^  static const std::vector<Cause> table = {$/&\n      {"planted-cause", Scope::Driver, none, "", "", none},/' "$causes" >"$work/causes.cpp"
if missingCauses "$work/causes.cpp" "$doctor" >"$work/planted-cause.log"; then
  echo "manpage.sh: a table with planted-cause passed; the comparison sees nothing"
  failed=1
elif [[ $(cat "$work/planted-cause.log") != "${doctor##*/} has no cause planted-cause" ]]; then
  echo "manpage.sh: the planted table gave: $(cat "$work/planted-cause.log")"
  failed=1
fi
# waitFor is in the page only as part of waitForAll.
sed 's/^  TANDRIL_EXPORT void release();/&\n  TANDRIL_EXPORT void plantedCall();\n  TANDRIL_EXPORT void waitFor();/' \
  "$header" >"$work/tandril.h"
if missing "$work/tandril.h" "$page" >"$work/planted.log"; then
  echo "manpage.sh: a header with plantedCall and waitFor passed; the comparison sees nothing"
  failed=1
elif [[ $(cat "$work/planted.log") != "${page##*/} has no member plantedCall of tandril.h
${page##*/} has no member waitFor of tandril.h" ]]; then
  echo "manpage.sh: the planted header gave: $(cat "$work/planted.log")"
  failed=1
fi
exit "$failed"
