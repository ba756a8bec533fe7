#!/usr/bin/env bash
# Times the thumbnail path beside its peers on the same files, in one run:
#   1. one thread, 12-megapixel JPEGs: thumbnail_bench (decode with the thumbnail hints, reduce to
#      the stored 64 x 64 thumbnail), vipsthumbnail -s 64x64, and djpeg -scale 1/8 (the JPEG
#      library's own reduced decode); milliseconds per picture;
#   2. a folder on every core: the same pictures by plain threads and through the thumbnail
#      engine's workers, one worker against one per core (goal: at least 0.8 x cores x the
#      one-worker rate);
#   3. peak memory and time of one thumbnail of a 24- and a 100-megapixel JPEG, baseline,
#      progressive 4:2:0 and progressive 4:4:4, beside vipsthumbnail on the same files.
#   scripts/bench-thumbnails.sh [COUNT] [ROUNDS]
# COUNT pictures (default 4) are made once with ImageMagick under build/bench-thumbnails/, and
# copied to 4 per core for the folder; the large pictures are made with ImageMagick, pamscale and
# cjpeg (never kept in the tree). The peers run ROUNDS times over the pictures (default 5). Set
# BUILD to use another build folder. Other work on the machine makes the scaling figures noisy.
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

echo "== 1. one thread, $n pictures of 4000 x 3000"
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

echo "== 2. a folder on every core"
folder="$work/folder"
cores=$(nproc)
wanted=$(( 4 * cores ))
mkdir -p "$folder"
for k in $(seq 1 "$wanted"); do
  f="$folder/photo$k.jpg"
  [ -f "$f" ] || cp "${files[$(( (k - 1) % n ))]}" "$f"
done
"$build/bench/thumbnail_bench" "$folder" --scaling

echo "== 3. peak memory of one thumbnail of a large picture"
large="$work/large"
mkdir -p "$large"
make_large() { # make_large NAME WIDTH HEIGHT: NAME-baseline, -progressive420, -progressive444
  local name=$1 width=$2 height=$3
  [ -f "$large/$name-progressive444.jpg" ] && return
  echo "making $name pictures ($width x $height)"
  convert -seed 7 -size "$(( width / 4 ))x$(( height / 4 ))" plasma:fractal ppm:- \
    | pamscale -xsize "$width" -ysize "$height" >"$large/source.ppm"
  cjpeg -quality 90 "$large/source.ppm" >"$large/$name-baseline.jpg"
  cjpeg -quality 90 -progressive "$large/source.ppm" >"$large/$name-progressive420.jpg"
  cjpeg -quality 90 -progressive -sample 1x1 "$large/source.ppm" >"$large/$name-progressive444.jpg"
  rm -f "$large/source.ppm"
}
make_large 24mp 6000 4000
make_large 100mp 12500 8000
"$build/bench/thumbnail_bench" --memory "$large"/24mp-*.jpg "$large"/100mp-*.jpg
