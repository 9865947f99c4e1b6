#!/usr/bin/env bash
# The Windows program end to end under Wine on Xvfb:
#  - the window opens and a screenshot of it decodes (zbarimg) to the address
#    the program printed;
#  - a client on 127.0.0.1 fetches the control page and both pictures, byte for
#    byte as the program's artwork;
#  - a request for /2.html makes a Win32 program that holds the foreground
#    receive WM_KEYDOWN of virtual key 40, once;
#  - WM_CLOSE to the window (what its close button does) ends the program with
#    status 0 and leaves neither the image folder nor its clean-up script;
#  - so does the end of the session (WM_QUERYENDSESSION and WM_ENDSESSION, as
#    at logoff). (Console events and SIGINT: windows_console_e2e.sh.)
# Usage: windows_window_e2e.sh BIN_DIR ART_DIR WINE_RUN WINEPREFIX
set -euo pipefail
bin=$1 art=$2 wine_run=$3 prefix=$4

source "$(dirname "${BASH_SOURCE[0]}")/windows_e2e_lib.sh"

own_display
find_temp_dir

# The program in a folder of its own: that folder is its document root.
copy_program "$bin/clickvane.exe"
# The program on $port, until it has printed its address.
start() {
  : >"$work/out.txt"
  run "$app/clickvane.exe" --classic-page --port "$port" >"$work/out.txt" 2>"$work/err.txt" &
  app_pid=$!
  pids+=("$app_pid")
  read_address "$work/out.txt"
}
start

# The window's code as zbarimg reads it from the screen.
decoded=
read_screen() {
  import -display "$display" -window root "$work/screen.png" 2>/dev/null || return 1
  decoded=$(zbarimg --quiet --raw "$work/screen.png" 2>/dev/null | tr -d '\r' | head -1)
  [[ $decoded == "$address" ]]
}
wait_for 30 read_screen || fail "the screen's code reads '$decoded', not '$address'"
echo "screen code: $decoded"

# The one-line page (--classic-page) and both pictures, exact bytes.
page=$(curl -s --max-time 10 "$base")
expected='<a href=1.html><img src=./img/1.png></a><br><br><a href=2.html><img src=./img/2.png></a>'
[[ $page == "$expected" ]] || fail "the page reads '$page'"
curl -s --max-time 10 -o "$work/1.png" "${base}img/1.png"
curl -s --max-time 10 -o "$work/2.png" "${base}img/2.png"
cmp -s "$work/1.png" "$art/up_arrow.png" || fail "img/1.png differs from the up arrow"
cmp -s "$work/2.png" "$art/down_arrow.png" || fail "img/2.png differs from the down arrow"
echo "page and pictures: exact"

# A Win32 program with the foreground and the keyboard focus.
start_listener
start=$(date +%s%N)
curl -s --max-time 5 -o /dev/null "${base}2.html" || true
key_seen() { grep -q '^keydown 40' "$work/keys.txt"; }
wait_for 10 key_seen || fail "no WM_KEYDOWN of virtual key 40 reached the foreground program"
elapsed=$((($(date +%s%N) - start) / 1000000))
echo "WM_KEYDOWN 40 after ${elapsed} ms"
# Another command-timer period: the one request gives one press only.
sleep 2.5
downs=$(grep -c '^keydown' "$work/keys.txt" || true)
[[ $downs == 1 ]] || fail "the listener saw $downs key presses: $(tr '\n' ' ' <"$work/keys.txt")"

# Every way the program is ended leaves nothing behind.
ended() {
  local status=0
  wait "$app_pid" || status=$?
  ended_cleanly "$1" "$status"
}
start_again() {
  new_port
  start
  wait_for 30 window_shown || fail "no window titled $title"
  [[ -d $app/img ]] || fail "no image folder while running"
}
title="Clickvane 1.0"
window_shown() { run "$bin/win_key_listener.exe" find "$title" >/dev/null 2>&1; }

# Closing the window as its close button does.
[[ -d $app/img ]] || fail "no image folder while running"
run "$bin/win_key_listener.exe" close "$title" || fail "no window to close"
ended "WM_CLOSE"

# The session ends (logoff, shutdown).
start_again
run "$bin/win_key_listener.exe" endsession "$title" || fail "no window to tell that the session ends"
ended "session end"
