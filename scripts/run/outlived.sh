#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ends a step's session that outlived its run (scripts/run/session.sh starts this in a session of
# its own), and removes the run's temporary folder once the step has gone.
# Usage: scripts/run/outlived.sh SESSION TMPDIR
set -euo pipefail
kill -KILL -- "-$1" 2>/dev/null || true
rm -rf "$2"
