#!/usr/bin/env bash
# Times importing a large collection in the program's window (offscreen) against vipsthumbnail
# on every core over the same files: builds Release in build-release/ and runs bench/import_bench.
# QUARN_IMPORT_BENCH_PHOTOS / QUARN_IMPORT_BENCH_SMALL scale the 1,000 photos and the 100,000
# small pictures down for quick runs. Extra arguments go to the benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$(pwd)/.cache/ccache}"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUARN_BENCH=ON >/dev/null
cmake --build build-release --target import_bench -j "$(nproc)"
exec build-release/bench/import_bench "$@"
