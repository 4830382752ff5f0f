# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The Khronos ICD loader in a folder of its own, /opt/khronos-loader (in/khronos-loader.sh),
# beside the root's ocl-icd: in/ctest.sh names its libOpenCL.so.1 to the doctor's tests.

make_khronos() {
  local library
  timed "the Khronos ICD loader unpacked" in_root "$1" /run/tandril/roots/in/khronos-loader.sh \
    /opt/khronos-loader
  library=$(cd "$1" && find opt/khronos-loader -name libOpenCL.so.1)
  say "the Khronos ICD loader $(cat "$1/opt/khronos-loader/version"): /$library"
}
