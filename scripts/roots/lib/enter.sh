#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs in a mount and PID namespace of its own (in_root in namespace.sh starts it): mounts what a
# root needs, for this command only, and runs the command chrooted there. The command is not the
# namespace's first process: qemu, which kills itself with a fatal signal, would wait for ever
# there, where the kernel drops that signal.
# Usage: enter.sh SCRIPTS ROOT [--bind FROM TO]... COMMAND...
set -euo pipefail
scripts=$1 root=$2
shift 2
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
# PoCL lists its CPU device from /sys (on Debian 13 armhf it has none without it).
mount -t sysfs sysfs "$root/sys"
mount -t tmpfs tmpfs "$root/tmp"
mkdir -p "$root/run/tandril"
mount --bind -o ro "$scripts" "$root/run/tandril"
while [[ ${1:-} == --bind ]]; do
  mount --bind "$2" "$root$3"
  shift 3
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
trap 'exit 130' INT
trap 'exit 143' TERM
# PoCL's kernel cache in this command's own /tmp: every run compiles its kernels, as a user's
# first run does, and what the runtime says while compiling shows on every run.
chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb POCL_CACHE_DIR=/tmp/pocl \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@" &
wait $!
