# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The step in a made root: the demo, the presets' tests, the kind's own checks
# (scripts/roots/checks/CHECK.sh). Sourced by scripts/test-arch.sh.
# shellcheck source=kind.sh
source "${BASH_SOURCE[0]%/*}/kind.sh"

# run_step ROOT_DIR BEGIN: the step in ROOT_DIR/root; BEGIN is the run's start, in $SECONDS.
run_step() {
  local root_dir=$1 root=$1/root start=$2 status=0 begin check labels compilers testEnvironment
  # The tree as it is here, uncommitted changes too, without its builds.
  rm -rf "$root/src/tandril"
  mkdir -p "$root/src/tandril"
  tar -c --exclude=./build --exclude=./.git . | tar -x -C "$root/src/tandril"
  # In a foreign root, the native cross compilers build (make/native.sh). CC and CXX, not a
  # toolchain file with CMAKE_SYSROOT: inside the root its own headers and libraries are at /,
  # and scripts/demo.sh and the presets build there as a user's cmake would.
  read -r -a compilers < <(kind_compilers) || true
  mapfile -d '' -t testEnvironment < <(kind_test_environment)

  say "scripts/demo.sh"
  begin=$SECONDS
  in_root "$root" env "${compilers[@]}" /src/tandril/scripts/demo.sh || status=1
  echo
  say "demo done in $((SECONDS - begin)) s"
  if [[ -n $qemu ]]; then
    say "byte order of the device (clinfo): $(in_root "$root" clinfo 2>/dev/null |
      awk '/^ +Address bits/ {print $NF}')"
  fi

  # The benchmark runs natively only; under qemu its build would be the only use of it. Where
  # the packages' checks' tools are not installed, the checks are not configured either.
  local options=()
  [[ -z $qemu ]] || options+=(-DTANDRIL_BUILD_BENCHMARKS=OFF)
  [[ $deps != --foreign-tests ]] || options+=(-DTANDRIL_PACKAGE_TESTS=OFF)
  labels=$(IFS=, && echo "${excluded[*]}")
  in_root "$root" env "${compilers[@]}" "${testEnvironment[@]}" \
    /src/tandril/scripts/roots/in/ctest.sh "$(nproc)" "$kind" "$labels" \
    "$(IFS=, && echo "${options[*]}")" "${presets[@]}" || status=1

  for check in "${checks[@]}"; do
    begin=$SECONDS
    if "check_$check" "$root_dir"; then
      say "$check passed in $((SECONDS - begin)) s"
    else
      say "$check failed"
      status=1
    fi
  done
  say "done in $((SECONDS - start)) s"
  return $status
}
