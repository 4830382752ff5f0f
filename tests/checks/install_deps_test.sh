#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/install-deps.sh where Debian builds only some of its packages (s390x has no PoCL,
# Oclgrind or Wine), with id, dpkg, dpkg-query, apt-cache and apt-get stubbed: what it prints,
# its status, and what it asks apt to install. Given a build's CMakeCache.txt, also that every
# file its configure step found belongs to a package that --default-tests installs, or to one
# that every Debian system has, so that a fresh root configures as this machine did.
# Usage: install_deps_test.sh SCRIPT [CMAKE_CACHE]
set -euo pipefail
script=$1
cache=${2:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/vendors/none" "$work/vendors/pocl"
touch "$work/vendors/pocl/pocl.icd"
stub() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$work/bin/$1" && chmod +x "$work/bin/$1"; }
stub id 'echo 0'
# shellcheck disable=SC2016 # a stub's body, expanded when the stub runs
stub dpkg '[[ $1 == --print-architecture ]] && echo "$STUB_ARCH"'
# shellcheck disable=SC2016 # a stub's body, expanded when the stub runs
stub dpkg-query 'for p in $STUB_INSTALLED; do
  [[ $p == "${!#}" ]] && echo "install ok installed"
done; true'
# As real apt: apt-cache prints nothing for a package the lists do not hold, no candidate for
# one that other packages only name (wine64 on s390x), and a version table longer than a pipe
# holds for the others (a reader that stops early must not matter).
# shellcheck disable=SC2016 # a stub's body, expanded when the stub runs
stub apt-cache 'for name in "${@:2}"; do
  for p in $STUB_ABSENT; do [[ $p == "$name" ]] && continue 2; done
  candidate=1.0
  for p in $STUB_REFERENCED; do [[ $p == "$name" ]] && candidate="(none)"; done
  printf "%s:\n  Installed: (none)\n  Candidate: %s\n  Version table:\n" "$name" "$candidate"
  [[ $candidate == "(none)" ]] || for i in {1..4000}; do printf "     1.0~%s 500\n" "$i"; done
done'
# shellcheck disable=SC2016 # a stub's body, expanded when the stub runs
stub apt-get 'echo "$*" >>"$STUB_LOG"'

failed=0
# run NAME ARCH ABSENT VENDORS ARGS...: sets out, err, status and installed (what apt-get got).
run() {
  local name=$1
  : >"$work/$name.log"
  status=0
  out=$(env PATH="$work/bin:$PATH" STUB_ARCH="$2" STUB_ABSENT="$3" STUB_INSTALLED="${STUB_INSTALLED:-}" \
    STUB_REFERENCED="${STUB_REFERENCED:-}" \
    STUB_LOG="$work/$name.log" OCL_ICD_VENDORS="$work/vendors/$4" "$script" "${@:5}" \
    2>"$work/$name.err") || status=$?
  err=$(<"$work/$name.err")
  installed=$(sed -n 's/^install .*--no-install-recommends //p' "$work/$name.log")
}
expect() {
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL: %s\n  expected: %s\n  actual:   %s\n' "$1" "$3" "$2"
    failed=1
  fi
}

run amd64 amd64 "" none --tests
everything=$installed
expect "amd64: status" "$status" 0
expect "amd64: standard error" "$err" ""
expect "amd64: PoCL installed" "$([[ " $everything " == *" pocl-opencl-icd "* ]] && echo yes)" yes

run demo s390x "pocl-opencl-icd" none
expect "s390x demo, no platform: status" "$status" 1
expect "s390x demo, no platform: the one line" "$out$err" "Debian has no pocl-opencl-icd for \
s390x, and no OpenCL platform is registered in $work/vendors/none: install one \
(scripts/test-arch.sh s390x builds PoCL from Debian's pocl-source), then run this command again."
expect "s390x demo, no platform: nothing installed" "$installed" ""

STUB_REFERENCED=wine64 run built s390x "pocl-opencl-icd oclgrind" pocl --tests
expect "s390x with a platform: status" "$status" 0
expect "s390x with a platform: standard error" "$err" \
  "Not in this Debian release for s390x, left out: pocl-opencl-icd oclgrind wine64"
rest=$(tr ' ' '\n' <<<"$everything" | grep -vx -e pocl-opencl-icd -e oclgrind -e wine64 | xargs)
expect "s390x with a platform: the rest installed, in order" "$installed" "$rest"

# --default-tests takes the default preset's packages only (the i386 root's): none of the clang
# preset, lint or the Windows build.
run roots s390x "pocl-opencl-icd oclgrind" pocl --default-tests
expect "s390x roots: status" "$status" 0
expect "s390x roots: standard error" "$err" \
  "Not in this Debian release for s390x, left out: pocl-opencl-icd oclgrind"
rest=$(tr ' ' '\n' <<<"$everything" | grep -vx -e pocl-opencl-icd -e oclgrind -e clang -e clang-tidy \
  -e clang-format -e cppcheck -e shellcheck -e g++-mingw-w64-x86-64 -e wine64 | xargs)
expect "s390x roots: the default preset's packages, in order" "$installed" "$rest"
# The roots of other CPUs leave the packages' checks out, and so their tools.
run foreign s390x "pocl-opencl-icd oclgrind" pocl --foreign-tests
expect "s390x foreign tests: status" "$status" 0
rest=$(tr ' ' '\n' <<<"$rest" | grep -vx -e lintian -e devscripts -e abigail-tools -e gdb | xargs)
expect "s390x foreign tests: the default preset's packages but the packages' checks'" \
  "$installed" "$rest"

# Debian 13 has no Oclgrind; its root takes every step's packages but the Windows build's.
run trixie amd64 oclgrind pocl --linux-tests
expect "Debian 13 root: status" "$status" 0
expect "Debian 13 root: standard error" "$err" \
  "Not in this Debian release for amd64, left out: oclgrind"
rest=$(tr ' ' '\n' <<<"$everything" | grep -vx -e oclgrind -e g++-mingw-w64-x86-64 -e wine64 | xargs)
expect "Debian 13 root: all but Windows's packages, in order" "$installed" "$rest"

# The steps of scripts/test.sh named take their own packages: default, with all but Wine and
# lintian installed, asks for lintian alone. Each step's list, and the whole command's (every
# step: what --tests lists), as --list prints them.
STUB_INSTALLED=$(tr ' ' '\n' <<<"$everything" | grep -vx -e wine64 -e lintian | xargs) \
  run default-step amd64 "" pocl --steps default
expect "--steps default, Wine and lintian missing: status" "$status" 0
expect "--steps default, Wine and lintian missing: installed" "$installed" lintian
listed() { "$script" --list "$@" | xargs; }
# The stable tier's kinds, as scripts/test.sh takes them from their files.
stable=$(grep -L -E '^[^#]*\<tier=next\>' "$(dirname "$script")"/roots/*.sh | sed 's|.*/||; s/\.sh$//' | xargs)
# shellcheck disable=SC2086 # split on purpose: the steps are words
expect "--steps, every step: what --tests lists" \
  "$(listed --steps default clang asan tsan windows interrupts $stable bench)" "$(listed --tests)"
base="g++ cmake make ocl-icd-opencl-dev opencl-headers pocl-opencl-icd"
while read -r step wanted; do
  expect "--steps $step: its packages" "$(listed --steps "$step")" "$base${wanted:+ $wanted}"
done <<'EOF'
bench libbenchmark-dev
interrupts
arm64
asan googletest libgtest-dev libbenchmark-dev oclgrind clinfo valgrind pkgconf dpkg-dev groff-base dwz file
windows googletest libgtest-dev libbenchmark-dev oclgrind clinfo valgrind pkgconf dpkg-dev groff-base dwz file lintian devscripts abigail-tools gdb g++-mingw-w64-x86-64 wine64
clang googletest libgtest-dev libbenchmark-dev oclgrind clinfo valgrind pkgconf dpkg-dev groff-base dwz file lintian devscripts abigail-tools gdb clang
default googletest libgtest-dev libbenchmark-dev oclgrind clinfo valgrind pkgconf dpkg-dev groff-base dwz file lintian devscripts abigail-tools gdb clang-tidy clang-format cppcheck shellcheck
EOF

if [[ -n $cache ]]; then
  run default amd64 "" none --default-tests
  defaultSet=" $installed "
  # The project's own finds: the compiler and CMake's own tools are the build's first need.
  # Mesa's rusticl and Clover are used where they are installed, and needed nowhere.
  while IFS='=' read -r entry path; do
    [[ $entry == TANDRIL_RUSTICL_LIBRARY || $entry == TANDRIL_CLOVER_LIBRARY ]] && continue
    package=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null) || {
      expect "$entry: the package of $path" "none" "a package"
      continue
    }
    package=${package%%:*}
    package=${package%%,*}
    [[ $(dpkg-query -W -f='${Priority}' "$package") == required ]] && continue
    [[ $defaultSet == *" $package "* ]] ||
      expect "$entry: $path is from $package, which install-deps.sh --default-tests leaves out" \
        "missing" "installed"
  done < <(sed -n 's/^\(\(TANDRIL_\|OpenCL_\)[A-Z_]*\):FILEPATH=\(\/.*\)/\1=\3/p; s/^\([A-Za-z]*_DIR\):PATH=\(\/.*\/cmake\/.*\)/\1=\2/p' "$cache")
fi

for args in --test "--tests --default-tests" --steps "--steps bogus" "--steps default --tests"; do
  # shellcheck disable=SC2086 # split on purpose: the case is its words
  run usage amd64 "" none $args
  expect "usage: $args: status" "$status" 2
  expect "usage: $args: the usage line" "$err" \
    "usage: scripts/install-deps.sh [--list] [--tests | --linux-tests | --default-tests | --foreign-tests | --steps STEP...]"
done

exit $failed
