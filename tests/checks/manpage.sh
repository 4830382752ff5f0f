#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual pages render without a warning, and the library's names every public name of the
# header: each class and free function in NAME, each public function and member in SYNOPSIS. A
# header with one more exported function must fail that comparison, or it proves nothing.
# Usage: manpage.sh GROFF HEADER LIBRARY_PAGE PROGRAM_PAGE
set -euo pipefail
groff=$1 header=$2 page=$3 program=$4

"$groff" -man -ww -z "$program" "$page"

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

failed=0
missing "$header" "$page" || failed=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed 's/^  TANDRIL_EXPORT void release();/&\n  TANDRIL_EXPORT void plantedCall();/' "$header" >"$work/tandril.h"
if missing "$work/tandril.h" "$page" >"$work/planted.log"; then
  echo "manpage.sh: a header with plantedCall passed; the comparison sees nothing"
  failed=1
elif [[ $(cat "$work/planted.log") != "${page##*/} has no member plantedCall of tandril.h" ]]; then
  echo "manpage.sh: the planted header gave: $(cat "$work/planted.log")"
  failed=1
fi
exit "$failed"
