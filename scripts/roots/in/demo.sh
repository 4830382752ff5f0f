#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs in a root: the demo as a user runs it (DEMO..., scripts/demo.sh), its output shown as it
# comes, then checks that output as the tests do: a listing with a platform, then the kernel's
# output. The demo reports a failure and still exits 0, so its status alone proves nothing.
# Usage: demo.sh KIND DEMO...
set -euo pipefail
kind=$1
shift
say() { echo "test-arch.sh ($kind): $*"; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
"$@" | tee "$out" || status=$?
[[ $status -eq 0 ]] || exit "$status"
# The demo's last line may have no newline (a message of its own has none).
[[ ! -s $out || -z $(tail -c 1 "$out") ]] || echo
last=$(grep -v '^ *$' "$out" | tail -n 1 || true)
if ! grep -q -E '^Platform [0-9]+: ' "$out"; then
  say "the demo listed no platform; it printed: ${last:-nothing}"
  exit 1
fi
if [[ $last != "Output: ABCDEABCDE" ]]; then
  say "the demo's output ends '$last', not 'Output: ABCDEABCDE'"
  exit 1
fi
