# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # a kind's variables, read by read_kind (lib/kind.sh)
# Debian testing on 64-bit little-endian POWER, with Debian's PoCL, run by qemu user mode; built
# by Debian's cross compilers run natively, as arm64 is. Debian 12 and 13 have no PoCL for it.
suite=forky arch=ppc64el qemu=ppc64le triplet=powerpc64le-linux-gnu tier=next
apt_options=('Acquire::Check-Valid-Until "false"')
# The packages' checks are left out under qemu, and so are their tools (install-deps.sh).
deps=--foreign-tests
make_steps=(native deps)
excluded=(lint scripts)
