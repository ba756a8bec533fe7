#!/usr/bin/env bash
# Installs what is missing, builds Quarn (Release) in build-release/ and starts it.
#   scripts/run.sh [file]
# With no file Quarn opens the last volume used (on the first run the setup wizard asks where it
# goes); a ".vol" file opens that volume instead; any other file is shown, and Quarn asks whether
# to start (No: it stays until the file's last viewer is closed).
set -euo pipefail

# The file is named relative to where the script was started, not to the source tree.
args=()
if [ $# -gt 0 ]; then
  args=("$(realpath -m -- "$1")")
fi

cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

export CCACHE_DIR="${CCACHE_DIR:-$root/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_BENCH=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target quarn

exec build-release/app/quarn "${args[@]}"
