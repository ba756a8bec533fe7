#!/usr/bin/env bash
# Times the thumbnail path on 12-megapixel JPEGs beside two peers on the same files:
#   thumbnail_bench (decode with the thumbnail hints, reduce to the stored 64 x 64 thumbnail),
#   vipsthumbnail -s 64x64, and djpeg -scale 1/8 (the JPEG library's own reduced decode).
# Prints the milliseconds per picture of each, all single-threaded.
#   scripts/bench-thumbnails.sh [COUNT] [ROUNDS]
# COUNT pictures (default 4) are made once with ImageMagick under build/bench-thumbnails/;
# the peers run ROUNDS times over them (default 5). Set BUILD to use another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

count=${1:-4}
rounds=${2:-5}
build=${BUILD:-build}

scripts/install-deps.sh

export CCACHE_DIR="${CCACHE_DIR:-$root/.cache/ccache}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_BENCH=ON
fi
cmake --build "$build" --target thumbnail_bench

work="$build/bench-thumbnails"
pictures="$work/pictures"
mkdir -p "$pictures" "$work/vips"
for i in $(seq 1 "$count"); do
  f="$pictures/photo$i.jpg"
  if [ ! -f "$f" ]; then
    echo "making $f (4000 x 3000)"
    convert -seed "$i" -size 4000x3000 plasma:fractal -quality 90 "$f"
  fi
done
files=("$pictures"/photo*.jpg)
n=${#files[@]}

now() { date +%s%N; }

# Ours: the benchmark's own wall-clock milliseconds per picture.
report=$("$build/bench/thumbnail_bench" "$pictures" --threads 1 --benchmark_min_time=3)
printf '%s\n' "$report"
ours=$(printf '%s\n' "$report" | sed -n 's/^ms per picture: \([0-9.]*\),.*/\1/p')

# vipsthumbnail: one process for all files per round, so its start-up is shared.
start=$(now)
for _ in $(seq 1 "$rounds"); do
  VIPS_CONCURRENCY=1 vipsthumbnail "${files[@]}" -s 64x64 -o "$root/$work/vips/%s.jpg"
done
vips=$(awk -v t=$(( $(now) - start )) -v k=$(( rounds * n )) 'BEGIN { printf "%.2f", t / 1e6 / k }')

# djpeg: one process per file, output discarded.
start=$(now)
for _ in $(seq 1 "$rounds"); do
  for f in "${files[@]}"; do
    djpeg -scale 1/8 -outfile /dev/null "$f"
  done
done
djpeg=$(awk -v t=$(( $(now) - start )) -v k=$(( rounds * n )) 'BEGIN { printf "%.2f", t / 1e6 / k }')

echo "milliseconds per picture, $n pictures of 4000 x 3000, one thread:"
printf '  %-24s %8s\n' "thumbnail_bench" "$ours" "vipsthumbnail -s 64x64" "$vips" "djpeg -scale 1/8" "$djpeg"
awk -v o="$ours" -v v="$vips" -v d="$djpeg" 'BEGIN {
  printf "  ours / vipsthumbnail = %.2f (goal: at most 1.00)\n", o / v
  printf "  ours / djpeg 1/8     = %.2f (goal: at most 1.10)\n", o / d
}'
