# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# For the package tests that root runs as a user who is not root: a copy of the source in a
# folder of nobody's own, outside the tree (nobody may not enter the tree's folders, as under
# /root), and a command run there as nobody.

# nobodyFolder NAME PARENT...: makes a folder of nobody's, named NAME.XXXXXX, in the first
# PARENT where nobody can write it, with tmp/ in it, and puts it in $other; removed at the end.
nobodyFolder() {
  local name=$1 parent
  shift
  other=""
  for parent in "$@"; do
    other=$(mktemp -d "$parent/$name.XXXXXX") || continue
    chmod 755 "$other"
    chown nobody "$other"
    asNobody test -w "$other" && break
    rm -rf "$other"
    other=""
  done
  [[ -n $other ]] || { echo "${0##*/}: nobody can write in none of $*" >&2; exit 1; }
  # shellcheck disable=SC2064 # the folder is known now
  trap "rm -rf '$other'" EXIT
  mkdir "$other/tmp"
  chown nobody "$other/tmp"
}

# copyAsNobody SOURCE DESTINATION: the source tree, without its builds and .git, owned by nobody.
copyAsNobody() {
  mkdir -p "$2"
  tar -C "$1" --exclude=./build --exclude=./.git -c . | tar -C "$2" -x
  chown -R nobody "$2"
}

# asNobody COMMAND...: COMMAND as nobody, with the folder for its home and its tmp/ for TMPDIR.
asNobody() {
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- \
    env HOME="$other" TMPDIR="$other/tmp" "$@"
}
