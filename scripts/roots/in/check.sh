#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs in a root before it is used: each PACKAGE that this release has for the root's
# architecture is installed with every file it shipped, and each COMMAND runs. Prints the first
# fault in one line and fails on it. Usage: check.sh PACKAGE... -- COMMAND...
set -euo pipefail
packages=()
while [[ $# -gt 0 && $1 != -- ]]; do
  packages+=("$1")
  shift
done
shift
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    # What install-deps.sh left out, not in this release for this architecture.
    if [[ $(apt-cache policy "$package") != *"Candidate: "[!\(]* ]]; then
      continue
    fi
    echo "$package is not installed"
    exit 1
  fi
  while read -r file; do
    if [[ ! -e $file && ! -L $file ]]; then
      echo "$file of $package is missing"
      exit 1
    fi
  done < <(dpkg-query -L "$package")
done
for command in "$@"; do
  if ! "$command" --version >/dev/null 2>&1; then
    echo "$command does not run"
    exit 1
  fi
done
