#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The first process of a namespace: runs COMMAND... beside it and ends on INT or TERM, which
# takes the whole namespace with it. Usage: first.sh COMMAND...
set -euo pipefail
trap 'exit 130' INT
trap 'exit 143' TERM
"$@" &
wait $!
