#!/usr/bin/env bash
# The page's press route on Windows under Wine, with the default SendInput keys:
#  - a Win32 program holds the foreground (win_key_listener.exe) while
#    clickvane-cli.exe runs headless;
#  - a client on 127.0.0.1 presses next and previous under every key pair (the
#    first one from --key-pair, the others through the pair route), then black,
#    start and end;
#  - each press is answered 204 naming the listener's window as where the keys
#    go, and the listener receives exactly the virtual keys asked for, in order:
#    Down Up, Right Left, Next Prior (Page Down, Page Up), B, F5, Escape, the
#    arrows and Page keys flagged extended (else programs read the keypad's
#    2 8 6 4 3 9) and B, F5 and Escape not;
#  - a tap ID sent again gets the same answer and presses nothing; an unknown
#    key or pair is a 400 that presses nothing;
#  - SIGINT ends the program with status 0.
# Usage: windows_press_e2e.sh BIN_DIR WINE_RUN WINEPREFIX
set -euo pipefail
bin=$1 wine_run=$2 prefix=$3

source "$(dirname "${BASH_SOURCE[0]}")/windows_e2e_lib.sh"

# A display of our own: SendInput goes through Wine's X11 driver, and no
# other program's window may take the focus.
own_display

# The program in a folder of its own: that folder is its document root. The
# pair given on the command line is remembered in the prefix; up-down is the
# default every other test of the prefix expects.
copy_program "$bin/clickvane-cli.exe"
# SIGINT stops it as Ctrl+C does (a job started with & would ignore it).
env --default-signal=INT "$wine_run" "$prefix" "$app/clickvane-cli.exe" --key-pair up-down \
  --port "$port" >"$work/out.txt" 2>"$work/err.txt" &
app_pid=$!
pids+=("$app_pid")
read_address "$work/out.txt"

# The listener takes the foreground after the program has started.
start_listener

# ask PATH EXPECTED_STATUS: one GET over the loopback; the answer's headers
# stay in $work/headers for the caller.
ask() {
  local status
  status=$(curl -s --max-time 10 -D "$work/headers" -o "$work/body" -w '%{http_code}' "$base$1") || true
  [[ $status == "$2" ]] || fail "GET $1 answered ${status:-nothing}, not $2: $(cat "$work/body" 2>/dev/null)"
}
expected=()
tap=0
press() {
  local key=$1 vk=$2
  tap=$((tap + 1))
  last_tap="w$$-$tap"
  ask "press?key=$key&tap=$last_tap" 204
  # The answer names where the keys went: the listener's window, not ours.
  grep -qi '^X-Key-Target: own=0; title=key%20listener' "$work/headers" ||
    fail "press $key: the answer does not name the listener's window: $(tr -d '\r' <"$work/headers")"
  expected+=("keydown $vk")
}

# name next-VK previous-VK (VK_DOWN 40, VK_UP 38, VK_RIGHT 39, VK_LEFT 37,
# VK_NEXT 34, VK_PRIOR 33), all extended keys.
pairs=("up-down 40 38" "left-right 39 37" "pageup-pagedown 34 33")
for entry in "${pairs[@]}"; do
  read -r name next previous <<<"$entry"
  # The first pair comes from the command line; the route switches to the others.
  [[ $name == up-down ]] || ask "pair?name=$name" 204
  press next "$next extended"
  press previous "$previous extended"
  press next "$next extended"
done
# The slide show's own keys: B (66), F5 (116) and Escape (27).
press black 66
press start 116
press end 27
# A retried request (the same tap ID) is answered as before and presses nothing;
# the press after it shows that no key of the retry came late.
ask "press?key=end&tap=$last_tap" 204
ask "press?key=sideways&tap=w$$-bad" 400
ask "pair?name=diagonal" 400
press start 116

received() { [[ $(grep -c '^keydown' "$work/keys.txt" || true) -ge ${#expected[@]} ]]; }
wait_for 10 received || fail "the listener received fewer than ${#expected[@]} keys"
# Time for a stray extra key to arrive.
sleep 0.5
mapfile -t got < <(grep '^keydown' "$work/keys.txt" | tr -d '\r')
[[ ${got[*]} == "${expected[*]}" ]] ||
  fail "the listener received [${got[*]}], not [${expected[*]}]"
echo "${#expected[@]} presses, each answered 204 and received in order: $(IFS=,; echo "${got[*]#keydown }")"

kill -INT "$app_pid"
status=0
wait "$app_pid" || status=$?
[[ $status == 0 ]] || fail "SIGINT: the program ended with status $status"
echo "SIGINT: status 0"
