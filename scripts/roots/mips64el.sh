# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # a kind's variables, read by read_kind (lib/kind.sh)
# Debian 12 on 64-bit little-endian MIPS, run by qemu user mode; built by Debian's cross
# compilers run natively, as arm64 is. On trial: Debian 12 has no PoCL for it, so its making
# stops where the demo's packages are installed. PoCL built from pocl-source, as s390x's
# (make_steps=(native pocl deps), with llvm, pocl_cpu and pocl_build_packages), would mend it.
suite=bookworm arch=mips64el qemu=mips64el triplet=mips64el-linux-gnuabi64
tier=trial reason="Debian 12 has no pocl-opencl-icd for mips64el"
# The packages' checks are left out under qemu, and so are their tools (install-deps.sh).
deps=--foreign-tests
make_steps=(native deps)
excluded=(lint scripts)
