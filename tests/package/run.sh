#!/usr/bin/env bash
# Builds the client project in WORK one way and runs it where its kernel lies; passes when the
# client prints exactly the kernel's result.
#   find_package  installs the project's build into WORK/prefix and finds it there
#   pkg_config    the same, through tandril.pc
#   subproject    adds the source tree to the client with add_subdirectory
# Usage: run.sh MODE PROJECT_SOURCE PROJECT_BUILD WORK [CMAKE_ARGUMENTS...]
set -euo pipefail
mode=$1 source=$2 build=$3 work=$4
shift 4

rm -rf "$work"
arguments=(-DTANDRIL_CLIENT_MODE="$mode")
case "$mode" in
find_package | pkg_config)
  cmake --install "$build" --prefix "$work/prefix"
  arguments+=(-DCMAKE_PREFIX_PATH="$work/prefix")
  kernelDir=$work/prefix/share/tandril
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

cmake -S "$source/tests/package/client" -B "$work/build" "${arguments[@]}" "$@"
cmake --build "$work/build"
(cd "$kernelDir" && "$work/build/tandril-client") >"$work/output"
diff -u <(echo ABCDEABCDE) "$work/output"
