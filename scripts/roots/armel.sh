# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # a kind's variables, read by read_kind (lib/kind.sh)
# Debian 12 on ARMv5 (soft float, no 64-bit atomics), with Debian's PoCL, run by qemu user mode;
# built by Debian's cross compilers run natively. Debian 12 has no valgrind or Oclgrind for it:
# their tests are skipped with the reason.
suite=bookworm arch=armel qemu=arm triplet=arm-linux-gnueabi
# The packages' checks are left out under qemu, and so are their tools (install-deps.sh).
deps=--foreign-tests
make_steps=(native deps)
# The presets are built and tested by native cmake and make as well (lib/step.sh).
native_packages=(cmake make)
excluded=(lint scripts)
