#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages on a bare Debian root, as a user would, and takes them out
# again: apt-get pulls what they need from Debian, ldconfig's cache has the library (through the
# trigger alone), the installed program runs beside its installed kernel, man shows both pages,
# pkg-config prints only the libraries' flags, nothing of /usr, a client builds against the -dev
# package with find_package and with pkg-config (scripts/deb-bare-root/client.sh in the root), the
# -dev package's example builds where it lies (example.sh), and after apt-get purge no file of the packages is
# left and ldconfig's cache no longer has the library.
# Needs root, mmdebstrap and Debian's mirrors; not part of the test command.
# Usage: scripts/deb-bare-root.sh [--release NAME] [PACKAGE.deb...]
#   NAME: the Debian release of the root (default bookworm; trixie for Debian 13)
#   PACKAGE.deb: default build/release/*.deb, all five
set -euo pipefail
cd "$(dirname "$0")/.."

release=bookworm
if [[ ${1:-} == --release ]]; then
  [[ $# -ge 2 ]] || { echo "usage: scripts/deb-bare-root.sh [--release NAME] [PACKAGE.deb...]" >&2; exit 2; }
  release=$2
  shift 2
fi
debs=("$@")
if [[ ${#debs[@]} -eq 0 ]]; then
  debs=(build/release/*.deb)
fi
for deb in "${debs[@]}"; do
  [[ -f "$deb" ]] || {
    echo "deb-bare-root.sh: no package $deb; build them with cmake --preset release," \
      "cmake --build --preset release, then cpack -G DEB in build/release" >&2
    exit 2
  }
done

root=$(mktemp -d)
# shellcheck disable=SC2317,SC2329 # run by the trap
cleanUp() {
  local mount
  for mount in dev/pts proc sys; do
    if mountpoint -q "$root/$mount" && ! umount "$root/$mount"; then
      echo "deb-bare-root.sh: $root/$mount is still mounted; $root is left in place" >&2
      return
    fi
  done
  rm -rf "$root"
}
trap cleanUp EXIT

mmdebstrap --variant=apt --quiet "$release" "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount -t devpts devpts "$root/dev/pts"
mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
cp -r tests/package/client "$root/tmp/client"
cp -r scripts/deb-bare-root "$root/tmp/bare"
names=() inRootDebs=()
for deb in "${debs[@]}"; do
  names+=("$(dpkg-deb --field "$deb" Package)")
  inRootDebs+=("/tmp/debs/${deb##*/}")
done

inRoot() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

echo "== apt-get install ${debs[*]##*/}"
inRoot apt-get update -qq
inRoot env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${inRootDebs[@]}" man-db >/dev/null
# The packages, and what apt took from Debian for them.
inRoot dpkg-query -W "${names[@]}" ocl-icd-libopencl1 ocl-icd-opencl-dev pocl-opencl-icd

echo "== ldconfig -p | grep libtandril"
inRoot ldconfig -p | grep -F libtandril || { echo "deb-bare-root.sh: ldconfig has no libtandril" >&2; exit 1; }

echo "== cd /usr/share/tandril && tandril-demo"
inRoot env -C /usr/share/tandril tandril-demo | tee "$root/tmp/output"
tail -n 2 "$root/tmp/output" | diff -u <(printf 'Input:  AAAAAAAAAA\nOutput: ABCDEABCDE\n') -

echo "== man tandril-demo"
head -n 8 <<<"$(inRoot env MANWIDTH=80 man -P cat tandril-demo)"
echo "== man 3 tandril"
head -n 8 <<<"$(inRoot env MANWIDTH=80 man -P cat 3 tandril)"

echo "== a client, with find_package and with pkg-config"
inRoot env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq g++ cmake make pkgconf >/dev/null
multiarch=$(inRoot dpkg-architecture -q DEB_HOST_MULTIARCH 2>/dev/null || inRoot gcc -print-multiarch)
for pair in "tandril|-ltandril -lOpenCL" \
  "tandril-static|-DTANDRIL_STATIC_DEFINE /usr/lib/$multiarch/libtandril.a -lOpenCL"; do
  echo "== pkg-config --cflags --libs ${pair%%|*}"
  flags=$(inRoot pkg-config --cflags --libs "${pair%%|*}")
  echo "$flags"
  # pkgconf pads with a space at one end or the other, by version: only the words count.
  read -r -a words <<<"$flags"
  [[ ${words[*]} == "${pair#*|}" ]] || { echo "deb-bare-root.sh: not '${pair#*|}'" >&2; exit 1; }
done
for mode in find_package pkg_config; do
  inRoot bash /tmp/bare/client.sh "$mode" | tee "$root/tmp/client.output"
  diff -u <(echo ABCDEABCDE) "$root/tmp/client.output"
done

echo "== the example of /usr/share/doc/libtandril-dev/examples"
inRoot bash /tmp/bare/example.sh | tail -n 1 | diff -u <(echo ABCDEABCDE) -

echo "== apt-get purge ${names[*]}"
files=$(for deb in "${debs[@]}"; do dpkg-deb --contents "$deb"; done |
  awk '{ sub(/^\./, "", $6); if ($6 != "/") print $6 }' | sort -u)
inRoot env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${names[@]}" >/dev/null
left=0
while IFS= read -r path; do
  # A folder that other packages share stays; one of these packages' own must go.
  if [[ -L "$root$path" || -f "$root$path" ]] ||
    [[ -d "$root$path" && -z "$(inRoot dpkg-query -S "$path" 2>/dev/null)" ]]; then
    echo "left behind: $path"
    left=1
  fi
done <<<"$files"
[[ $left -eq 0 ]] && echo "no file of the packages is left"
if inRoot ldconfig -p | grep -F libtandril; then
  echo "deb-bare-root.sh: ldconfig still has libtandril after the purge" >&2
  left=1
else
  echo "ldconfig -p names no libtandril"
fi
exit $left
