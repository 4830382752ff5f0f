#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck source-path=SCRIPTDIR
# Builds and tests the program in a Debian root of another kind, made, cached and locked here.
# Each kind's facts are scripts/roots/KIND.sh; the plumbing is scripts/roots/lib; what runs
# inside a root is scripts/roots/in. The step runs scripts/demo.sh there, then the tests of the
# kind's presets, less the labels it leaves out, then the kind's own checks.
#
#   scripts/test-arch.sh KIND             the step
#   scripts/test-arch.sh --prepare KIND   only makes the root, or finds it made and up to date
# Both exit 77, doing nothing, where this host is such a root (same release, same architecture).
#
# Sets up qemu user mode on the host where a kind needs it and says what it changed. The roots
# are kept in $TANDRIL_ARCH_CACHE (default /var/cache/tandril-arch; a relative path is taken from
# the caller's folder), one per kind, made again when a file that makes them changes or a check
# finds one damaged, and upgraded when their package lists are a day old. Packages come from
# the Debian mirror that this machine's apt uses. Needs root.
#
# Everything runs in a PID and mount namespace of its own: an interrupt, the end of the script or
# of the process that started it ends all it started, in the roots too, and leaves no mount.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

# shellcheck source=roots/lib/kind.sh
source scripts/roots/lib/kind.sh
kinds=()
for file in scripts/roots/*.sh; do
  file=${file##*/}
  kinds+=("${file%.sh}")
done
usage() {
  echo "usage: scripts/test-arch.sh [--prepare] $(IFS='|' && echo "${kinds[*]}")" >&2
  exit 2
}
arguments=("$@")
prepareOnly=0
if [[ ${1:-} == --prepare ]]; then
  prepareOnly=1
  shift
fi
[[ $# -eq 1 && " ${kinds[*]} " == *" $1 "* ]] || usage
read_kind "$1" || exit 2
if [[ $(id -u) -ne 0 ]]; then
  echo "scripts/test-arch.sh: needs root (debootstrapping, chroot and binfmt_misc)" >&2
  exit 1
fi

# shellcheck source=roots/lib/namespace.sh
source scripts/roots/lib/namespace.sh
# shellcheck source=roots/lib/host.sh
source scripts/roots/lib/host.sh
# shellcheck source=roots/lib/make.sh
source scripts/roots/lib/make.sh
# shellcheck source=roots/lib/cache.sh
source scripts/roots/lib/cache.sh
# shellcheck source=roots/lib/step.sh
source scripts/roots/lib/step.sh
# The kind's own making steps and checks, as it names them.
for file in $(making_files) $(check_files); do
  # shellcheck source=/dev/null # one of scripts/roots/make/ or checks/
  source "$file"
done
if host_is_root; then
  say "this host is Debian $suite on $arch, as the root would be: its own steps prove this;" \
    "skipped"
  exit 77
fi

cache=${TANDRIL_ARCH_CACHE:-/var/cache/tandril-arch}
[[ $cache == /* ]] || cache=$caller/$cache
cache=$(realpath -m "$cache")
# The tree as the kernel has it: a checkout reached through a symlink is the same tree.
if [[ $cache/ == "$(pwd -P)"/* ]]; then
  say "the cache $cache is inside the tree, which is copied into the roots; choose another"
  exit 2
fi
export TANDRIL_ARCH_CACHE=$cache

if [[ ${TANDRIL_ARCH_CONTAINED:-} != 1 ]]; then
  die_with_parent "${arguments[@]}"
  contain "${arguments[@]}"
fi

start=$SECONDS
# Made here, the cache is root's alone, whatever the caller's umask (cache_fault below).
(umask 022 && mkdir -p "$cache")
if why=$(cache_fault "$cache"); then
  say "the cache $cache cannot be used: $why"
  exit 2
fi
# The steps may start at once (scripts/test.sh prepares them side by side): one host set-up at
# a time, and one user of each root, for the whole run.
exec 8>"$cache/host.lock"
take_lock 8 "$cache/host.lock" "the host's set-up"
host_setup
exec 8>&-
exec 9>"$cache/$kind.lock"
take_lock 9 "$cache/$kind.lock" "the $kind root"
root_dir=$cache/$kind-$(root_key)
ready_root "$root_dir"
[[ $prepareOnly -eq 1 ]] && exit 0
run_step "$root_dir" "$start"
