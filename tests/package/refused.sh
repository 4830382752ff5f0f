#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a compile that must be refused: passes only when COMMAND fails and says MESSAGE.
# Usage: refused.sh MESSAGE COMMAND...
set -uo pipefail
message=$1
shift
output=$("$@" 2>&1)
status=$?
echo "$output"
if [[ $status -eq 0 ]]; then
  echo "refused.sh: the compile succeeded" >&2
  exit 1
fi
grep -q -F -- "$message" <<<"$output" || {
  echo "refused.sh: the compile failed without \"$message\"" >&2
  exit 1
}
