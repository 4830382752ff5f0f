# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The cache of roots: its key, a root's check before use, its upgrade, its making. Sourced by
# scripts/test-arch.sh, which holds the kind's lock around all of it.
# shellcheck source=kind.sh
source "${BASH_SOURCE[0]%/*}/kind.sh"

# Prints why the cache CACHE cannot hold roots, and succeeds, when it cannot: what runs as root
# in a root is whatever its owner or anyone who can write there put in it, and a root's programs
# must run from it.
cache_fault() {
  local cache=$1 mode options
  mode=$(stat -c %a "$cache")
  options=,$(findmnt -n -o OPTIONS --target "$cache"),
  if [[ $(stat -c %u "$cache") != 0 ]]; then
    echo "it is owned by $(stat -c %U "$cache"), not root"
  elif (((8#$mode & 8#002) != 0)) || (((8#$mode & 8#020) != 0 && $(stat -c %g "$cache") != 0)); then
    echo "others can write to it (mode $mode)"
  elif [[ $options == *,noexec,* ]]; then
    echo "it is on a noexec mount, where a root's programs cannot run"
  elif [[ $options == *,ro,* ]]; then
    echo "it is on a read-only mount"
  else
    return 1
  fi
}

# What makes the kind's root: the shared making code, the kind's own making steps and the files
# they run, and the values it gives the making. How commands run in a made root is not among
# them, nor are other kinds' steps.
root_key() {
  local files
  mapfile -t files < <(making_files)
  {
    echo "$kind"
    declare -p "${making_variables[@]}"
    cat scripts/install-deps.sh scripts/roots/lib/make.sh "${files[@]}" "${make_files[@]}"
  } | sha256sum | cut -c1-16
}

# The commands the step runs in the root: its tools, and the compilers that build there.
root_commands() {
  local compilers=gcc
  [[ -z $triplet ]] || compilers="$triplet-gcc $triplet-g++"
  echo cmake ctest cpack clinfo g++ "$compilers" "${tools[@]}"
}

# Checks ROOT: every file of every installed package (the listed ones' dependencies among them)
# against its sum, then, inside it, the packages install-deps.sh lists for it, the kind's
# extra_packages and the commands the step runs; prints the first fault and fails on it.
check_root() {
  local root=$1 packages commands fault file owner
  if [[ ! -x $root/usr/bin/env || ! -x $root/usr/bin/dpkg-query ]]; then
    echo "it has no /usr/bin/env or dpkg-query"
    return 1
  fi
  # By this machine's dpkg: under qemu the root's own takes twice as long. Changed conffiles are
  # the admin's.
  fault=$(dpkg --root="$root" --verify 2>/dev/null | grep -v -E '^.{9} c ' | head -n 1 || true)
  if [[ -n $fault ]]; then
    file=/${fault#*/}
    owner=$(dpkg-query --admindir="$root/var/lib/dpkg" -S "$file" 2>/dev/null |
      grep -v '^diversion ' | head -n 1 | cut -d: -f1 || true)
    if [[ $fault == missing* ]]; then
      echo "$file of ${owner:-no package} is missing"
    else
      echo "$file of ${owner:-no package} is not as dpkg installed it ($fault)"
    fi
    return 1
  fi
  mapfile -t packages < <(scripts/install-deps.sh --list "$deps")
  packages+=("${extra_packages[@]}")
  read -r -a commands < <(root_commands)
  in_tool "$root" check "${packages[@]}" -- "${commands[@]}" 2>&1 | tail -n 1
  [[ ${PIPESTATUS[0]} -eq 0 ]]
}

# Brings ROOT (and its native root) up to date with its release's sources, updates and security
# among them, once a day. An update that finds the lists unchanged leaves their dates as they
# were, so the time of the last one is the stamp STAMP's. An upgrade that fails, or reaches no
# archive, leaves the stamp as it is and the root to be used as it is.
upgrade_root() {
  local root=$1 stamp=$2 count=0 part begin=$SECONDS log=${1%/root}/upgrade.log lists
  [[ -e $stamp && -z $(find "$stamp" -mmin +1440) ]] && return 0
  # (date's failure on a missing stamp would end the run here.)
  if [[ -e $stamp ]]; then
    lists="its package lists are from $(date -r "$stamp" '+%F %T')"
  else
    lists="the date of its package lists is unknown (no $stamp)"
  fi
  say "$lists; upgrading it"
  for part in "$root" "$root/opt/native"; do
    [[ -d $part/var/lib/dpkg ]] || continue
    if ! in_tool "$part" upgrade >"$log" 2>&1; then
      say "upgrading ${part#"${root%/root}/"} failed ($(grep -m 1 -E '^(E|W): ' "$log" ||
        tail -n 1 "$log")); using the root as it is: $lists (log: $log)"
      return 0
    fi
    count=$((count + $(tail -n 1 "$log")))
  done
  touch "$stamp"
  say "upgraded $count packages in $((SECONDS - begin)) s"
}

# Makes the root at ROOT_DIR/root from nothing, in a folder of its own beside it with its log
# and temporary folder (mmdebstrap's, which an interrupt leaves, go with the next making). The
# kind's other roots go only once the new one is made and sound, each losing its ready first;
# ready is the last thing written.
make_again() {
  local root_dir=$1 new=$1.making begin=$SECONDS cause why old
  say "making the root $root_dir (log: $new/make.log while it is made)"
  # A root left by a run that was cut off may still hold a mount; never follow one.
  rm -rf --one-file-system "${root_dir%-*}"-*.making
  mkdir -p "$new/tmp"
  # In the background, where a failing command still ends it (in a condition it would not).
  TMPDIR=$new/tmp make_root "$new/root" >"$new/make.log" 2>&1 9>&- &
  if ! wait $!; then
    cause=$(making_cause "$new/make.log" || true)
    if [[ -n $cause ]]; then
      say "making the root failed: $cause (line $(grep -n -m 1 -F "$cause" "$new/make.log" |
        cut -d: -f1) of $new/make.log)"
    else
      tail -n 40 "$new/make.log"
      say "making the root failed; the whole log is $new/make.log"
    fi
    unmakable "$new/make.log"
    exit 1
  fi
  rm -rf "$new/tmp"
  grep '^test-arch.sh' "$new/make.log" || true
  if ! why=$(check_root "$new/root"); then
    say "the root just made fails its check: $why"
    exit 1
  fi
  for old in "${root_dir%-*}"-*; do
    [[ $old == "$new" ]] && continue
    rm -f "$old/ready"
    rm -rf --one-file-system "$old"
  done
  mv "$new" "$root_dir"
  touch "$root_dir/lists-updated" "$root_dir/ready"
  say "root made in $((SECONDS - begin)) s"
}

# Where the making failed for want of the demo's platform (install-deps.sh's words in LOG), says
# so in the kind's own terms: the release, what it lacks, and the kind's variables that mend it.
unmakable() {
  local package
  package=$(sed -n "/^Debian has no [^ ]* for $arch, and no OpenCL platform /{
    s/^Debian has no \([^ ]*\) .*/\1/p
    q
  }" "$1")
  [[ -n $package ]] || return 0
  say "the kind $kind cannot be made: Debian $suite has no $package for $arch; in" \
    "scripts/roots/$kind.sh, make_steps=(native pocl deps) with llvm, pocl_cpu and" \
    "pocl_build_packages builds PoCL from pocl-source, as s390x's does"
}

# ready_root ROOT_DIR: leaves the kind's root made, sound and up to date at ROOT_DIR/root.
ready_root() {
  local root_dir=$1 root=$1/root why
  if [[ -e $root_dir/ready ]]; then
    if why=$(check_root "$root"); then
      say "using the root $root_dir, made $(date -r "$root_dir/ready" '+%F %T')"
      upgrade_root "$root" "$root_dir/lists-updated"
      return
    fi
    say "the root $root_dir is damaged ($why); making it again"
  elif [[ -d $root_dir ]]; then
    say "the root $root_dir has no ready stamp (its making or removal was cut off); making it again"
  elif compgen -G "${root_dir%-*}-*/ready" >/dev/null; then
    say "the files that make the root changed since its root in ${root_dir%/*} was made"
  fi
  make_again "$root_dir"
}
