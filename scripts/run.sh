#!/usr/bin/env bash
# Installs what building and running need (no test tools, no browsers), builds
# the two programs in build-run/ (the default preset's settings without the
# tests and benchmarks) and runs the program. Arguments are passed to it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run
# The first build takes some minutes: its progress shows, and so does any error.
echo "configuring build-run/ ..." >&2
cmake --preset default -B build-run -DCLICKVANE_TESTS=OFF -DCLICKVANE_BENCH=OFF >/dev/null
echo "building clickvane and clickvane-qr in build-run/ ..." >&2
cmake --build build-run --target clickvane clickvane_qr >&2
if [[ -x build-run/bin/clickvane ]]; then
  exec build-run/bin/clickvane "$@"
fi
exec build-run/bin/clickvane-qr "${@:-http://192.168.1.5:8000}"
