#!/usr/bin/env bash
# Installs the Windows installer under Wine for the current user and for all
# users, silently, checks every file, the Start-menu shortcut and the registry
# entries, runs the uninstaller and checks that nothing it installed is left.
# Also checks that the zip holds the programs and the README in one folder.
# Usage: windows_installer_test.sh PACKAGE_DIR VERSION WINE_RUN WINEPREFIX
set -euo pipefail
package_dir=$1 version=$2 wine_run=$3 prefix=$4
name=clickvane-$version-win64
setup=$package_dir/$name-setup.exe
zip=$package_dir/$name.zip
fail() { echo "FAIL: $*" >&2; exit 1; }

[[ -f $setup ]] || fail "no installer at $setup"
[[ -f $zip ]] || fail "no zip at $zip"
listing=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
[[ $listing == "$name/ $name/README.txt $name/clickvane-cli.exe $name/clickvane-qr.exe $name/clickvane.exe " ]] ||
  fail "zip holds: $listing"
# The English README names the buttons as the English window shows them.
readme=$(unzip -p "$zip" "$name/README.txt")
grep -q '"Disconnect"' <<<"$readme" || fail "README.txt does not name the Disconnect button"
if LC_ALL=C.UTF-8 grep -qP '[\x{4e00}-\x{9fff}]' <<<"$readme"; then
  fail "README.txt is English, yet holds Chinese: $(LC_ALL=C.UTF-8 grep -P '[\x{4e00}-\x{9fff}]' <<<"$readme")"
fi

run() { "$wine_run" "$prefix" "$@"; }
drive=$prefix/drive_c
user_dir=$(find "$drive/users" -maxdepth 1 -mindepth 1 -type d ! -name Public | head -1)

check_mode() {
  local mode=$1 install_dir=$2 link=$3 hive=$4
  run "$setup" /S "/$mode" >/dev/null 2>&1 || fail "$mode: the installer failed"
  for file in clickvane.exe clickvane-cli.exe clickvane-qr.exe README.txt Uninstall.exe; do
    [[ -f $install_dir/$file ]] || fail "$mode: $file not installed in $install_dir"
  done
  cmp -s "$install_dir/clickvane.exe" <(unzip -p "$zip" "$name/clickvane.exe") ||
    fail "$mode: the installed program differs from the zip's"
  [[ -f $link ]] || fail "$mode: no Start-menu shortcut at $link"
  run reg query "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Clickvane" \
    >/dev/null 2>&1 || fail "$mode: no uninstall entry"

  run "$install_dir/Uninstall.exe" /S "/$mode" >/dev/null 2>&1 || fail "$mode: the uninstaller failed"
  # The uninstaller works from a copy of itself in the temp folder (so that it
  # can delete its own file) and returns at once: wait for the copy's work.
  for ((i = 0; i < 120; i++)); do
    [[ -e $install_dir || -e $link ]] || break
    sleep 0.5
  done
  [[ ! -e $install_dir ]] || fail "$mode: $install_dir is left: $(ls -A "$install_dir")"
  [[ ! -e $link ]] || fail "$mode: the shortcut is left"
  for key in "Software\\Clickvane" "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Clickvane"; do
    if run reg query "$hive\\$key" >/dev/null 2>&1; then fail "$mode: $hive\\$key is left"; fi
  done
  echo "$mode: installed, then removed completely"
}

check_mode CurrentUser "$user_dir/AppData/Local/Programs/Clickvane" \
  "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Clickvane.lnk" HKCU
check_mode AllUsers "$drive/Program Files/Clickvane" \
  "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Clickvane.lnk" HKLM
