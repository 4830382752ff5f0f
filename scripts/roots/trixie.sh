# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # a kind's variables, read by read_kind (lib/kind.sh)
# Debian 13 on this machine's architecture, at native speed, with every step's packages but
# Windows's; the demo runs on Mesa's rusticl too.
suite=trixie arch=$(dpkg --print-architecture)
deps=--linux-tests
make_steps=(deps mesa)
# On Debian 13 every test runs, with that release's tools.
presets=(default clang)
checks=(rusticl)
# The clang preset's compilers, checked in the root before use as its GCC is.
tools=(clang clang++)
