#!/usr/bin/env bash
# Stops the private nginx started by nginx-start.sh.
#   scripts/nginx-stop.sh PREFIX
set -uo pipefail
prefix=${1:?prefix folder}
pidfile=$prefix/nginx.pid
[ -f "$pidfile" ] || exit 0
pid=$(cat "$pidfile")
kill "$pid" 2>/dev/null || exit 0
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || exit 0
  sleep 0.1
done
kill -9 "$pid" 2>/dev/null || true
exit 0
