#!/usr/bin/env bash
# Installs the Debian packages that are missing: those the demo needs, and with --tests those
# the test suite needs too. Runs apt-get update only when something is missing.
set -euo pipefail

packages=(g++ cmake make ocl-icd-opencl-dev opencl-headers pocl-opencl-icd)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(googletest libgtest-dev libbenchmark-dev oclgrind clinfo valgrind
             clang-tidy clang-format cppcheck g++-mingw-w64-x86-64 wine64)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
