#!/usr/bin/env bash
# Unit tests of the non-GUI libraries under address+undefined, and the tests
# labelled "tsan" under the thread sanitizer. Usage: scripts/test-sanitizers.sh [asan|tsan]...
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
presets=("$@")
((${#presets[@]})) || presets=(asan tsan)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
for p in "${presets[@]}"; do
  scripts/build.sh "$p"
  ctest --preset "$p"
done
