#!/usr/bin/env bash
# Creates a 64-bit Wine prefix once (wine-prefix.sh PREFIX): wineboot quietly,
# then a CJK font for the Chinese texts of the window. Safe to call from many
# processes at once; the later ones wait for the first.
set -euo pipefail
prefix=$1
[[ -f $prefix/.clickvane-ready ]] && exit 0
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[[ -f $prefix/.clickvane-ready ]] && exit 0

export WINEPREFIX=$prefix WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8* | *UTF8* | *utf-8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
wine=/usr/lib/wine/wine64
command -v wine64 >/dev/null 2>&1 && wine=$(command -v wine64)
# No display is needed to create the prefix. Wine's programs must not inherit
# the lock (its background services would hold it for as long as they run).
DISPLAY= "$wine" wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
/usr/lib/wine/wineserver64 -w 9>&- 2>/dev/null || true

# Noto Sans CJK (fonts-noto-cjk) stands in for the fonts a Chinese Windows
# has, so that the window's texts render as glyphs, not boxes.
cjk=$(fc-match -f '%{file}' 'Noto Sans CJK SC' 2>/dev/null || true)
if [[ -n $cjk && -f $cjk ]]; then
  mkdir -p "$prefix/drive_c/windows/Fonts"
  ln -sf "$cjk" "$prefix/drive_c/windows/Fonts/$(basename "$cjk")"
  link_fonts() {
    for face in "Microsoft YaHei" "Microsoft YaHei UI" SimSun NSimSun SimHei "MS Shell Dlg" "MS Shell Dlg 2"; do
      DISPLAY= "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ \
        /d "Noto Sans CJK SC" /f </dev/null >/dev/null 2>&1 9>&- || true
    done
    # The system's own faces (menus, message boxes) fall back to it for the
    # characters they lack.
    for face in Tahoma "Microsoft Sans Serif" "Segoe UI"; do
      DISPLAY= "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
        /v "$face" /t REG_MULTI_SZ /d "$(basename "$cjk"),Noto Sans CJK SC" /f </dev/null >/dev/null 2>&1 9>&- || true
    done
    /usr/lib/wine/wineserver64 -w 9>&- 2>/dev/null || true
  }
  # A prefix whose Chinese texts would show as boxes is no use to the tests:
  # try once more, then say so.
  link_fonts
  grep -q 'Noto Sans CJK SC' "$prefix/user.reg" 2>/dev/null || link_fonts
  if ! grep -q 'Noto Sans CJK SC' "$prefix/user.reg" 2>/dev/null; then
    echo "wine-prefix.sh: could not link the CJK font in $prefix" >&2
    exit 1
  fi
fi
touch "$prefix/.clickvane-ready"
