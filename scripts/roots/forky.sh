# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # a kind's variables, read by read_kind (lib/kind.sh)
# Debian testing (forky) on this machine's architecture, at native speed, as trixie runs: the
# next release, which moves under us, so only scripts/test.sh next runs it.
suite=forky arch=$(dpkg --print-architecture) tier=next
# Testing's Release files expire on mirrors that lag behind it.
apt_options=('Acquire::Check-Valid-Until "false"')
deps=--linux-tests
# The Khronos ICD loader beside ocl-icd, for the doctor's tests (make/khronos.sh).
make_steps=(deps mesa khronos)
make_files=(scripts/roots/in/khronos-loader.sh)
presets=(default clang)
checks=(rusticl)
tools=(clang clang++)
