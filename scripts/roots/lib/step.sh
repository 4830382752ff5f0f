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
  read_from_tmpfs "$root"
  # In a foreign root, the native cross compilers build (make/native.sh). CC and CXX, not a
  # toolchain file with CMAKE_SYSROOT: inside the root its own headers and libraries are at /,
  # and scripts/demo.sh and the presets build there as a user's cmake would.
  read -r -a compilers < <(kind_compilers) || true
  mapfile -d '' -t testEnvironment < <(kind_test_environment)
  other_pocl "$root" testEnvironment

  say "scripts/demo.sh"
  begin=$SECONDS
  if stage "$root" scripts/demo.sh in_root "$root" env "${compilers[@]}" \
    /run/tandril/roots/in/demo.sh "$kind" /src/tandril/scripts/demo.sh; then
    echo
    say "demo done in $((SECONDS - begin)) s"
  else
    status=1
    say "demo failed after $((SECONDS - begin)) s"
  fi
  if [[ -n $qemu ]]; then
    say "byte order of the device (clinfo): $(in_root "$root" clinfo 2>/dev/null |
      awk '/^ +Address bits/ {print $NF}')"
  fi

  # The benchmark runs in this machine's own steps only; in a root, its build serves only lint,
  # which reads the sources of what is built. Where the packages' checks' tools are not
  # installed, the checks are not configured either. Nothing in a root reads the presets' debug
  # information (the packages' checks build trees of their own), so GCC writes none, a third of
  # its time.
  local options=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG") path=()
  [[ " ${excluded[*]} " != *" lint "* ]] || options+=(-DTANDRIL_BUILD_BENCHMARKS=OFF)
  [[ $deps != --foreign-tests ]] || options+=(-DTANDRIL_PACKAGE_TESTS=OFF)
  # The native cmake, ctest and make, where the root has them (make/native.sh), drive the
  # presets' builds and tests; the programs they build and run are still the root's.
  if [[ -d $root/opt/native-build ]]; then
    path=(PATH=/opt/native-build:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
  fi
  labels=$(IFS=, && echo "${excluded[*]}")
  stage "$root" presets in_root "$root" env "${compilers[@]}" "${testEnvironment[@]}" "${path[@]}" \
    /src/tandril/scripts/roots/in/ctest.sh "$(nproc)" "$kind" "$labels" \
    "$(IFS=, && echo "${options[*]}")" "${presets[@]}" || status=1

  for check in "${checks[@]}"; do
    begin=$SECONDS
    if stage "$root" "the $check check" "check_$check" "$root_dir"; then
      say "$check passed in $((SECONDS - begin)) s"
    else
      say "$check failed"
      status=1
    fi
  done
  say "done in $((SECONDS - start)) s"
  return $status
}

# other_pocl ROOT ENVIRONMENT: where the root runs natively with another word size than this
# machine (i386 on amd64), this machine's own PoCL is a real driver of the other ELF class. It is
# copied into the tree's build folder, gone with the tree, and the array named ENVIRONMENT gets
# the variable that names it to the doctor's tests (tests/doctor/runtime_test.cpp).
other_pocl() {
  local root=$1 native library folder=/src/tandril/build/other-pocl
  local -n into=$2
  native=$(dpkg --print-architecture)
  [[ -z $qemu && $arch != "$native" ]] || return 0
  library=$(dpkg-query -S '/usr/lib/*/libpocl.so.2' 2>/dev/null |
    sed -n "s/^[^:]*:$native: //p" | head -n 1)
  if [[ -z $library ]]; then
    say "this machine has no PoCL of its own ($native): the doctor's test of a driver of the" \
      "other word size skips"
    return 0
  fi
  library=$(readlink -f "$library")
  # Where the tree's disk is full the copy fails; the step then goes on and says so where it
  # builds, and this one test skips.
  if ! { mkdir -p "$root$folder" && cp "$library" "$root$folder/"; }; then
    rm -rf "${root:?}$folder"
    say "no room to copy this machine's PoCL into the root: the doctor's test of a driver of" \
      "the other word size skips"
    return 0
  fi
  into+=("TANDRIL_TEST_OTHER_POCL=$folder/${library##*/}")
}

# A 32-bit program under qemu user mode reads a folder by a 64-bit process's system calls: ext4
# then gives the 64-bit offsets of its hashed folders, which the root's 32-bit readdir refuses
# (EOVERFLOW), and the ICD loader skips the folder as if it held no platform. A tmpfs counts its
# offsets from 0 whoever asks. So in the step, the root's vendors folder (a copy) and, under
# qemu, the tree's build folder, where the tests keep vendors folders of their own, are on
# tmpfs mounts of this run's namespace, gone with it.
read_from_tmpfs() {
  local root=$1 vendors=$1/etc/OpenCL/vendors files
  if [[ -d $vendors ]]; then
    # Its few small files, kept in memory: nothing is left anywhere if the run is cut off.
    files=$(tar -C "$vendors" -c . | base64 -w 0)
    mount -t tmpfs -o mode=755 tmpfs "$vendors"
    base64 -d <<<"$files" | tar -x -C "$vendors"
  fi
  if [[ -n $qemu ]]; then
    mkdir -p "$root/src/tandril/build"
    mount -t tmpfs -o mode=755 tmpfs "$root/src/tandril/build"
  fi
}

# stage ROOT NAME COMMAND...: runs the stage NAME of the step in ROOT, its output shown as it
# goes and kept (in memory: the disk may be what is full); where it fails with the disk full,
# says so in one line naming the stage. NAME presets is the presets' builds and tests
# (in/ctest.sh), told apart by what it said.
stage() {
  local root=$1 name=$2 output='' status=0 preset line cause place
  shift 2
  while IFS= read -r line || [[ -n $line ]]; do
    printf '%s\n' "$line"
    output+=$line$'\n'
  done < <("$@" 2>&1)
  wait $! || status=$?
  [[ $status -eq 0 ]] && return 0
  if [[ $name == presets ]]; then
    for preset in "${presets[@]}"; do
      name="the $preset preset's build"
      [[ $output == *"$preset preset built in "* ]] || break
      name="the $preset preset's tests"
      [[ $output == *"$preset preset's tests passed in "* ]] || break
    done
  fi
  # A full disk only where the tools said it of their own writes, or where no space is left in
  # the tree or its build folder, where the stage wrote (cmake's own output goes nowhere in
  # scripts/demo.sh). What failing tests print is theirs: their expected texts hold the words.
  [[ $name != *"preset's tests" ]] || output=''
  line=$(grep -m 1 -E 'No space left on device|Disk quota exceeded' <<<"$output" || true)
  cause=$(grep -o -m 1 -E 'No space left on device|Disk quota exceeded' <<<"$line" || true)
  for place in "$root/src/tandril/build" "$root/src/tandril"; do
    [[ -z $line && -d $place && $(stat -f -c %a "$place" 2>/dev/null) == 0 ]] || continue
    cause="No space left on device" line="none is left where the tree is built, ${place#"$root"}"
  done
  if [[ -n $line ]]; then
    say "$name failed: $cause ($line)"
  elif [[ $name == *"preset's build" ]]; then
    say "$name failed"
  fi
  return "$status"
}
