#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs them.
#   scripts/fuzz.sh                   every target, 60 seconds each
#   scripts/fuzz.sh TARGET [SECONDS]  one target (fuzz_<thing>, or just <thing>)
#   scripts/fuzz.sh list              the targets
# New inputs that libFuzzer finds go to build-fuzz/corpus/<target>/ (the seed corpus in the
# source tree is only read); crashes go to build-fuzz/findings/<target>/.
# Other modes a subsystem adds are run by name (for example "crash").
# FUZZ_TIMEOUT: seconds one input may take before it is kept as a finding (default 10); raise it
# when the machine is loaded, where an instrumented decode of a large picture can pass 10 s.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quarn-ccache}"
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARN_FUZZ=ON -DQUARN_UI=OFF -DQUARN_BENCH=OFF >/dev/null

which=${1:-all}
seconds=${2:-60}

if [ -x "scripts/fuzz-$which.sh" ]; then
  shift
  exec "scripts/fuzz-$which.sh" "$@"
fi

mapfile -t lines < <(grep -v '^$' "$build/fuzz-targets.txt")
if [ "$which" = list ]; then
  for line in "${lines[@]}"; do echo "${line%%|*}"; done
  exit 0
fi

status=0
for line in "${lines[@]}"; do
  IFS='|' read -r target program corpus dict <<<"$line"
  if [ "$which" != all ] && [ "$which" != "$target" ] && [ "fuzz_$which" != "$target" ]; then
    continue
  fi
  cmake --build "$build" --target "$target" -j "$(nproc)"
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  options=(-max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=4096 -artifact_prefix="$findings/")
  [ -f "$dict" ] && options+=(-dict="$dict")
  seeds=()
  [ -d "$corpus" ] && seeds+=("$corpus")
  echo "fuzz.sh: $target for ${seconds}s"
  if ! "$program" "${options[@]}" "$work" "${seeds[@]}"; then
    echo "fuzz.sh: $target found a failure in $findings" >&2
    status=1
  fi
done
exit $status
