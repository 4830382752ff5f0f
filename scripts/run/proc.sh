# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the run reads of its processes in /proc. Sourced by scripts/test.sh and the files here.

# Whether the process $1 is still the child of $2: not once $2 has ended, however it ended (a
# SIGKILL, which no trap sees).
childOf() {
  local parent
  read -r _ _ _ parent _ 2>/dev/null <"/proc/$1/stat" && [[ $parent == "$2" ]]
}

# The kernel's clock ticks in a second, in which /proc gives processor times.
ticksPerSecond=$(getconf CLK_TCK)
# processorTime VAR [self]: sets VAR to the processor time, user and system, in hundredths of a
# second, of the shell that calls this: that of its children that it has waited for, and of
# theirs that they waited for, down the tree; with self, its own too. A process that left the
# tree before its end (a daemon, which init inherits: Wine's wineserver) is not counted.
processorTime() {
  local stat fields total
  read -r stat <"/proc/$BASHPID/stat"
  # The fields after the command's name, which may hold spaces: the state is the first.
  read -r -a fields <<<"${stat##*) }"
  total=$((fields[13] + fields[14]))
  [[ ${2:-} != self ]] || total=$((total + fields[11] + fields[12]))
  printf -v "$1" '%s' $((total * 100 / ticksPerSecond))
}
