# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # a kind's variables, read by read_kind (lib/kind.sh)
# Debian 12's 32-bit userland, run natively by this amd64 kernel: no qemu, no cross compiler.
suite=bookworm arch=i386
# At native speed the packages' checks run (their symbols list is per data model); lint needs
# tools that --default-tests does not install, and the scripts' checks prove nothing more here.
excluded=(lint scripts)
