#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs in a root before it is used (after cache.sh has checked every installed file's sum): dpkg's
# database lists what it holds; each PACKAGE that this release has for the root's architecture is
# installed with every file it shipped, symlinks too; and each COMMAND runs. Prints the first
# fault in one line and fails on it. Usage: check.sh PACKAGE... -- COMMAND...
set -euo pipefail
packages=()
while [[ $# -gt 0 && $1 != -- ]]; do
  packages+=("$1")
  shift
done
shift
# An emptied or lost status file would otherwise read as packages not installed.
if ! dpkg-query -W -f='${Status}' dpkg 2>/dev/null | grep -q 'install ok installed'; then
  echo "dpkg's database /var/lib/dpkg/status is damaged: it does not list dpkg itself"
  exit 1
fi
installed=() absent=()
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    installed+=("$package")
  else
    absent+=("$package")
  fi
done
# What install-deps.sh left out, not in this release for this architecture, has no candidate.
# One look-up for all: under qemu each apt-cache is seconds of emulated apt.
if [[ ${#absent[@]} -gt 0 ]]; then
  policy=$(apt-cache policy "${absent[@]}")
  candidates=$(awk '/^[^ ]/ { name = $0; sub(/:$/, "", name) }
    /^  Candidate: / && $2 != "(none)" { print name }' <<<"$policy")
  for package in "${absent[@]}"; do
    if grep -q -x -F -e "$package" <<<"$candidates"; then
      echo "$package is not installed"
      exit 1
    fi
  done
fi
for package in "${installed[@]}"; do
  # Symlinks too, which dpkg --verify does not look at.
  while read -r file; do
    if [[ ! -e $file && ! -L $file ]]; then
      echo "$file of $package is missing"
      exit 1
    fi
  done < <(dpkg-query -L "$package")
done
for command in "$@"; do
  if ! output=$("$command" --version 2>&1 >/dev/null); then
    # Its own words say why (a library that is missing, say).
    echo "$command does not run${output:+: $(head -n 1 <<<"$output")}"
    exit 1
  fi
done
