#!/usr/bin/env bash
# Checks the layout of the C++ files, builds Quarn with warnings as errors and runs its tests.
#   scripts/test.sh [--sanitize] [--engines] [ctest arguments...]
# --sanitize builds in build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer.
# --engines builds and tests the engines only (no Qt user interface, no shell or ui tests).
# Test peers (nginx, tinyproxy, INN) are started and stopped by CTest fixtures.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

sanitize=OFF
build=build
ui=ON
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize=ON; build=build-asan; shift ;;
    --engines) ui=OFF; shift ;;
    *) break ;;
  esac
done

scripts/install-deps.sh

# Every C++ file as .clang-format lays it out (a check of layout, not of taste).
scripts/check-format.sh clang-format-14

# One compiler cache per user, shared by every clone on the machine.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quarn-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export QT_QPA_PLATFORM=offscreen

jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARN_WERROR=ON -DQUARN_SANITIZE=$sanitize -DQUARN_UI=$ui \
  -DQUARN_BENCH=$([ $sanitize = ON ] && echo OFF || echo ON)
cmake --build "$build" -j "$jobs"
cd "$build"
if [ $ui = OFF ]; then
  set -- -LE '^(shell|ui)$' "$@"
fi
ctest --output-on-failure -j "$jobs" --timeout 300 "$@"
