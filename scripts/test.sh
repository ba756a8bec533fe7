#!/usr/bin/env bash
# Checks the layout of the C++ files, builds Quarn with warnings as errors and runs its tests.
#   scripts/test.sh [--sanitize] [--engines] [--show-journeys | --sanitized-journeys] [--thread-safety]
#                   [ctest arguments...]
# --sanitize builds in build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer.
# --engines builds and tests the engines only (no Qt user interface, no shell or ui tests).
# --show-journeys builds the program and the user journeys through the picture viewers, the full
#   screen and the slide show (label "show") and runs only those; with --sanitize the program
#   they drive is built with the sanitizers, and a fault it meets on the way fails them.
# --sanitized-journeys does the same for those and the journeys through the passwords, the
#   security of a volume and its saving and repair (label "secure"): what CI runs sanitized.
# --thread-safety builds every library, the program and the tests in build-thread-safety/ with
#   clang 14, whose -Wthread-safety (an error there) proves the thread rules marked in the code
#   (core/threads/thread_annotations.h); it runs no tests.
# Test peers (nginx, tinyproxy, INN) are started and stopped by CTest fixtures.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

sanitize=OFF
build=build
ui=ON
thread_safety=OFF
show_journeys=OFF
journey_target=show_journeys
journey_labels='^show$'
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize=ON; build=build-asan; shift ;;
    --engines) ui=OFF; shift ;;
    --show-journeys) show_journeys=ON; ui=ON; shift ;;
    --sanitized-journeys) show_journeys=ON; ui=ON; journey_target=sanitized_journeys
      journey_labels='^(show|secure)$'; shift ;;
    --thread-safety) thread_safety=ON; ui=OFF; build=build-thread-safety; shift ;;
    *) break ;;
  esac
done

scripts/install-deps.sh

# Every C++ file as .clang-format lays it out (a check of layout, not of taste).
scripts/check-format.sh clang-format-14

# One compiler cache per user, shared by every clone on the machine.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quarn-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths below the clone are hashed relative to it, so every clone and work tree shares the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export QT_QPA_PLATFORM=offscreen

jobs=$(nproc)
if [ $thread_safety = ON ]; then
  # Every library (the user interface's too), the program and every test: a lock rule broken in a
  # window or in a test is as wrong as one broken in an engine. The checks are the compiler's own,
  # made before any code is generated, so this build neither optimises nor keeps debug information.
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DQUARN_WERROR=ON -DQUARN_THREAD_SAFETY=ON -DQUARN_UI=ON -DQUARN_BENCH=OFF
  cmake --build "$build" -j "$jobs"
  exit 0
fi
# Assertions stay on in the builds the tests run in: the rules the code asserts (a lock held, an
# owner's thread, the order of ranked locks) are checked by every test and journey.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_ASSERTIONS=ON \
  -DQUARN_WERROR=ON -DQUARN_SANITIZE=$sanitize -DQUARN_UI=$ui \
  -DQUARN_BENCH=$([ $sanitize = ON ] && echo OFF || echo ON)
if [ $show_journeys = ON ]; then
  cmake --build "$build" -j "$jobs" --target "$journey_target"
  cd "$build"
  # The program's memory faults are what is looked for here, not what it leaves unfreed at its end.
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=0
  exec ctest --output-on-failure -j "$jobs" --timeout 300 -L "$journey_labels" "$@"
fi
cmake --build "$build" -j "$jobs"
cd "$build"
if [ $ui = OFF ]; then
  set -- -LE '^(shell|ui)$' "$@"
fi
ctest --output-on-failure -j "$jobs" --timeout 300 "$@"
