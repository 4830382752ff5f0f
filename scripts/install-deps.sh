#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that are missing: those the demo needs; with --tests those every
# test step needs too; with --linux-tests those of every step but the Windows one (what the
# Debian 13 root of scripts/test-arch.sh takes); with --default-tests only those of the default
# preset's build and its tests other than lint (what the i386 root takes); with --foreign-tests
# those but the packages' checks' own tools (the roots of other CPUs, which leave those checks
# out: under qemu their dozens of packages are minutes of a making); with --steps STEP... those
# of the demo and of the steps of scripts/test.sh named (all of them: what --tests installs). Runs
# apt-get update only when something is missing. With --list first, only prints the packages,
# one a line (scripts/test-arch.sh checks a root against them).
set -euo pipefail

# The OpenCL platform the demo runs on.
platform=pocl-opencl-icd
packages=(g++ cmake make ocl-icd-opencl-dev opencl-headers "$platform")
foreignTests=(googletest libgtest-dev libbenchmark-dev oclgrind clinfo valgrind pkgconf
              dpkg-dev groff-base dwz file)
# What only the packages' checks (tests/package) run: lintian, hardening-check, abidiff, gdb.
packageTests=(lintian devscripts abigail-tools gdb)
defaultTests=("${foreignTests[@]}" "${packageTests[@]}")
# The clang preset, and lint (shellcheck for the scripts); the Windows build.
clangPreset=(clang)
lint=(clang-tidy clang-format cppcheck shellcheck)
linuxOnly=("${clangPreset[@]}" "${lint[@]}")
windows=(g++-mingw-w64-x86-64 wine64)
usage() {
  echo "usage: scripts/install-deps.sh [--list] [--tests | --linux-tests | --default-tests |" \
    "--foreign-tests | --steps STEP...]" >&2
  exit 2
}
# What each step of scripts/test.sh needs besides the demo's packages. Every preset but windows
# configures the tests; the sanitizer builds leave the packages' checks out, and the Windows
# build's host copy configures them. The roots' steps and their interrupts need nothing of these:
# scripts/test-arch.sh installs its own tools, and each root gets its packages inside.
stepPackages() {
  case $1 in
  default) echo "${defaultTests[@]}" "${lint[@]}" ;;
  clang) echo "${defaultTests[@]}" "${clangPreset[@]}" ;;
  asan | tsan) echo "${foreignTests[@]}" ;;
  windows) echo "${defaultTests[@]}" "${windows[@]}" ;;
  bench) echo libbenchmark-dev ;;
  interrupts) ;;
  *) [[ $1 =~ ^[a-z][a-z0-9]*(-[a-z0-9]+)?$ && -f $(dirname "$0")/roots/$1.sh ]] || usage ;;
  esac
}
listOnly=0
if [[ ${1:-} == --list ]]; then
  listOnly=1
  shift
fi
if [[ ${1:-} == --steps ]]; then
  shift
  [[ $# -gt 0 ]] || usage
  wanted=" "
  for step in "$@"; do
    names=$(stepPackages "$step") || exit
    wanted+="$names "
  done
  # In the order of --tests, each once.
  for package in "${defaultTests[@]}" "${linuxOnly[@]}" "${windows[@]}"; do
    [[ $wanted != *" $package "* || " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
  done
else
  [[ $# -le 1 ]] || usage
  case "${1:-}" in
  "") ;;
  --tests) packages+=("${defaultTests[@]}" "${linuxOnly[@]}" "${windows[@]}") ;;
  --linux-tests) packages+=("${defaultTests[@]}" "${linuxOnly[@]}") ;;
  --default-tests) packages+=("${defaultTests[@]}") ;;
  --foreign-tests) packages+=("${foreignTests[@]}") ;;
  *) usage ;;
  esac
fi
if [[ $listOnly -eq 1 ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

# Debian does not build every package for every architecture (s390x has no PoCL, Oclgrind or
# Wine). Those are known from apt's lists, fetched first if there are none. A look-up that fails
# ends the script: it must not pass for a package that does not exist.
findAbsent() {
  local package policy candidates
  absent=()
  # One look-up for all: in a root under qemu each apt-cache is seconds of emulated apt.
  policy=$(apt-cache policy "${missing[@]}")
  candidates=$(awk '/^[^ ]/ { name = $0; sub(/:$/, "", name) }
    /^  Candidate: / && $2 != "(none)" { print name }' <<<"$policy")
  for package in "${missing[@]}"; do
    grep -q -x -F -e "$package" <<<"$candidates" || absent+=("$package")
  done
}
lists() { compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; }

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  # sudo -n fails at once where sudo would ask for a password that nobody can type here.
  if ! command -v sudo >/dev/null || ! sudo -n true 2>/dev/null; then
    echo "Missing Debian packages; as root run \"apt-get update && apt-get install" \
      "${missing[*]}\", then this command again." >&2
    exit 1
  fi
  sudo=(sudo -n)
fi
updated=0
if ! lists; then
  "${sudo[@]}" apt-get update -qq
  updated=1
fi
findAbsent
if [[ $updated -eq 0 && ${#absent[@]} -lt ${#missing[@]} ]]; then
  "${sudo[@]}" apt-get update -qq
  updated=1
  findAbsent
fi
if [[ " ${absent[*]} " == *" $platform "* ]]; then
  vendors=${OCL_ICD_VENDORS:-/etc/OpenCL/vendors}
  if ! compgen -G "$vendors/*.icd" >/dev/null; then
    echo "Debian has no $platform for $(dpkg --print-architecture), and no OpenCL platform is" \
      "registered in $vendors: install one (scripts/test-arch.sh s390x builds PoCL from" \
      "Debian's pocl-source), then run this command again." >&2
    exit 1
  fi
fi
if [[ ${#absent[@]} -gt 0 ]]; then
  echo "Not in this Debian release for $(dpkg --print-architecture), left out: ${absent[*]}" >&2
  kept=()
  for package in "${missing[@]}"; do
    [[ " ${absent[*]} " == *" $package "* ]] || kept+=("$package")
  done
  missing=("${kept[@]}")
fi
[[ ${#missing[@]} -eq 0 ]] && exit 0
[[ $updated -eq 1 ]] || "${sudo[@]}" apt-get update -qq
echo "Installing: ${missing[*]}"
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
