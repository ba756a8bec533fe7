#!/usr/bin/env bash
# Times the news decoders' download path (cached body files to the decoded file in the
# download folder) beside sharutils' uudecode and coreutils' base64 -d on the same 200 MB of
# data (QUARN_DECODE_BENCH_MB changes the size), and the in-memory decoders: builds the
# benchmark when needed and runs it. Each line reports the decoded bytes per second; the
# download-path lines report vs_tool, the tool's time over ours (above 1: faster than the tool).
#   scripts/bench-decode.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/bench/decode_bench" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target decode_bench
fi
"$build/bench/decode_bench" --benchmark_counters_tabular=true
