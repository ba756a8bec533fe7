#!/usr/bin/env bash
# Compares the news decoders with sharutils' uudecode and coreutils' base64 -d on the same
# 200 MB of data (QUARN_DECODE_BENCH_MB changes the size): builds the benchmark when needed and
# runs it; each line reports the decoded bytes per second.
#   scripts/bench-decode.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/bench/decode_bench" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target decode_bench
fi
"$build/bench/decode_bench" --benchmark_counters_tabular=true
