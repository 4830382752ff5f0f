# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # a kind's variables, read by read_kind (lib/kind.sh)
# Debian 12 on s390x, big-endian, run by qemu user mode, with PoCL built from Debian's
# pocl-source (Debian 12 has no PoCL, Oclgrind or Wine for s390x); built by Debian's cross
# compilers run natively.
suite=bookworm arch=s390x qemu=s390x triplet=s390x-linux-gnu
# The packages' checks are left out under qemu, and so are their tools (install-deps.sh).
deps=--foreign-tests
make_steps=(native pocl deps)
make_files=(scripts/roots/in/build-pocl.sh)
# Its LLVM tools build PoCL; cmake and make build and test the presets (lib/step.sh).
native_packages=(clang-15 llvm-15 cmake make)
# PoCL 3.1 for z13, Debian's s390x baseline.
llvm=15 pocl_cpu=z13
pocl_build_packages=(pocl-source xz-utils patch cmake make g++ pkgconf python3 clang-15 llvm-15-dev
  libclang-15-dev libclang-cpp15-dev libhwloc-dev ocl-icd-dev ocl-icd-opencl-dev zlib1g-dev)
excluded=(lint scripts)
