#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A parent that starts COMMAND in a session of its own and waits for it, as scripts/test.sh
# starts the roots' makings (scripts/run/roots.sh: through the timer of its processor time,
# which dies with this process): a SIGKILL of this one's group does not reach COMMAND.
# Usage: tests/checks/interrupts/parent.sh COMMAND...
set -euo pipefail
# (The time itself is not wanted here.)
setsid setpriv --pdeathsig KILL -- scripts/run/timed.sh /dev/null "$@" &
wait
