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

fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.txt; do echo "--- $(basename "$f")" >&2; cat "$f" >&2; done
  exit 1
}
# Polls a condition every 0.1 s; the bound only keeps a broken run from
# hanging, it is no measure of speed.
wait_for() {
  local seconds=$1
  shift
  for ((i = 0; i < seconds * 10; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own.
display=
for n in $(seq 140 199); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=:$n; break; fi
done
[[ -n $display ]] || fail "no free display number"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
wait_for 20 xdpyinfo -display "$display" >/dev/null 2>&1 || fail "Xvfb did not start"

run() { "$wine_run" "$prefix" "$@"; }
drive=$prefix/drive_c
# Wine's temp folder for the user, where the clean-up script is written.
run cmd /c exit >/dev/null 2>&1 || true
# (%USERPROFILE%\Temp or %USERPROFILE%\AppData\Local\Temp, by Wine version).
temp_dir=$(find "$drive/users" -maxdepth 4 -type d \( -path '*/AppData/Local/Temp' -o -path '*/users/*/Temp' \) \
  ! -path '*/Public/*' | head -1)
[[ -d $temp_dir ]] || fail "no temp folder in the Wine prefix"
rm -f "$temp_dir"/Speed*.bat

# The program in a folder of its own: that folder is its document root.
app=$work/app
mkdir -p "$app"
cp "$bin/clickvane.exe" "$app/"
port=$((20000 + RANDOM % 20000))
run "$app/clickvane.exe" --classic-page --port "$port" >"$work/out.txt" 2>"$work/err.txt" &
app_pid=$!
pids+=($app_pid)

address_printed() { grep -q '^http://' "$work/out.txt"; }
wait_for 90 address_printed || fail "the program printed no address"
address=$(grep -m1 '^http://' "$work/out.txt" | tr -d '\r')
[[ $address == "http://"*":$port/"*"/" ]] || fail "printed address $address is not on port $port with a secret"
# The address's path: the pairing secret between two slashes.
base="http://127.0.0.1:$port/${address#*:$port/}"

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
run "$bin/win_key_listener.exe" listen >"$work/keys.txt" 2>&1 &
pids+=($!)
listener_ready() { grep -q '^ready' "$work/keys.txt"; }
wait_for 60 listener_ready || fail "the key listener did not start"
sleep 0.5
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
ended_cleanly() {
  local how=$1 status=0
  wait "$app_pid" || status=$?
  [[ $status == 0 ]] || fail "$how: the program ended with status $status"
  [[ ! -e $app/img ]] || fail "$how: the image folder is left"
  ! compgen -G "$temp_dir/Speed*.bat" >/dev/null || fail "$how: a clean-up script is left in $temp_dir"
  echo "$how: status 0, no image folder, no clean-up script"
}
start_again() {
  : >"$work/out.txt"
  port=$((20000 + RANDOM % 20000))
  run "$app/clickvane.exe" --classic-page --port "$port" >"$work/out.txt" 2>"$work/err.txt" &
  app_pid=$!
  pids+=($app_pid)
  wait_for 90 address_printed || fail "the program printed no address"
  wait_for 30 window_shown || fail "no window titled $title"
  [[ -d $app/img ]] || fail "no image folder while running"
}
title="Clickvane 1.0"
window_shown() { run "$bin/win_key_listener.exe" find "$title" >/dev/null 2>&1; }

# Closing the window as its close button does.
[[ -d $app/img ]] || fail "no image folder while running"
run "$bin/win_key_listener.exe" close "$title" || fail "no window to close"
ended_cleanly "WM_CLOSE"

# The session ends (logoff, shutdown).
start_again
run "$bin/win_key_listener.exe" endsession "$title" || fail "no window to tell that the session ends"
ended_cleanly "session end"
