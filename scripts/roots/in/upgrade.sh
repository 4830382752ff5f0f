#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs in a root: upgrades its packages from its sources, and prints how many it upgraded on the
# last line. Usage: upgrade.sh
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq --error-on=any
count=$(apt-get -s upgrade | grep -c '^Inst ' || true)
apt-get upgrade -y -qq
apt-get clean
echo "$count"
