#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs COMMAND, then writes its processor time (its own and its descendants', in hundredths of a
# second: processorTime in proc.sh) to FILE, and exits with COMMAND's status: a root's making,
# which runs beside the steps, is so counted in its step's time.
# Usage: scripts/run/timed.sh FILE COMMAND...
set -euo pipefail
# shellcheck source=proc.sh
source "${BASH_SOURCE[0]%/*}/proc.sh"
status=0
"${@:2}" || status=$?
took=0
processorTime took
echo "$took" >"$1"
exit "$status"
