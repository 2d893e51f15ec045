#!/usr/bin/env bash
# The demo node's tosser schedule: whenever the gateway's flag file appears,
# take it away and run crashmail on the inbound, as a sysop's node would.
#   scripts/demo-tosser.sh FLAG_FILE CRASHMAIL_PREFS [WATCHED_PID]
# Ends with WATCHED_PID (the gateway) when one is given.
set -u
flag=$1
prefs=$2
watched=${3:-}
while [ -z "$watched" ] || kill -0 "$watched" 2>/dev/null; do
  if [ -e "$flag" ]; then
    rm -f "$flag"
    crashmail SETTINGS "$prefs" TOSS >/dev/null 2>&1 || echo "demo tosser: crashmail failed (see its log)" >&2
  fi
  sleep 1
done
