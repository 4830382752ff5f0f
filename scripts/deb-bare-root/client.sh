#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# In the bare root: builds the client project of /tmp/client against the installed packages one
# way (find_package or pkg_config) and runs it beside the installed kernel; prints its output.
# Usage: client.sh MODE
set -euo pipefail
mode=$1
cmake -S /tmp/client -B "/tmp/client-$mode" -DTANDRIL_CLIENT_MODE="$mode" >/dev/null
cmake --build "/tmp/client-$mode" >/dev/null
cd /usr/share/tandril
"/tmp/client-$mode/tandril-client"
