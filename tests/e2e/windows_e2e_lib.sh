# shellcheck shell=bash disable=SC2034,SC2154,SC2317
# (the variables cross between this file and the scripts; the conditions are
# called through wait_for)
# What the Windows end-to-end scripts share, sourced by each after it has set
# wine_run and prefix: a scratch folder ($work) removed at the end with every
# process listed in $pids, failing with the .txt files of $work shown, polling
# with a bound, running a program in the Wine prefix, a display of their own,
# the prefix's temp folder, the program copied into a folder of its own, its
# printed address, the key listener, and the check that an ended program left
# nothing behind.

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.txt; do
    [[ -f $f ]] && { echo "--- $(basename "$f")" >&2; cat "$f" >&2; }
  done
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

run() { "$wine_run" "$prefix" "$@"; }

# A display of our own (Xvfb picks a free number), in $display and DISPLAY:
# no other program's window takes the focus there.
own_display() {
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  local number
  read -r -t 30 -u "$displayfd" number || fail "Xvfb did not start"
  exec {displayfd}>&-
  display=:$number
  export DISPLAY=$display
}

# Wine's temp folder for the user, where the clean-up script is written
# (%USERPROFILE%\Temp or %USERPROFILE%\AppData\Local\Temp, by Wine version),
# in $temp_dir and emptied of clean-up scripts.
find_temp_dir() {
  run cmd /c exit >/dev/null 2>&1 || true
  temp_dir=$(find "$prefix/drive_c/users" -maxdepth 4 -type d \
    \( -path '*/AppData/Local/Temp' -o -path '*/users/*/Temp' \) ! -path '*/Public/*' | head -1)
  [[ -d $temp_dir ]] || fail "no temp folder in the Wine prefix"
  rm -f "$temp_dir"/Speed*.bat
}

# The program PROGRAM copied into $app, a folder of its own (its document
# root), and a fresh port in $port.
copy_program() {
  app=$work/app
  mkdir -p "$app"
  cp "$1" "$app/"
  new_port
}
new_port() { port=$((20000 + RANDOM % 20000)); }

# The first address in FILE, in $address, once one is printed, and the same
# address on the loopback in $base.
read_address() {
  local file=$1
  printed() { grep -q 'http://' "$file" 2>/dev/null; }
  wait_for 90 printed || fail "the program printed no address"
  address=$(grep -o -m1 'http://[^ ]*' "$file" | tr -d '\r' | head -1)
  [[ $address == "http://"*":$port/"*"/" ]] ||
    fail "printed address $address is not on port $port with a secret"
  # The address's path: the pairing secret between two slashes.
  base="http://127.0.0.1:$port/${address#*:"$port"/}"
}

# win_key_listener.exe holding the foreground, its lines in $work/keys.txt.
start_listener() {
  run "$bin/win_key_listener.exe" listen >"$work/keys.txt" 2>&1 &
  pids+=($!)
  listener_ready() { grep -q '^ready' "$work/keys.txt"; }
  wait_for 60 listener_ready || fail "the key listener did not start"
  sleep 0.5
}

# HOW STATUS: the program ended with status 0 and left neither the image
# folder nor a clean-up script.
ended_cleanly() {
  local how=$1 status=$2
  [[ $status == 0 ]] || fail "$how: the program ended with status $status"
  [[ ! -e $app/img ]] || fail "$how: the image folder is left"
  ! compgen -G "$temp_dir/Speed*.bat" >/dev/null || fail "$how: a clean-up script is left in $temp_dir"
  echo "$how: status 0, no image folder, no clean-up script"
}
