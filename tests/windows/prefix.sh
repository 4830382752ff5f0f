#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Holds the build's Wine prefix up for a test run, and takes it down after it.
# Usage: prefix.sh up|down EMULATOR... (the emulator's last word is the Wine binary)
# Wine's own processes (services, explorer) start with the first program of a session and keep
# its standard streams: started here, on /dev/null, they hold no test's pipe open, and the
# server kept for the whole run, no test waits for them to end.
set -euo pipefail
action=$1
shift
wine=${!#}
server=${wine%/*}/wineserver
[[ $wine == */* && -x $server ]] || server=wineserver
exec </dev/null >/dev/null 2>&1
case $action in
up)
  # A server left from an earlier run would not be kept: it goes first.
  "${@:1:$#-1}" "$server" -k || true
  "${@:1:$#-1}" "$server" -w
  "${@:1:$#-1}" "$server" -p
  "$@" cmd /c exit
  ;;
down) "${@:1:$#-1}" "$server" -k || true ;;
esac
