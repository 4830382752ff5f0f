#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Mounts a tmpfs with OPTIONS on DIR, then runs COMMAND; started in a mount namespace of its own
# (unshare --mount), so that the mount goes with it.
# Usage: tests/checks/interrupts/on_tmpfs.sh OPTIONS DIR COMMAND...
set -euo pipefail
mount -t tmpfs -o "$1" tmpfs "$2"
exec "${@:3}"
