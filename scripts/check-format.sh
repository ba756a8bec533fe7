#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format makes of it with the
# repository's .clang-format, and names every such file. Checks the files git knows (tracked,
# or new and not ignored), so build folders and generated code are left out. Changes nothing.
#   scripts/check-format.sh [clang-format program]
set -uo pipefail
cd "$(dirname "$0")/.."

format=${1:-${CLANG_FORMAT:-clang-format}}
if ! command -v "$format" >/dev/null 2>&1; then
  echo "check-format: $format not found" >&2
  exit 2
fi

# Four files at a time; each one that differs is printed by name.
mapfile -t differ < <(git ls-files -z --cached --others --exclude-standard -- \
  '*.cpp' '*.h' '*.hpp' '*.cc' '*.cxx' '*.c' |
  xargs -0 -r -n 1 -P 4 sh -c '[ ! -f "$1" ] || "$0" --style=file --dry-run --Werror "$1" >/dev/null 2>&1 || echo "$1"' "$format" |
  sort)

if [ ${#differ[@]} -gt 0 ]; then
  echo "check-format: ${#differ[@]} file(s) differ from .clang-format (run clang-format -i on them):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "check-format: every C++ file matches .clang-format"
