#!/usr/bin/env bash
# Times the site scanner against wget --recursive on the same generated site (a few thousand
# pages on a private nginx at 127.0.0.1): builds Release in build-release/ and runs
# bench/scan_bench. Extra arguments go to the benchmark (e.g. --benchmark_filter=Wget).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$(pwd)/.cache/ccache}"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_BENCH=ON >/dev/null
cmake --build build-release --target scan_bench -j "$(nproc)"
exec build-release/bench/scan_bench "$@"
