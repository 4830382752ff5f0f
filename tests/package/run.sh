#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the client project in WORK one way, against one kind of the library, and runs it where
# its kernel lies; passes when the client prints exactly the kernel's result and is linked to
# the kind of library asked for.
#   find_package  installs the library into WORK/prefix and finds it there with find_package
#   pkg_config    the same, through tandril.pc
#   subproject    adds the source tree to the client with add_subdirectory
#   static        the default build's static library alone in the prefix
#   shared        the static and the shared build in one prefix (as the -dev package holds them),
#                 the client configured with BUILD_SHARED_LIBS=ON; the installed demo runs too
# Usage: run.sh MODE KIND PROJECT_SOURCE PROJECT_BUILD SHARED_BUILD WORK [CMAKE_ARGUMENTS...]
set -euo pipefail
mode=$1 kind=$2 source=$3 build=$4 sharedBuild=$5 work=$6
shift 6

rm -rf "$work"
# The client's OpenCL headers in a folder of their own: the tandril target must hand it on.
mkdir -p "$work/opencl-headers"
cp -r /usr/include/CL "$work/opencl-headers/"
arguments=(-DTANDRIL_CLIENT_MODE="$mode" -DCMAKE_CXX_STANDARD=14 -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  -DOpenCL_INCLUDE_DIR="$work/opencl-headers")
if [[ $kind == shared ]]; then
  arguments+=(-DBUILD_SHARED_LIBS=ON)
fi
case "$mode" in
find_package | pkg_config)
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  if [[ $kind == shared ]]; then
    cmake --install "$sharedBuild" --prefix "$work/prefix" >/dev/null
  fi
  arguments+=(-DCMAKE_PREFIX_PATH="$work/prefix")
  kernelDir=$work/prefix/share/tandril
  # Whichever build's copy was installed last, the export header serves the shared library too.
  if ! grep -q -x -F '#      define TANDRIL_EXPORT __attribute__((visibility("default")))' \
    "$work/prefix/include/tandril_export.h"; then
    echo "run.sh: the installed tandril_export.h has no export branch" >&2
    exit 1
  fi
  ;;
subproject)
  arguments+=(-DTANDRIL_SOURCE_DIR="$source")
  kernelDir=$work/build/tandril
  ;;
*)
  echo "run.sh: unknown mode $mode" >&2
  exit 2
  ;;
esac

cmake -S "$source/tests/package/client" -B "$work/build" "${arguments[@]}" "$@" >/dev/null
cmake --build "$work/build"
(cd "$kernelDir" && "$work/build/tandril-client") >"$work/output"
diff -u <(echo ABCDEABCDE) "$work/output"

needed=$(readelf -d "$work/build/libtandril-client-work.so" | grep -c 'NEEDED.*\[libtandril\.so\.1\]' || true)
if [[ $kind == shared && $needed -ne 1 ]] || [[ $kind == static && $needed -ne 0 ]]; then
  echo "run.sh: the client is not linked to the $kind library" >&2
  exit 1
fi
workCommand=$(awk '/"command":/ { command = $0 } /"file":.*\/work\.cpp"/ { print command }' \
  "$work/build/compile_commands.json")
if [[ $mode != pkg_config && $workCommand != *"$work/opencl-headers"* ]]; then
  echo "run.sh: the tandril target does not hand on OpenCL's include folder" >&2
  exit 1
fi
if [[ $mode == find_package && $kind == shared ]]; then
  # The installed demo finds the installed shared library by its own location.
  (cd "$kernelDir" && env -u LD_LIBRARY_PATH "$work/prefix/bin/tandril-demo") >"$work/demo-output"
  diff -u <(printf 'Selected: Platform 0, Device 0\n\nInput:  AAAAAAAAAA\nOutput: ABCDEABCDE\n') \
    <(tail -n 4 "$work/demo-output")
  grep -q 'NEEDED.*\[libtandril\.so\.1\]' <<<"$(readelf -d "$work/prefix/bin/tandril-demo")"
fi
