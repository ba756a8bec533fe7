#!/usr/bin/env bash
# Times the site scanner against wget --recursive on the same generated site (a few thousand
# pages on a private nginx at 127.0.0.1): builds Release in build-release/ and runs
# bench/scan_bench (the engine), then bench/web_tab_bench (a depth-2 scan in the program's
# window, offscreen). Extra arguments go to both benchmarks (e.g. --benchmark_filter=Scan).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$(pwd)/.cache/ccache}"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUARN_BENCH=ON >/dev/null
cmake --build build-release --target scan_bench web_tab_bench -j "$(nproc)"
build-release/bench/scan_bench "$@"
exec build-release/bench/web_tab_bench "$@"
