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

work=$(mktemp -d)
pids=()
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.txt; do
    [[ -f $f ]] && { echo "--- $(basename "$f")" >&2; cat "$f" >&2; }
  done
  exit 1
}
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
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
run() { "$wine_run" "$prefix" "$@"; }

# A display of our own (Xvfb picks a free number): SendInput goes through
# Wine's X11 driver, and no other program's window may take the focus.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 30 -u "$displayfd" display_number || fail "Xvfb did not start"
exec {displayfd}>&-
export DISPLAY=:$display_number

# The program in a folder of its own: that folder is its document root. The
# pair given on the command line is remembered in the prefix; up-down is the
# default every other test of the prefix expects.
app=$work/app
mkdir -p "$app"
cp "$bin/clickvane-cli.exe" "$app/"
port=$((20000 + RANDOM % 20000))
# SIGINT stops it as Ctrl+C does (a job started with & would ignore it).
env --default-signal=INT "$wine_run" "$prefix" "$app/clickvane-cli.exe" --key-pair up-down \
  --port "$port" >"$work/out.txt" 2>"$work/err.txt" &
app_pid=$!
pids+=("$app_pid")
address_printed() { grep -q 'http://' "$work/out.txt"; }
wait_for 90 address_printed || fail "the program printed no address"
address=$(grep -o -m1 'http://[^ ]*' "$work/out.txt" | tr -d '\r' | head -1)
[[ $address == "http://"*":$port/"*"/" ]] || fail "printed address $address is not on port $port with a secret"
base="http://127.0.0.1:$port/${address#*:"$port"/}"

# The listener takes the foreground after the program has started.
run "$bin/win_key_listener.exe" listen >"$work/keys.txt" 2>&1 &
pids+=($!)
listener_ready() { grep -q '^ready' "$work/keys.txt"; }
wait_for 60 listener_ready || fail "the key listener did not start"
sleep 0.5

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
