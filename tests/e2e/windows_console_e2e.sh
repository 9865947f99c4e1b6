#!/usr/bin/env bash
# clickvane-cli.exe in a Windows console under Wine, as a console user meets it:
#  - the console shows the address and, under it, the code's drawing, which
#    rendered as the console shows it (characters and colours) decodes
#    (zbarimg) to that address;
#  - Ctrl+C in the console ends the program with status 0, and neither the
#    image folder nor its clean-up script is left;
#  - so does Ctrl+C in the Unix terminal Wine runs in (SIGINT).
# Usage: windows_console_e2e.sh BIN_DIR WINE_RUN WINEPREFIX
set -euo pipefail
bin=$1 wine_run=$2 prefix=$3

source "$(dirname "${BASH_SOURCE[0]}")/windows_e2e_lib.sh"

# Wine's console keeps its screen only with a display to show it on: a
# display of our own when none is given.
[[ -n ${DISPLAY:-} ]] || own_display
find_temp_dir

copy_program "$bin/clickvane-cli.exe"
status=0
run "$bin/win_console_reader.exe" "$work/console" "$app/clickvane-cli.exe" --keys print \
  --port "$port" >"$work/reader.log" 2>&1 || status=$?
[[ -f $work/console.txt ]] || fail "the console was not read (status $status)"
read_address "$work/console.txt"
[[ $status != 4 ]] || fail "the console shows no drawing of the code"
decoded=$(zbarimg --quiet --raw "$work/console.pgm" 2>/dev/null | head -1 || true)
[[ $decoded == "$address" ]] || fail "the console's drawing reads '$decoded', not '$address'"
echo "console code: $decoded"
ended_cleanly "Ctrl+C in the console" "$status"

# Ctrl+C in a Unix terminal: SIGINT to the program's process (a job started
# with & would ignore it, hence the default signal action).
new_port
env --default-signal=INT "$wine_run" "$prefix" "$app/clickvane-cli.exe" --keys print \
  --port "$port" >"$work/cli.txt" 2>&1 &
cli_pid=$!
pids+=("$cli_pid")
read_address "$work/cli.txt"
wait_for 60 test -d "$app/img" || fail "clickvane-cli.exe made no image folder"
wine_pid=$(pgrep -f -- "clickvane-cli\.exe.*--port $port" | head -1 || true)
[[ -n $wine_pid ]] || fail "no process of clickvane-cli.exe found"
kill -INT "$wine_pid"
status=0
wait "$cli_pid" || status=$?
ended_cleanly "SIGINT" "$status"

