#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's way to the library for a user who is not root (home-client.sh), in a home of its
# own that holds a copy of the source. Run by root, it runs as nobody, in a folder that nobody
# owns; otherwise as this user, in WORK/home. The OpenCL vendors folder is copied in, where
# nobody can read it.
# Usage: home-install.sh SOURCE WORK
set -euo pipefail
source=$1 work=$2
client=$(realpath "$(dirname "$0")/home-client.sh")

rm -rf "$work"
mkdir -p "$work"
if [[ $(id -u) -eq 0 ]]; then
  # shellcheck source=nobody.sh
  source "$(dirname "$0")/nobody.sh"
  nobodyFolder tandril-home "${TMPDIR:-/tmp}" /tmp
  home=$other
  as=(asNobody)
else
  home=$work/home
  mkdir "$home"
  as=(env HOME="$home")
fi
tar -C "$source" --exclude=./build --exclude=./.git -c . | (mkdir "$home/tandril" && tar -C "$home/tandril" -x)
cp -r "${OCL_ICD_VENDORS:?names the vendors folder of the tests}" "$home/vendors"
cp "$client" "$home/home-client.sh"
[[ ${as[0]} != asNobody ]] || chown -R nobody "$home"
(cd "$home" && "${as[@]}" OCL_ICD_VENDORS="$home/vendors" POCL_CACHE_DIR="$home/pocl-cache" \
  ./home-client.sh)
