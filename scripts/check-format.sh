#!/usr/bin/env bash
# Checks that every tracked C and C++ source is in the format of .clang-format.
# Usage: scripts/check-format.sh         report the files that differ, exit 1 if any
#        scripts/check-format.sh --fix   format them in place
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || scripts/install-deps.sh
mapfile -t files < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h')
if [[ ${1:-} == --fix ]]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}"
fi
