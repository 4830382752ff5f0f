# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # a kind's variables, read by read_kind (lib/kind.sh)
# Debian 13 on 32-bit ARM, with Debian's PoCL, run by qemu user mode; built by Debian's cross
# compilers run natively.
suite=trixie arch=armhf qemu=arm triplet=arm-linux-gnueabihf
# The packages' checks are left out under qemu, and so are their tools (install-deps.sh).
deps=--foreign-tests
make_steps=(native deps)
# The presets are built and tested by native cmake and make as well (lib/step.sh).
native_packages=(cmake make)
excluded=(lint scripts)
