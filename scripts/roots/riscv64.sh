# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # a kind's variables, read by read_kind (lib/kind.sh)
# Debian testing on 64-bit RISC-V, with Debian's PoCL, run by qemu user mode; built by Debian's
# cross compilers run natively, as arm64 is. Debian 12 and 13 have no PoCL for it.
suite=forky arch=riscv64 qemu=riscv64 triplet=riscv64-linux-gnu tier=next
apt_options=('Acquire::Check-Valid-Until "false"')
make_steps=(native deps)
excluded=(lint scripts package needs-shared-build)
