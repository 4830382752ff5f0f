# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # a kind's variables, read by read_kind (lib/kind.sh)
# Debian 12's 32-bit userland, run natively by this amd64 kernel: no qemu, no cross compiler.
suite=bookworm arch=i386
# 32-bit Windows too: its compiler and 32-bit Wine, whose opencl.dll hands the calls to the
# root's 32-bit PoCL, which cannot be installed beside the host's amd64 toolchain.
extra_packages=(g++-mingw-w64-i686-posix wine32)
make_steps=(deps packages)
# At native speed the packages' checks run (their symbols list is per data model); lint needs
# tools that --default-tests does not install, and the scripts' checks prove nothing more here.
excluded=(lint scripts)
checks=(windows)
tools=(i686-w64-mingw32-g++-posix)
