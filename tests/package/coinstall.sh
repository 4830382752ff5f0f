#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs as root in a Debian root of this machine's architecture with a foreign one added
# (scripts/test-arch.sh arm64 makes it): installs the packages in WORK, the library's of both
# architectures side by side, and checks that each PACKAGE (name:architecture) stays installed.
# Then builds the client project against each architecture's library, in WORK/client-COMPILER,
# and runs both: without a platform they must say the same, and this machine's client must run
# the kernel on its PoCL. The foreign one runs under qemu user mode.
# Usage: coinstall.sh SOURCE WORK TRIPLET PACKAGE...
set -euo pipefail
source=$1 work=$2 triplet=$3
shift 3

apt-get update -qq
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$work"/*.deb \
  >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  exit 1
fi
for package in "$@"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  echo "$package: $status"
  if [[ $status != "install ok installed" ]]; then
    echo "coinstall.sh: $package is not installed" >&2
    exit 1
  fi
done

for compiler in g++ "$triplet-g++"; do
  build=$work/client-$compiler
  if ! { cmake -S "$source/tests/package/client" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" \
    -DTANDRIL_CLIENT_COMPONENT=shared && cmake --build "$build"; } >"$build.log" 2>&1; then
    cat "$build.log"
    exit 1
  fi
  echo "client built by $compiler:$(file -b "$build/tandril-client" | cut -d, -f2)"
done

mkdir -p /tmp/none /tmp/pocl
echo libpocl.so.2 >/tmp/pocl/pocl.icd
# The kernel file as the demo's package installs it.
cd /usr/share/tandril
native=$(OCL_ICD_VENDORS=/tmp/none "$work/client-g++/tandril-client")
foreign=$(OCL_ICD_VENDORS=/tmp/none "$work/client-$triplet-g++/tandril-client")
echo "without a platform: $native"
if [[ $foreign != "$native" ]]; then
  echo "coinstall.sh: the $triplet client said: $foreign" >&2
  exit 1
fi
output=$(OCL_ICD_VENDORS=/tmp/pocl POCL_CACHE_DIR=/tmp/cache "$work/client-g++/tandril-client")
echo "on PoCL: $output"
[[ $output == ABCDEABCDE ]]
