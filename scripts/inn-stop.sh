#!/usr/bin/env bash
# Stops the private INN started by inn-start.sh: an orderly "ctlinnd shutdown", then, when the
# server has not gone within five seconds, a kill of the server and of the readers it started.
#   scripts/inn-stop.sh PREFIX
set -uo pipefail
prefix=${1:?prefix folder}
[ -d "$prefix" ] || exit 0
prefix=$(cd "$prefix" && pwd)
inn=${QUARN_INN_ROOT:-/opt/quarn-test-peers/inn}
news=$inn/usr/lib/news
export LD_LIBRARY_PATH=$news:$inn/usr/lib/x86_64-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

pid=""
[ -f "$prefix/run/innd.job" ] && pid=$(cat "$prefix/run/innd.job")
if [ -z "$pid" ] && [ -f "$prefix/run/innd.pid" ]; then pid=$(cat "$prefix/run/innd.pid"); fi
[ -n "$pid" ] || exit 0
kill -0 "$pid" 2>/dev/null || exit 0

# Readers (nnrpd) started by this server, noted before it goes.
readers=$(pgrep -P "$pid" 2>/dev/null || true)
if [ -f "$prefix/etc/inn.conf" ]; then
  INNCONF="$prefix/etc/inn.conf" timeout 5 "$news/bin/ctlinnd" -t 3 shutdown "tests done" >/dev/null 2>&1 || true
fi
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill "$pid" 2>/dev/null || true
  sleep 0.5
  kill -9 "$pid" 2>/dev/null || true
fi
# Readers whose clients are still connected would run on after the server.
for p in $readers; do kill "$p" 2>/dev/null || true; done
exit 0
