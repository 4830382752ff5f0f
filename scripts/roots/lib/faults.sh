#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# In a shell of its own, so that nothing else is taken for a kind's variable: prints each variable
# that the kind's file KIND_FILE sets but that is no kind variable (misspelt, say, which would
# otherwise be read as its default), and each value that cannot be (kind_faults in kind.sh).
# Its own variables begin with _, which no kind's does.
# Usage: scripts/roots/lib/faults.sh KIND KIND_FILE
set -euo pipefail
# shellcheck source=kind.sh
source "${BASH_SOURCE[0]%/*}/kind.sh"
declare_kind "$1"
_declared=$(kind_names)
# shellcheck source=/dev/null # the kind's file
source "$2" >/dev/null
comm -13 <(echo "$_declared") <(kind_names) | sed "s/^/unknown variable: /"
kind_values
