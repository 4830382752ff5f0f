#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A parent that starts COMMAND in a session of its own and waits for it, as scripts/test.sh
# starts the roots' makings: a SIGKILL of this one's group does not reach COMMAND.
# Usage: tests/checks/interrupts/parent.sh COMMAND...
set -euo pipefail
setsid "$@" &
wait
