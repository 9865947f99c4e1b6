#!/usr/bin/env bash
# Figures of the program in its window, under a private Xvfb:
#   start-up: launch -> address printed (the window is shown just before), and
#             launch -> first screenshot whose code zbarimg decodes (an upper
#             bound: each poll costs one screenshot and one scan);
#   memory:   resident set of the running window after the code is drawn;
#   pictures: screenshots of the scan and connected states in OUT (default /tmp).
# Usage: tests/e2e/window_figures.sh path/to/clickvane [runs] [OUT]
set -euo pipefail
bin=${1:?path to clickvane}
runs=${2:-5}
out=${3:-/tmp}
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb -displayfd 1 -nolisten tcp -screen 0 800x600x24 >"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(tr -d '\n ' <"$work/display")
mkdir -p "$work/bin" "$work/tmp"
cp "$bin" "$work/bin/clickvane"
# The window is a module beside the program (on Linux); without it the program
# would run in the terminal.
module=$(dirname "$bin")/clickvane-window.so
[[ -f $module ]] && cp "$module" "$work/bin/"
now() { date +%s%3N; }
for run in $(seq "$runs"); do
  port=$((20000 + RANDOM % 20000))
  start=$(now)
  TMPDIR=$work/tmp "$work/bin/clickvane" --keys print --port "$port" >"$work/out" 2>/dev/null &
  pid=$!
  until grep -q '^http://' "$work/out" 2>/dev/null; do sleep 0.005; done
  printed=$(now)
  until import -window root "$work/shot.png" 2>/dev/null &&
        zbarimg --quiet --raw "$work/shot.png" 2>/dev/null | grep -q ":$port\$"; do :; done
  decoded=$(now)
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  if [[ $run == 1 ]]; then
    cp "$work/shot.png" "$out/clickvane-scan.png"
    curl -s "http://127.0.0.1:$port/" >/dev/null
    sleep 2.5
    import -window root "$out/clickvane-connected.png"
  fi
  kill -TERM "$pid"; wait "$pid" || true
  echo "run $run: address printed after $((printed - start)) ms, code decoded from the screen after $((decoded - start)) ms, VmRSS ${rss} kB"
done
