#!/usr/bin/env bash
# The long run of the volume crash tests, under AddressSanitizer and UndefinedBehaviorSanitizer:
# a child process adding and saving files is killed at many points of its saves (and, in a second
# test, while it sets, changes and removes the volume password; in a third, from outside at random
# instants while it does so on a volume of 1,000 files), and every reopen is checked.
#   scripts/fuzz.sh crash [POINTS] [SEED]
# POINTS kill points per test (default 1000; a tenth of them, at least 100, for each password change
# killed from outside), SEED the schedule's seed (default: from the clock, printed so that a failing
# run can be repeated). Run through scripts/fuzz.sh, which configures
# build-fuzz/ first.
set -euo pipefail
cd "$(dirname "$0")/.."

points=${1:-1000}
seed=${2:-$(date +%s)}
build=build-fuzz

cmake --build "$build" --target catalogue_volume_crash_test core_volume_durability_test core_volume_rekey_kill_test -j 4

# The test programs make their own private HOME and XDG folders.
export QUARN_CRASH_POINTS="$points" QUARN_CRASH_SEED="$seed"
kills=$((points / 10 > 100 ? points / 10 : 100))

echo "fuzz-crash.sh: $points kill points per test, seed $seed"
start=$(date +%s)
"$build/catalogue/catalogue_volume_crash_test"
"$build/core/core_volume_durability_test" --gtest_filter='*KillWhileThePasswordChanges*'
QUARN_REKEY_KILLS="$kills" QUARN_REKEY_SEED="$seed" "$build/core/core_volume_rekey_kill_test" \
  --gtest_filter='*KillsAtRandomInstants*'
echo "fuzz-crash.sh: done in $(($(date +%s) - start)) s"
