# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the run reads of its processes in /proc. Sourced by scripts/test.sh and the files here.

# Whether the process $1 is still the child of $2: not once $2 has ended, however it ended (a
# SIGKILL, which no trap sees).
childOf() {
  local parent
  read -r _ _ _ parent _ 2>/dev/null <"/proc/$1/stat" && [[ $parent == "$2" ]]
}
