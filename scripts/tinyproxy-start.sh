#!/usr/bin/env bash
# Starts a private tinyproxy with Basic authentication for the proxy tests. It accepts clients
# from 127.0.0.1 only and forwards only to 127.0.0.1. A USER of "-" starts it without
# authentication (a proxy that asks for no login). Its log, with one line per request, is
# PREFIX/tinyproxy.log.
#   scripts/tinyproxy-start.sh PREFIX PORT USER PASSWORD
set -euo pipefail
prefix=${1:?prefix folder}
port=${2:?port}
user=${3:?user}
password=${4:?password}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)

if [ -f "$prefix/tinyproxy.pid" ] && kill -0 "$(cat "$prefix/tinyproxy.pid")" 2>/dev/null; then
  kill "$(cat "$prefix/tinyproxy.pid")" 2>/dev/null || true
  sleep 0.5
fi

# Only 127.0.0.1 may be a target.
printf '^127\\.0\\.0\\.1$\n' >"$prefix/filter"

cat >"$prefix/tinyproxy.conf" <<CONF
Port $port
Listen 127.0.0.1
Timeout 30
MaxClients 20
LogLevel Info
LogFile "$prefix/tinyproxy.log"
PidFile "$prefix/tinyproxy.pid"
Allow 127.0.0.1
$([ "$user" = "-" ] || echo "BasicAuth $user $password")
Filter "$prefix/filter"
FilterExtended On
FilterDefaultDeny Yes
FilterURLs Off
DisableViaHeader Yes
CONF
if [ "$(id -u)" -eq 0 ]; then
  printf 'User nobody\nGroup nogroup\n' >>"$prefix/tinyproxy.conf"
  chmod a+rx "$prefix"
  touch "$prefix/tinyproxy.log" && chmod a+rw "$prefix/tinyproxy.log"
fi
chmod a+r "$prefix/tinyproxy.conf" "$prefix/filter"

tinyproxy -d -c "$prefix/tinyproxy.conf" >"$prefix/stdout.log" 2>&1 &
echo $! >"$prefix/tinyproxy.pid"
for _ in $(seq 1 100); do
  if (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then
    exit 0
  fi
  sleep 0.1
done
echo "tinyproxy did not start on port $port" >&2
cat "$prefix/stdout.log" "$prefix/tinyproxy.log" >&2 2>/dev/null || true
exit 1
