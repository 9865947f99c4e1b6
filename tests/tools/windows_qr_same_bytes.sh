#!/usr/bin/env bash
# clickvane-qr.exe under Wine writes the same bytes as the Linux clickvane-qr
# for the outputs both make with our own code (matrix, UTF-8 drawing, SVG,
# EPS, BMP), on standard output and into files with non-ASCII names, for
# ASCII and Chinese texts; usage errors end with the same status on both.
# Usage: windows_qr_same_bytes.sh WINDOWS_EXE LINUX_BINARY WINE_RUN WINEPREFIX
set -euo pipefail
exe=$1 linux=$2 wine_run=$3 prefix=$4
if [[ ! -x $linux ]]; then
  echo "no Linux clickvane-qr at $linux: build the default preset first"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cases=(
  "-t matrix --margin 2"
  "--margins 1,2,3,0"
  "-t svg -s 120"
  "-t eps -l H"
  "-t bmp -s 100 --margin 4"
  "-t bmp -v 5 -l Q"
)
texts=("http://192.168.1.5:8000/abc/" "幻灯片遥控 clickvane")
n=0
for args in "${cases[@]}"; do
  for text in "${texts[@]}"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    LC_ALL=C.UTF-8 "$linux" $args -o "$work/linux-$n" "$text" || fail "linux: $args"
    # shellcheck disable=SC2086
    "$wine_run" "$prefix" "$exe" $args -o "$work/输出 $n" "$text" 2>"$work/err" ||
      fail "windows: $args: $(cat "$work/err")"
    cmp "$work/linux-$n" "$work/输出 $n" || fail "$args '$text': the files differ"
    # The same through standard output.
    # shellcheck disable=SC2086
    "$wine_run" "$prefix" "$exe" $args "$text" >"$work/stdout-$n" 2>/dev/null ||
      fail "windows to standard output: $args"
    cmp "$work/linux-$n" "$work/stdout-$n" || fail "$args '$text': standard output differs"
  done
done
echo "$n outputs: the same bytes"

# Text from standard input (ASCII here, which every code page reads alike).
printf 'HELLO 123' | LC_ALL=C.UTF-8 "$linux" -t matrix >"$work/linux-stdin"
printf 'HELLO 123' | "$wine_run" "$prefix" "$exe" -t matrix >"$work/windows-stdin" 2>/dev/null
cmp "$work/linux-stdin" "$work/windows-stdin" || fail "text from standard input differs"

for bad in "-v 41 x" "-l Z x" "--bogus x" "-m 8 x"; do
  # shellcheck disable=SC2086
  linux_status=0; "$linux" $bad >/dev/null 2>&1 || linux_status=$?
  # shellcheck disable=SC2086
  windows_status=0; "$wine_run" "$prefix" "$exe" $bad >/dev/null 2>&1 || windows_status=$?
  [[ $linux_status == 2 && $windows_status == 2 ]] ||
    fail "'$bad' ends with $linux_status on Linux, $windows_status on Windows"
done
echo "usage errors: status 2 on both"
