#!/usr/bin/env bash
# The full validation suite on every deliverable, built with the address and
# undefined-behaviour sanitizers: memory faults and leaks in a check fail it.
# Usage: scripts/validate-asan.sh [--seed N]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh

cmake --preset asan
cmake --build --preset asan -j "$jobs"
# Every check runs in a child process that exits normally, so the leak checker
# reports there and fails that check.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
mapfile -t plugins < <(build-asan/bin/vlmhost list build-asan/deliverables | awk -F'\t' '$1 == "aax" { print "build-asan/deliverables/" $2 }')
build-asan/bin/vlmhost validate "${plugins[@]}" "$@"
