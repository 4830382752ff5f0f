# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # read by scripts/test-arch.sh, which sources this file
# armhf: Debian 13 on 32-bit ARM, with Debian's PoCL, run by qemu user mode; built by Debian's
# cross compilers run natively.
suite=trixie arch=armhf qemu=arm triplet=arm-linux-gnueabihf
deps=--default-tests
make_steps=(make_native install_deps)
make_files=()
native_architectures=()
native_packages=()
presets=(default)
excluded=(lint scripts package needs-shared-build)
checks=()
