#!/usr/bin/env bash
# Installs what is missing, builds the default preset and runs the program.
# Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default >/dev/null
if [[ -x build/bin/clickvane ]]; then
  exec build/bin/clickvane "$@"
fi
exec build/bin/clickvane-qr "${@:-http://192.168.1.5:8000}"
