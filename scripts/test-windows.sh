#!/usr/bin/env bash
# Installs what the Windows build needs, cross-compiles the `windows` preset
# with mingw-w64 and runs its tests under Wine: one Wine prefix in the build
# tree (build-windows/wineprefix, created on first use, debug output off, a CJK
# font linked in), window tests on a private Xvfb display.
# Usage: scripts/test-windows.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --windows
started=$SECONDS

scripts/build.sh windows

prefix=$PWD/build-windows/wineprefix
export WINEPREFIX=$prefix WINEDEBUG=-all
# Wine names folders with Chinese characters only under a UTF-8 locale; without
# one (LANG unset, or C) the tests that make such folders fail.
case ${LC_ALL:-${LANG:-}} in
  *UTF-8* | *utf8* | *UTF8* | *utf-8*) ;;
  *) export LC_ALL= LANG=C.UTF-8 ;;
esac
cmake/wine-prefix.sh "$prefix"

xvfb_pid=
cleanup() {
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# A display of our own (Xvfb picks a free number) for the programs that open
# windows; nothing else on the machine sees it.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 -u "$displayfd" display_number
exec {displayfd}>&-
export DISPLAY=:$display_number

ctest --preset windows "$@"
echo "windows build and tests: $((SECONDS - started)) s" >&2
