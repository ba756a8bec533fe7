#!/usr/bin/env bash
# Stops the private nginx started by nginx-start.sh.
#   scripts/nginx-stop.sh PREFIX
set -uo pipefail
prefix=${1:?prefix folder}
exec "$(dirname "$0")/stop-pidfile.sh" "$prefix/nginx.pid"
