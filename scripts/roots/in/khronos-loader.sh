#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs in a root: unpacks the Khronos ICD loader's package into FOLDER, beside ocl-icd, which it
# conflicts with, so that a test can load it by LD_LIBRARY_PATH while everything else keeps
# ocl-icd. Usage: khronos-loader.sh FOLDER
set -euo pipefail
folder=$1
cd "$(mktemp -d)"
apt-get download -qq khronos-opencl-icd-libopencl1
dpkg-deb -x khronos-opencl-icd-libopencl1_*.deb "$folder"
dpkg-deb -f khronos-opencl-icd-libopencl1_*.deb Version >"$folder/version"
