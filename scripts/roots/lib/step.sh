# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2154 # the kind's facts and the run's globals: scripts/test-arch.sh
# The step in a made root: the demo, the presets' tests, the kind's own checks. Sourced by
# scripts/test-arch.sh.

run_step() {
  local status=0 begin check labels
  # The tree as it is here, uncommitted changes too, without its builds.
  rm -rf "$root/src/tandril"
  mkdir -p "$root/src/tandril"
  tar -c --exclude=./build --exclude=./.git . | tar -x -C "$root/src/tandril"
  # In a foreign root, the native cross compilers build (make_native). CC and CXX, not a toolchain
  # file with CMAKE_SYSROOT: inside the root its own headers and libraries are at /, and
  # scripts/demo.sh and the presets build there as a user's cmake would.
  compilers=()
  [[ -n $triplet ]] && compilers=(CC="$triplet-gcc" CXX="$triplet-g++")

  say "scripts/demo.sh"
  begin=$SECONDS
  in_root "$root" env "${compilers[@]}" /src/tandril/scripts/demo.sh || status=1
  echo
  say "demo done in $((SECONDS - begin)) s"
  if [[ -n $qemu ]]; then
    say "byte order of the device (clinfo): $(in_root "$root" clinfo 2>/dev/null |
      awk '/^ +Address bits/ {print $NF}')"
  fi

  # The benchmark runs natively only; under qemu its build would be the only use of it.
  labels=$(IFS=, && echo "${excluded[*]}")
  in_root "$root" env "${compilers[@]}" /src/tandril/scripts/roots/in/ctest.sh "$(nproc)" \
    "$target" "$labels" "${qemu:+-DTANDRIL_BUILD_BENCHMARKS=OFF}" "${presets[@]}" || status=1

  for check in "${checks[@]}"; do
    begin=$SECONDS
    if "check_$check"; then
      say "$check passed in $((SECONDS - begin)) s"
    else
      say "$check failed"
      status=1
    fi
  done
  say "done in $((SECONDS - start)) s"
  return $status
}

# The demo as built above, on Mesa's rusticl alone: its names must be clinfo's, and its kernel run.
check_rusticl() {
  say "the demo on Mesa's rusticl"
  in_root "$root" /src/tandril/scripts/roots/in/rusticl.sh /src/tandril/build/demo
}

# The library's packages of two architectures installed side by side, as Multi-Arch: same
# promises: the root's, and this machine's built in a scratch copy of the native root, where
# tests/package/coinstall.sh installs both and builds and runs a client of each. No foreign
# platform installs there beside the cross compilers, so the foreign client then runs the kernel
# on the root's PoCL, with the library of its package.
check_coinstall() {
  local scratch=$root_dir/coinstall work=/src/tandril/build/coinstall native package packages=()
  native=$(dpkg --print-architecture)
  say "the library's packages for $arch and $native, side by side"
  in_root "$root" env "${compilers[@]}" /src/tandril/scripts/roots/in/packaging.sh || return 1
  rm -rf --one-file-system "$scratch"
  cp -a "$root/opt/native" "$scratch"
  mkdir -p "$scratch/src/tandril"
  tar -c -C "$root/src/tandril" --exclude=./build . | tar -x -C "$scratch/src/tandril"
  in_root "$scratch" /src/tandril/scripts/roots/in/packaging.sh || return 1
  mkdir -p "$scratch$work"
  cp "$scratch/src/tandril/build/release/"*.deb "$root/src/tandril/build/release/"libtandril*.deb \
    "$scratch$work/"
  for package in libtandril1 libtandril-dev; do
    packages+=("$package:$arch" "$package:$native")
  done
  in_root "$scratch" /src/tandril/tests/package/coinstall.sh /src/tandril "$work" "$triplet" \
    "${packages[@]}" || return 1
  rm -rf "$root$work"
  mkdir -p "$root$work"
  cp "$scratch$work/client-$triplet-g++/"{tandril-client,libtandril-client-work.so} "$root$work/"
  rm -rf --one-file-system "$scratch"
  in_root "$root" /src/tandril/scripts/roots/in/client.sh "$work" "$arch"
}
