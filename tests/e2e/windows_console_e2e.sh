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

work=$(mktemp -d)
xvfb_pid=
trap '[[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -f $work/console.txt ]] && { echo "--- the console" >&2; cat "$work/console.txt" >&2; }
  exit 1
}
run() { "$wine_run" "$prefix" "$@"; }

# Wine's console keeps its screen only with a display to show it on: a
# display of our own when none is given.
if [[ -z ${DISPLAY:-} ]]; then
  for n in $(seq 200 259); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
      Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=:$n
      break
    fi
  done
  for ((i = 0; i < 100; i++)); do
    xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break
    sleep 0.1
  done
fi

run cmd /c exit >/dev/null 2>&1 || true
temp_dir=$(find "$prefix/drive_c/users" -maxdepth 4 -type d \( -path '*/AppData/Local/Temp' -o -path '*/users/*/Temp' \) \
  ! -path '*/Public/*' | head -1)
[[ -d $temp_dir ]] || fail "no temp folder in the Wine prefix"
rm -f "$temp_dir"/Speed*.bat

# The program in a folder of its own: that folder is its document root.
app=$work/app
mkdir -p "$app"
cp "$bin/clickvane-cli.exe" "$app/"
port=$((20000 + RANDOM % 20000))
status=0
run "$bin/win_console_reader.exe" "$work/console" "$app/clickvane-cli.exe" --keys print \
  --port "$port" >"$work/reader.log" 2>&1 || status=$?
[[ -f $work/console.txt ]] || fail "the console was not read (status $status)"
address=$(grep -o -m1 'http://[^ ]*' "$work/console.txt" | head -1 || true)
[[ $address == "http://"*":$port/"*"/" ]] || fail "the console shows no address on port $port"
[[ $status != 4 ]] || fail "the console shows no drawing of the code"
decoded=$(zbarimg --quiet --raw "$work/console.pgm" 2>/dev/null | head -1 || true)
[[ $decoded == "$address" ]] || fail "the console's drawing reads '$decoded', not '$address'"
echo "console code: $decoded"

ended_cleanly() {
  local how=$1 status=$2
  [[ $status == 0 ]] || fail "$how: the program ended with status $status"
  [[ ! -e $app/img ]] || fail "$how: the image folder is left"
  ! compgen -G "$temp_dir/Speed*.bat" >/dev/null || fail "$how: a clean-up script is left in $temp_dir"
  echo "$how: status 0, no image folder, no clean-up script"
}
ended_cleanly "Ctrl+C in the console" "$status"

# Ctrl+C in a Unix terminal: SIGINT to the program's process (a job started
# with & would ignore it, hence the default signal action).
port=$((20000 + RANDOM % 20000))
env --default-signal=INT "$wine_run" "$prefix" "$app/clickvane-cli.exe" --keys print \
  --port "$port" >"$work/cli.txt" 2>&1 &
cli_pid=$!
for ((i = 0; i < 600; i++)); do
  grep -q "http://" "$work/cli.txt" 2>/dev/null && [[ -d $app/img ]] && break
  sleep 0.1
done
[[ -d $app/img ]] || fail "clickvane-cli.exe made no image folder"
wine_pid=$(pgrep -f -- "clickvane-cli\.exe.*--port $port" | head -1 || true)
[[ -n $wine_pid ]] || fail "no process of clickvane-cli.exe found"
kill -INT "$wine_pid"
status=0
wait "$cli_pid" || status=$?
ended_cleanly "SIGINT" "$status"

