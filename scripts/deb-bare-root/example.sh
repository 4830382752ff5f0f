#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# In the bare root: copies the -dev package's example out of its documentation folder, builds it
# where it lies, as its CMakeLists.txt says, and runs it; prints its output.
# Usage: example.sh
set -euo pipefail
cp -r /usr/share/doc/libtandril-dev/examples /tmp/example
cmake -S /tmp/example -B /tmp/example/build >/dev/null
cmake --build /tmp/example/build >/dev/null
cd /tmp/example/build
./tandril-example
