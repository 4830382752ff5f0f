#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs in a foreign root: the client that coinstall built for it, in WORK, runs the kernel on the
# root's PoCL with the library of the root's package. Usage: client.sh WORK ARCH
set -euo pipefail
work=$1 arch=$2
cd "$work"
dpkg-deb -x /src/tandril/build/release/libtandril1_*.deb .
cd /src/tandril/kernels
output=$(LD_LIBRARY_PATH=$work:$(echo "$work"/usr/lib/*-linux-gnu) POCL_CACHE_DIR=/tmp/cache \
  "$work/tandril-client")
echo "on the $arch root's PoCL: $output"
[[ $output == ABCDEABCDE ]]
