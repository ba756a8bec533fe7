#!/usr/bin/env bash
# Stops the test peer whose process id stands in PIDFILE: a TERM, then, when the process has not
# gone within five seconds, a KILL. A missing pid file or a process already gone is not an error.
#   scripts/stop-pidfile.sh PIDFILE
set -uo pipefail
pidfile=${1:?pid file}
[ -f "$pidfile" ] || exit 0
pid=$(cat "$pidfile")
kill "$pid" 2>/dev/null || exit 0
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || exit 0
  sleep 0.1
done
kill -9 "$pid" 2>/dev/null || true
exit 0
