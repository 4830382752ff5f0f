# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034 # the kind's variables, read by the files that source this one
# A kind of root: its variables, each declared here once with its default, and the reading of a
# kind's file, scripts/roots/KIND.sh, which sets only these (docs/roots.md, "Adding a kind",
# says what each means). Files that read a kind's variables source this one.

declare_kind() {
  kind=$1
  suite='' arch='' tier=stable reason=''
  qemu='' triplet=''
  deps=--default-tests extra_packages=()
  apt_options=()
  native_architectures=() native_packages=()
  make_steps=(deps) make_files=()
  llvm='' pocl_cpu='' pocl_build_packages=()
  presets=(default) excluded=() checks=() tools=()
  runtime_warnings=()
}

# What decides a root's contents: the cache key hashes these values (cache.sh), so a kind's
# presets, labels or checks can change without making its root again.
making_variables=(suite arch qemu triplet deps extra_packages apt_options native_architectures
  native_packages make_steps make_files llvm pocl_cpu pocl_build_packages)

# The kind's name on each line of what it says, as scripts/test-arch.sh's own lines.
say() { echo "test-arch.sh ($kind): $*"; }

# A kind's name: a step's name in scripts/test.sh's table and a word on its command line, so
# lowercase letters and digits, and at most one part after a dash (ppc64el-bookworm).
kindNameRule='^[a-z][a-z0-9]*(-[a-z0-9]+)?$'

# kind_faults KIND: prints a name that breaks the rule, or each variable that
# scripts/roots/KIND.sh sets but that is no kind variable, and each value that cannot be
# (lib/faults.sh, a shell of its own).
kind_faults() {
  if ! grep -q -E "$kindNameRule" <<<"$1"; then
    echo "the kind's name '$1' is not lowercase letters and digits from a letter, with one" \
      "dash at most ($kindNameRule)"
    return 0
  fi
  "${BASH_SOURCE[0]%/*}/faults.sh" "$1" "scripts/roots/$1.sh"
}

kind_names() { compgen -v | grep -E '^[a-z][a-z0-9_]*$' | sort; }

kind_values() {
  [[ -n $suite && -n $arch ]] || echo "suite and arch must be set"
  [[ $tier == stable || $tier == next || $tier == trial ]] ||
    echo "tier must be stable, next or trial, not '$tier'"
  [[ $tier != trial || -n $reason ]] || echo "a kind on trial needs its reason: what it lacks"
  [[ -z $qemu || -n $triplet ]] || echo "a kind that runs under qemu needs its cross compilers' triplet"
  local file
  for file in $(making_files) $(check_files) "${make_files[@]}"; do
    [[ -f $file ]] || echo "$file, which it names, does not exist"
  done
  return 0
}

# The files of the kind's making steps and checks, one a line.
making_files() { [[ ${#make_steps[@]} -eq 0 ]] || printf 'scripts/roots/make/%s.sh\n' "${make_steps[@]}"; }
check_files() { [[ ${#checks[@]} -eq 0 ]] || printf 'scripts/roots/checks/%s.sh\n' "${checks[@]}"; }

# read_kind KIND: sets the kind's variables from scripts/roots/KIND.sh over their defaults, or
# fails, naming each fault of the file.
read_kind() {
  local faults fault
  faults=$(kind_faults "$1") || faults=${faults:-"it cannot be read as bash"}
  if [[ -n $faults ]]; then
    while IFS= read -r fault; do
      echo "scripts/roots/$1.sh: $fault" >&2
    done <<<"$faults"
    return 1
  fi
  declare_kind "$1"
  # shellcheck source=../trixie.sh
  source "scripts/roots/$1.sh"
}

# The kinds, one a line with its tier and, on trial, its reason ("arm64 stable"); fails where a
# kind's file has a fault.
list_kinds() {
  local file name status=0
  for file in scripts/roots/*.sh; do
    name=${file##*/} name=${name%.sh}
    (read_kind "$name" && echo "$name $tier${reason:+ $reason}") || status=1
  done
  return $status
}

# The compilers that build in the root, as arguments of env: a foreign root's are the native
# cross compilers (make/native.sh).
kind_compilers() {
  [[ -z $triplet ]] || echo "CC=$triplet-gcc CXX=$triplet-g++"
}

# The lines the kind's runtime writes to standard error of its own accord, for the tests, which
# take them as the runtime's (tests/support/process.cpp): one argument of env, or none.
kind_test_environment() {
  [[ ${#runtime_warnings[@]} -eq 0 ]] ||
    printf 'TANDRIL_RUNTIME_WARNINGS=%s\0' "$(printf '%s\n' "${runtime_warnings[@]}")"
}
