#!/usr/bin/env bash
# Starts a private INN 2 news server for the news tests. Everything it writes (configuration,
# spool, overview, history, logs, run files) lives under PREFIX; the programs come from the
# folder that install-deps.sh unpacked INN into. It listens on 127.0.0.1:PORT only, and readers
# must log in with AUTHINFO USER/PASS as USER and PASSWORD. The groups named after the password
# are created empty (besides the groups every INN server has).
#   scripts/inn-start.sh [--stock] PREFIX PORT USER PASSWORD GROUP...
# By default every connection, from 127.0.0.1 too, is handed to the reader server at once.
# QUARN_INN_CLIENT_TIMEOUT (seconds, 600 by default): how long a reader may stay idle before the
# server closes its connection.
# With --stock the peers are set up as a stock install sets them up: connections from the local
# host are a feeding peer, greeted by innd itself in transit mode, so a reader has to ask for
# reader mode (MODE READER) before it can log in or read.
set -euo pipefail
stock=0
if [ "${1:-}" = --stock ]; then
  stock=1
  shift
fi
prefix=${1:?prefix folder}
port=${2:?port}
user=${3:?reader user}
password=${4:?reader password}
shift 4
groups=("$@")

inn=${QUARN_INN_ROOT:-/opt/quarn-test-peers/inn}
news=$inn/usr/lib/news
if [ ! -x "$news/bin/innd" ]; then
  echo "INN is not unpacked in $inn (run scripts/install-deps.sh)" >&2
  exit 1
fi
export LD_LIBRARY_PATH=$news:$inn/usr/lib/x86_64-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

# A server left over from an earlier run of this build folder goes first.
script_dir=$(cd "$(dirname "$0")" && pwd)
if [ -d "$prefix" ]; then
  "$script_dir/inn-stop.sh" "$prefix" || true
  rm -rf "$prefix"
fi
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
mkdir -p "$prefix"/{etc,db,run,log,tmp,http} "$prefix"/spool/{articles,overview,incoming,outgoing,archive}

# innd drops to the news user when started as root; otherwise it runs as the caller.
if [ "$(id -u)" -eq 0 ]; then
  run_user=news
  run_group=news
else
  run_user=$(id -un)
  run_group=$(id -gn)
fi
as_news() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid="$run_user" --regid="$run_group" --init-groups -- "$@"
  else
    "$@"
  fi
}

# Only bindaddress is set, so innd makes no IPv6 socket at all (this INN takes no "none" for
# bindaddress6: it logs the word as an invalid address).
cat >"$prefix/etc/inn.conf" <<CONF
organization:       "Quarn test server"
pathhost:           quarn-test.invalid
domain:             quarn-test.invalid
fromhost:           quarn-test.invalid
server:             127.0.0.1
bindaddress:        127.0.0.1
port:               $port
nnrpdpostport:      $port
runasuser:          $run_user
runasgroup:         $run_group
ovmethod:           tradindexed
hismethod:          hisv6
enableoverview:     true
useoverchan:        false
wireformat:         true
storeonxref:        true
maxartsize:         20000000
localmaxartsize:    20000000
maxconnections:     100
artcutoff:          0
pgpverify:          false
docancels:          none
checkincludedtext:  false
nnrpdcheckart:      true
readerswhenstopped: false
noreader:           false
allownewnews:       true
status:             0
timer:              0
htmlstatus:         false
logstatus:          false
logsitename:        false
doinnwatch:         false
nicekids:           0
nicennrpd:          0
nnrpdloadlimit:     0
initialtimeout:     30
clienttimeout:      ${QUARN_INN_CLIENT_TIMEOUT:-600}
mta:                "/bin/true %s"
mailcmd:            /bin/true
pathnews:           $news
pathbin:            $news/bin
pathcontrol:        $news/bin/control
pathfilter:         $prefix/etc/filter
pathetc:            $prefix/etc
pathdb:             $prefix/db
pathrun:            $prefix/run
pathlog:            $prefix/log
pathhttp:           $prefix/http
pathspool:          $prefix/spool
patharticles:       $prefix/spool/articles
pathoverview:       $prefix/spool/overview
pathincoming:       $prefix/spool/incoming
pathoutgoing:       $prefix/spool/outgoing
patharchive:        $prefix/spool/archive
pathtmp:            $prefix/tmp
CONF
mkdir -p "$prefix/etc/filter"

cat >"$prefix/etc/storage.conf" <<'CONF'
method tradspool {
    newsgroups: *
    class: 0
}
CONF
printf 'ME:*::\n' >"$prefix/etc/newsfeeds"
if [ $stock -eq 1 ]; then
  # As installed: the local host is a feeding peer; its connections stay with innd.
  printf 'streaming: true\nmax-connections: 8\npeer ME {\n  hostname: "localhost, 127.0.0.1, ::1"\n}\n' \
    >"$prefix/etc/incoming.conf"
else
  # No feeding peers: every connection, 127.0.0.1 included, is a reader handed to nnrpd.
  printf 'streaming: true\n' >"$prefix/etc/incoming.conf"
fi
printf '*:A:never:never:never\n' >"$prefix/etc/expire.ctl"
: >"$prefix/etc/control.ctl"
printf 'cancels {\n    canlockuser: [ ]\n    canlockadmin: [ ]\n}\n' >"$prefix/etc/inn-secrets.conf"
: >"$prefix/etc/moderators"
: >"$prefix/etc/distributions"

# Readers log in; the password is checked against a crypt(3) file.
hash=$(perl -e 'print crypt($ARGV[0], "\$6\$quarntest\$")' "$password")
printf '%s:%s\n' "$user" "$hash" >"$prefix/etc/readers.passwd"
cat >"$prefix/etc/readers.conf" <<CONF
auth "local" {
    hosts: "127.0.0.1, localhost, ::1"
    auth: "ckpasswd -f $prefix/etc/readers.passwd"
}
access "readers" {
    users: "$user"
    newsgroups: "*"
    access: RPA
}
CONF

now=$(date +%s)
{
  printf 'control 0000000000 0000000001 n\ncontrol.cancel 0000000000 0000000001 n\njunk 0000000000 0000000001 n\n'
  for g in "${groups[@]}"; do printf '%s 0000000000 0000000001 y\n' "$g"; done
} >"$prefix/db/active"
{
  printf 'control %s quarn\ncontrol.cancel %s quarn\njunk %s quarn\n' "$now" "$now" "$now"
  for g in "${groups[@]}"; do printf '%s %s quarn\n' "$g" "$now"; done
} >"$prefix/db/active.times"
{
  printf 'control\tVarious control messages (no posting).\n'
  printf 'control.cancel\tCancel messages (no posting).\n'
  printf 'junk\tUnfiled articles (no posting).\n'
  for g in "${groups[@]}"; do printf '%s\tQuarn test group.\n' "$g"; done
} >"$prefix/db/newsgroups"
: >"$prefix/db/history"

if [ "$(id -u)" -eq 0 ]; then
  chown -R "$run_user:$run_group" "$prefix"
fi
chmod 755 "$prefix"
(cd "$prefix/db" && as_news env INNCONF="$prefix/etc/inn.conf" LD_LIBRARY_PATH="$LD_LIBRARY_PATH" \
  "$news/bin/makedbz" -i -o) >"$prefix/log/makedbz.log" 2>&1 || {
  echo "makedbz failed" >&2
  cat "$prefix/log/makedbz.log" >&2
  exit 1
}

# innd in the foreground of a background job; its pid is kept for the stop script.
INNCONF="$prefix/etc/inn.conf" "$news/bin/innd" -f >"$prefix/log/innd.out" 2>&1 </dev/null &
echo $! >"$prefix/run/innd.job"

# Ready once the server greets on the port (bounded: 15 seconds).
for _ in $(seq 1 150); do
  if ! kill -0 "$(cat "$prefix/run/innd.job")" 2>/dev/null; then
    break
  fi
  if { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
    greeting=""
    read -r -t 5 greeting <&3 || true
    exec 3<&- 3>&-
    case "$greeting" in
      200* | 201*) exit 0 ;;
    esac
  fi
  sleep 0.1
done
echo "innd did not start on port $port" >&2
cat "$prefix/log/innd.out" "$prefix"/log/*.err "$prefix"/log/news.notice 2>/dev/null >&2 || true
"$script_dir/inn-stop.sh" "$prefix" || true
exit 1
