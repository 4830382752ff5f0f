#!/usr/bin/env bash
# Installs the Debian packages that are missing: those the demo needs, and with --tests those
# the test suite needs too. Runs apt-get update only when something is missing.
set -euo pipefail

packages=(g++ cmake make ocl-icd-opencl-dev opencl-headers pocl-opencl-icd)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(clang googletest libgtest-dev libbenchmark-dev oclgrind clinfo valgrind
             clang-tidy clang-format cppcheck pkgconf g++-mingw-w64-x86-64 wine64
             dpkg-dev lintian groff-base)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing Debian packages; as root run \"apt-get update && apt-get install" \
      "${missing[*]}\", then this command again." >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
