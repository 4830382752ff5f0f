# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The 32-bit Windows build (the windows-i686 preset) and its suite under the root's 32-bit Wine
# and PoCL (scripts/roots/in/windows.sh). Usage: check_windows ROOT_DIR
# shellcheck source=../lib/kind.sh
source "${BASH_SOURCE[0]%/*}/../lib/kind.sh"

check_windows() {
  say "the 32-bit Windows build under Wine"
  in_root "$1/root" /src/tandril/scripts/roots/in/windows.sh "$(nproc)" "$kind" windows-i686
}
