# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The packages that scripts/install-deps.sh asks for in the root (the kind's deps).
# shellcheck source=../lib/kind.sh
source "${BASH_SOURCE[0]%/*}/../lib/kind.sh"

make_deps() {
  timed "packages installed ($deps)" in_root "$1" /run/tandril/install-deps.sh "$deps"
}
