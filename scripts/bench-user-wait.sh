#!/usr/bin/env bash
# Times the waits a user meets from the user's side (bench/user_wait*.cpp): the built quarn program
# on an X server of its own (Xvfb), driven through that server as the user journeys drive it, each
# wait timed from the key or click until the screen is at rest, beside its peer in the same
# iteration where it has one. Builds Release in build-release/ and runs, in turn:
#   user_wait_volume_bench    a volume of 250,000 photos imported as File > Import does, its
#                             category of all of them ticked in the last session: the start until
#                             a click is taken (and with an empty volume), a keyword search and
#                             clearing it, ticking that category, File > Exit, Ctrl+PageDown held
#                             over its list (imports the 1.8 GB volume on its first run and keeps
#                             it in QUARN_USER_WAIT_CACHE, default /var/tmp/quarn-user-wait)
#   user_wait_pictures_bench  Ctrl+PageDown held over 3,200 cells of 1,000 distinct 8-24 MP photos
#                             imported through the import dialog, the preview shown; a 24, 48 and
#                             150 MP JPEG and a 40 MP PNG double-clicked into the viewer after a
#                             neighbour's click, the first open after a start on its own row
#                             (beside djpeg and vipsthumbnail); a slide show's drift
#   user_wait_import_bench    200 photos imported with "Keep original" (beside cp -r and
#                             vipsthumbnail on every core); 1,000 linked (beside vipsthumbnail);
#                             memory kept after importing 1,000
#   user_wait_web_bench       the left pane's tabs clicked every 300 ms while the web page
#                             downloads and catalogues 5,000 small JPEGs from a private nginx
#                             (beside the same clicks at rest)
#   scripts/bench-user-wait.sh [volume|pictures|import|web ...] [-- benchmark arguments]
# With no names the first three run. Each row reports the median of its iterations and the least
# (_min), with the machine's load in its label. QUARN_USER_WAIT_FILES scales the volume's
# 250,000 files down for quick runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
benches=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  benches+=("user_wait_$1_bench")
  shift
done
[ "${1:-}" = "--" ] && shift
[ ${#benches[@]} -eq 0 ] && benches=(user_wait_volume_bench user_wait_pictures_bench user_wait_import_bench)
export CCACHE_DIR="${CCACHE_DIR:-$(pwd)/.cache/ccache}"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUARN_BENCH=ON >/dev/null
cmake --build build-release --target quarn "${benches[@]}" -j "$(nproc)"
for bench in "${benches[@]}"; do
  uptime
  build-release/bench/"$bench" --benchmark_counters_tabular=true "$@"
done
