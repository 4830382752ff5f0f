# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # a kind's variables, read by read_kind (lib/kind.sh)
# Debian 12 on arm64, with Debian's PoCL, run by qemu user mode; built by Debian's cross compilers
# run natively. Then the library's packages of arm64 and this machine's architecture are
# installed side by side (coinstall).
suite=bookworm arch=arm64 qemu=aarch64 triplet=aarch64-linux-gnu
# The packages' checks are left out under qemu, and so are their tools (install-deps.sh).
deps=--foreign-tests
make_steps=(native deps)
# The native root is also where coinstall starts from: this machine's architecture with arm64.
native_architectures=(arm64)
native_packages=(g++ cmake make pkgconf dpkg-dev file ocl-icd-opencl-dev opencl-headers
  pocl-opencl-icd dwz ocl-icd-opencl-dev:arm64 libstdc++6:arm64)
excluded=(lint scripts)
checks=(coinstall)
