# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The kind's extra_packages, which scripts/install-deps.sh has no option for (a check's tools).
# shellcheck source=../lib/kind.sh
source "${BASH_SOURCE[0]%/*}/../lib/kind.sh"

make_packages() {
  timed "packages installed (${extra_packages[*]})" in_root "$1" env \
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${extra_packages[@]}"
}
