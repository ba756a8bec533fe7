#!/usr/bin/env bash
# The long run of the pass-phrase crash test, under AddressSanitizer and UndefinedBehaviorSanitizer:
# a child process changes the volume's pass phrase through "Advanced Security Options" (the sheet's
# job on the securing worker, its other options saved after it) while thumbnails are made and
# saved on another thread and a second copy of the program is refused; it is killed at many points
# of all that, and every reopen is checked (wholly in the old pass phrase or wholly in the new,
# every file and thumbnail whole, no write past the end of the volume, nothing written by the
# refused copy).
#   scripts/fuzz-passphrase.sh [POINTS] [SEED]
# POINTS kill points (default 300), SEED the schedule's seed (default: from the clock, printed so
# that a failing run can be repeated). Builds in build-asan/ (as scripts/test.sh --sanitize does).
set -euo pipefail
cd "$(dirname "$0")/.."

points=${1:-300}
seed=${2:-$(date +%s)}
build=build-asan

scripts/install-deps.sh

export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quarn-ccache}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export QT_QPA_PLATFORM=offscreen
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_WERROR=ON -DQUARN_SANITIZE=ON \
  -DQUARN_UI=ON -DQUARN_BENCH=OFF >/dev/null
cmake --build "$build" --target security_volume_password_crash_test -j 4

# The test program makes its own private HOME and XDG folders.
export QUARN_CRASH_POINTS="$points" QUARN_CRASH_SEED="$seed"

echo "fuzz-passphrase.sh: $points kill points, seed $seed"
start=$(date +%s)
"$build/security/ui/security_volume_password_crash_test"
echo "fuzz-passphrase.sh: done in $(($(date +%s) - start)) s"
