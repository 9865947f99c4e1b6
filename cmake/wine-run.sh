#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine in the prefix given as the first
# argument, creating the prefix on first use: wine-run.sh PREFIX PROGRAM [ARGS].
# Debug output is off unless WINEDEBUG is set by the caller.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
# Wine names files and folders in the locale's character set: under C or POSIX
# it cannot name the Chinese ones the tests make. A UTF-8 locale unless the
# caller already runs in one.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8* | *UTF8* | *utf-8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
# No desktop integration (menus, file associations) from inside a build tree.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}
here=$(cd "$(dirname "$0")" && pwd)
"$here/wine-prefix.sh" "$prefix"
wine=/usr/lib/wine/wine64
command -v wine64 >/dev/null 2>&1 && wine=$(command -v wine64)
server=/usr/lib/wine/wineserver64
command -v wineserver64 >/dev/null 2>&1 && server=$(command -v wineserver64)

# Starting Wine's server and its background services costs seconds; a server
# kept for half a minute after its last program makes the next start a
# fraction of one. The services are started here, detached from every output
# and from the lock: started by the program below they would hold its output
# open (and a caller waiting for the end of that output, like CTest, waits
# until they quit).
{
  flock 9
  if "$server" -p30 >/dev/null 2>&1 9>&-; then
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
} 9>"$prefix.lock"
exec "$wine" "$@"
