#!/bin/bash
# Runs a test program under an X server of its own (xvfb-run -a); its exit status is the
# program's. xvfb-run keeps its X authority in a temporary folder that it removes when it ends,
# but not when it is killed (a test run ended at its time-out): that folder is made inside a
# private one here, removed at the end, or else by a watcher of its own session once every
# process of the run has let go of the pipe it reads (they hold its writing end, however they
# end).
private=$(mktemp -d "${TMPDIR:-/tmp}/quarn-xvfb-XXXXXX") || exec xvfb-run -a "$@"
exec 3> >(exec setsid sh -c 'cat >/dev/null; rm -rf -- "$1"' quarn-xvfb-watcher "$private" >/dev/null 2>&1)
TMPDIR=$private xvfb-run -a "$@"
status=$?
rm -rf -- "$private"
exit $status
