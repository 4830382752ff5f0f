# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Mesa's OpenCL libraries, without registering its platforms: a default run would stop at
# rusticl and Clover, which offer no device unless told which driver to use.

make_mesa() {
  timed "Mesa's OpenCL installed" in_root "$1" env DEBIAN_FRONTEND=noninteractive apt-get \
    install -y -qq --no-install-recommends \
    -o DPkg::Options::=--path-exclude=/etc/OpenCL/vendors/mesa.icd \
    -o DPkg::Options::=--path-exclude=/etc/OpenCL/vendors/rusticl.icd mesa-opencl-icd
}
