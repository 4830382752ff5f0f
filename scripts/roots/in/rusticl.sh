#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs in the Debian 13 root: the demo built in BUILD, on Mesa's rusticl alone (llvmpipe); the
# platform and device names it lists must be clinfo's, and its kernel must run.
# Usage: rusticl.sh BUILD
set -euo pipefail
library=$(find /usr/lib -name libRusticlOpenCL.so.1 | head -n 1)
mkdir -p /tmp/rusticl
echo "$library" >/tmp/rusticl/rusticl.icd
export OCL_ICD_VENDORS=/tmp/rusticl RUSTICL_ENABLE=llvmpipe MESA_SHADER_CACHE_DIR=/tmp/mesa
cd "$1"
out=$(./tandril-demo)
printf '%s\n' "$out"
names=$(sed -n 's/^Platform [0-9]*: \(.*\) \[Version: .*/\1/p
  s/^ - Device [0-9]*: \(.*\) - .* (Vendor ID: .*/ \1/p' <<<"$out")
expected=$(clinfo -l | sed -n 's/^Platform #[0-9]*: //p; s/^.*-- Device #[0-9]*: / /p')
echo "clinfo -l:"
clinfo -l
if [[ $names != "$expected" ]]; then
  echo "rusticl.sh: the listing differs from clinfo -l"
  exit 1
fi
[[ $out == *"Output: ABCDEABCDE" ]]
