#!/usr/bin/env bash
# Times the news engine beside a bare NNTP client against a private INN on 127.0.0.1 (opening a
# group of 8 headers; a set of three articles of about 480 KB fetched, joined, decoded and
# catalogued): builds Release in build-release/ and runs bench/news_peer_bench. Each row's
# counter "ratio" is ours over the bare client's time. Extra arguments go to the benchmark
# (e.g. --benchmark_filter=Group).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$(pwd)/.cache/ccache}"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUARN_BENCH=ON >/dev/null
cmake --build build-release --target news_peer_bench -j "$(nproc)"
exec build-release/bench/news_peer_bench "$@"
