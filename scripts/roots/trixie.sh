# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # read by scripts/test-arch.sh, which sources this file
# trixie: Debian 13 on this machine's architecture, at native speed, with every step's packages
# but Windows's; the demo runs on Mesa's rusticl too.
suite=trixie arch=$(dpkg --print-architecture) qemu='' triplet=''
deps=--linux-tests
make_steps=(install_deps install_mesa)
make_files=()
presets=(default clang)
# On Debian 13 every test runs, with that release's tools.
excluded=()
checks=(rusticl)
# The clang preset's compilers, checked in the root before use as its GCC is.
tools=(clang clang++)
