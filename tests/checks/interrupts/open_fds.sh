#!/bin/sh
# SPDX-License-Identifier: MIT
# A tool of a root's check, installed in the root by tests/checks/interrupts.sh: writes which of
# the descriptors 8 and 9 (the runs' locks) it was given to /root/open-fds.
set -eu
for fd in 8 9; do [ ! -e "/proc/$$/fd/$fd" ] || echo "$fd: $(readlink "/proc/$$/fd/$fd")"; done >/root/open-fds
