#!/usr/bin/env bash
# Fails when a committed C++ source differs from what `clang-format -i` makes
# of it (.clang-format at the root), naming the files to format.
set -euo pipefail
cd "$(dirname "$0")/.."
report=$(git ls-files -z '*.h' '*.hpp' '*.cpp' '*.cc' '*.c' '*.mm' |
         xargs -0 -n 40 -P 4 clang-format --dry-run --Werror 2>&1 || true)
if [ -n "$report" ]; then
  unformatted=$(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
  printf 'not formatted (run clang-format -i on them):\n%s\n' "${unformatted:-$report}" >&2
  exit 1
fi
