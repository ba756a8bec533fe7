#!/usr/bin/env bash
# Stops the private tinyproxy started by tinyproxy-start.sh.
#   scripts/tinyproxy-stop.sh PREFIX
set -uo pipefail
prefix=${1:?prefix folder}
exec "$(dirname "$0")/stop-pidfile.sh" "$prefix/tinyproxy.pid"
