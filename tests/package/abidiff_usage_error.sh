#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# abidiff as a libabigail that no longer knows an option of abi.sh's would end: the real one,
# REAL_ABIDIFF, with its status replaced by 2 (tests/package/abi_check.sh).
# Usage: as abidiff
set -uo pipefail
"$REAL_ABIDIFF" "$@"
exit 2
