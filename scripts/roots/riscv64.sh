# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # a kind's variables, read by read_kind (lib/kind.sh)
# Debian testing on 64-bit RISC-V, with Debian's PoCL, run by qemu user mode; built by Debian's
# cross compilers run natively, as arm64 is. Debian 12 and 13 have no PoCL for it.
suite=forky arch=riscv64 qemu=riscv64 triplet=riscv64-linux-gnu tier=next
apt_options=('Acquire::Check-Valid-Until "false"')
# The packages' checks are left out under qemu, and so are their tools (install-deps.sh).
deps=--foreign-tests
make_steps=(native deps)
excluded=(lint scripts)
# Debian's PoCL 7.1 is built for riscv64 with a fixed CPU that names none (its device is
# "cpu--…") and the lp64d ABI: it compiles each kernel for the bare triple, without the D
# extension, and LLVM says so on standard error, four lines a build, under Debian 12's qemu
# 7.2 as under testing's qemu 11.1. No setting of PoCL gives the compiler the CPU's features
# (POCL_LLVM_CPU_NAME is not read with a fixed CPU, POCL_EXTRA_BUILD_FLAGS refuses target
# options), so the tests take these lines as the runtime's (docs/roots.md, "riscv64").
runtime_warnings=("Hard-float 'd' ABI can't be used for a target that doesn't support the D instruction set extension (ignoring target-abi)")
