#!/usr/bin/env bash
# Checks that the tracked C and C++ sources are in the format of .clang-format.
# Usage: scripts/check-format.sh [FILE...]         report the files that differ, exit 1 if any
#        scripts/check-format.sh --fix [FILE...]   format them in place
# Without files: every tracked C and C++ source.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || scripts/install-deps.sh
fix=false
if [[ ${1:-} == --fix ]]; then
  fix=true
  shift
fi
if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h')
fi
if $fix; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}"
fi
