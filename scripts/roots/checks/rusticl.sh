# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The demo as the step built it, on Mesa's rusticl alone (make/mesa.sh installed it): its names
# must be clinfo's, and its kernel run. Usage: check_rusticl ROOT_DIR

check_rusticl() {
  say "the demo on Mesa's rusticl"
  in_root "$1/root" /src/tandril/scripts/roots/in/rusticl.sh /src/tandril/build/demo
}
