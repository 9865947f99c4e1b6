#!/usr/bin/env bash
# Checks the Debian package: its control fields and dependencies, its files,
# that apt would install it here, that it installs into an empty system root
# with dpkg (as root; an ordinary user unpacks it there) and its programs run
# from there, that its manual pages render
# without warnings and name every option the programs' help texts name, and
# that lintian finds no errors in it.
# Usage: debian_package_test.sh PACKAGE_DIR VERSION PACKAGING_SOURCE_DIR
set -euo pipefail
package_dir=$1 version=$2 packaging=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

shopt -s nullglob
debs=("$package_dir"/clickvane_"$version"_*.deb)
((${#debs[@]} == 1)) || fail "expected one clickvane_${version}_*.deb in $package_dir, found ${#debs[@]}"
deb=$(realpath "${debs[0]}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == clickvane ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)'"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
echo "Depends: $depends"
# The libraries the programs are linked with, as dpkg-shlibdeps found them;
# what they open at run time (the key backends' libraries, the X client
# library, Qt's Wayland plugin) and the CJK font.
module=./usr/lib/clickvane/clickvane-window.so
with_window=false
[[ -f $package_dir/../bin/clickvane-window.so ]] && with_window=true
# The picture codecs' module brings the picture libraries, the PNG writer opens zlib.
needed=(libc6 libstdc++6 libx11-6 libxtst6 libxcb1 libsystemd0 qt6-wayland fonts-noto-cjk
  zlib1g libpng16-16 libjpeg62-turbo libgif7 libtiff6)
$with_window && needed+=(libqt6widgets6 libqt6gui6)
depend_names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for package in "${needed[@]}"; do
  grep -qxF "$package" <<<"$depend_names" || fail "Depends lacks $package"
done

# Files, owned by root, with the modes Debian expects.
listing=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/clickvane ./usr/bin/clickvane-qr \
  ./usr/lib/clickvane/clickvane-codecs.so ./usr/share/applications/clickvane.desktop \
  ./usr/share/icons/hicolor/128x128/apps/clickvane.png \
  ./usr/share/icons/hicolor/scalable/apps/clickvane.svg \
  ./usr/share/man/man1/clickvane.1.gz ./usr/share/man/man1/clickvane-qr.1.gz \
  ./usr/share/doc/clickvane/copyright ./usr/share/doc/clickvane/changelog.gz; do
  grep -q " $file\$" <<<"$listing" || fail "the package lacks $file"
done
if $with_window; then
  grep -q " $module\$" <<<"$listing" || fail "the package lacks the window's module $module"
fi
if awk '$2 != "root/root"' <<<"$listing" | grep -q .; then
  fail "files not owned by root: $(awk '$2 != "root/root"' <<<"$listing")"
fi
if awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' <<<"$listing" | grep -q .; then
  fail "folders with other modes: $(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' <<<"$listing")"
fi

# apt resolves every dependency on this machine (no download: simulation).
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt cannot install the package"; }
grep -q '^Inst clickvane ' "$work/apt.log" || grep -q 'clickvane is already the newest' "$work/apt.log" ||
  { cat "$work/apt.log" >&2; fail "apt would not install clickvane"; }

# An empty system root with a dpkg database of its own: the package installs
# there (its dependencies are this machine's), is registered, and both
# programs run from it. dpkg's install runs ldconfig, which only root has on
# its PATH and which writes /etc/ld.so.cache: an ordinary user unpacks the
# package with dpkg-deb instead, and the install and purge are checked by root.
root=$work/root
by_dpkg=false
[[ $(id -u) -eq 0 ]] && by_dpkg=true
if $by_dpkg; then
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  : >"$root/var/lib/dpkg/status"
  dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" \
    >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg could not install into $root"; }
  status=$(dpkg --root="$root" --status clickvane | sed -n 's/^Status: //p')
  [[ $status == "install ok installed" ]] || fail "the package's state is '$status'"
  dpkg --root="$root" --listfiles clickvane | grep -qx /usr/bin/clickvane ||
    fail "dpkg does not list /usr/bin/clickvane"
else
  echo "not root: the package is unpacked with dpkg-deb -x; its install and purge by dpkg are checked only as root"
  mkdir -p "$root"
  dpkg-deb -x "$deb" "$root" || fail "dpkg-deb could not unpack the package"
fi
for file in usr/bin/clickvane usr/bin/clickvane-qr usr/share/man/man1/clickvane.1.gz; do
  [[ -f $root/$file ]] || fail "$file was not installed"
done

# The menu entry: valid without so much as a hint, starting the installed program.
entry=$root/usr/share/applications/clickvane.desktop
remarks=$(desktop-file-validate "$entry" 2>&1) || fail "clickvane.desktop is not valid: $remarks"
[[ -z $remarks ]] || fail "desktop-file-validate remarks on clickvane.desktop: $remarks"
grep -qx 'Exec=clickvane' "$entry" || fail "clickvane.desktop does not start clickvane"
[[ -x $root/usr/bin/clickvane ]] || fail "the menu's program is not installed"

out=$("$root/usr/bin/clickvane" --version) || fail "clickvane --version failed"
[[ $out == "clickvane $version" ]] || fail "clickvane --version said '$out'"
out=$("$root/usr/bin/clickvane-qr" --help) || fail "clickvane-qr --help failed"
[[ $out == "Usage: clickvane-qr "* ]] || fail "clickvane-qr --help said '${out%%$'\n'*}'"
out=$("$root/usr/bin/clickvane-qr" -t matrix --margin 0 1) || fail "clickvane-qr could not encode"
[[ $(wc -l <<<"$out") -eq 21 ]] || fail "clickvane-qr drew $(wc -l <<<"$out") rows, not the 21 of version 1"
# Pictures: PNG by the program's own writer, JPEG through the installed codecs' module.
for type in png jpeg; do
  "$root/usr/bin/clickvane-qr" -t "$type" -o "$work/code.$type" 1 2>"$work/qr.err" ||
    fail "clickvane-qr could not write a $type picture: $(cat "$work/qr.err")"
done
[[ $(file -b "$work/code.png") == "PNG image data"* ]] || fail "code.png is $(file -b "$work/code.png")"
[[ $(file -b "$work/code.jpeg") == "JPEG image data"* ]] || fail "code.jpeg is $(file -b "$work/code.jpeg")"
file "$root/usr/bin/clickvane" | grep -q ', stripped' || fail "clickvane is not stripped"

# The installed program finds its installed window module: on Qt's offscreen
# display it maps the module from the root. Its report of the key backend,
# written after it has set up its handling of SIGTERM, tells when it is ready;
# then SIGTERM ends it with status 0. (It listens on a random port; nothing
# connects to it.) Every wait is bounded, and the program runs under timeout
# so that it cannot outlive the test.
if $with_window; then
  LC_ALL=C.UTF-8 LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen HOME=$work/home XDG_CONFIG_HOME=$work/home \
    timeout -k 5 60 "$root/usr/bin/clickvane" --keys print </dev/null >"$work/window.out" 2>"$work/window.err" &
  runner=$!
  program=
  ready=false
  for ((i = 0; i < 300; i++)); do
    # timeout's only child: the installed program.
    [[ -n $program ]] || read -r program _ 2>/dev/null <"/proc/$runner/task/$runner/children" || true
    if [[ -n $program ]] && grep -q '^keys: print' "$work/window.err"; then
      ready=true
      break
    fi
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
  done
  loaded=false
  [[ -n $program ]] && grep -qF "$root/usr/lib/clickvane/clickvane-window.so" "/proc/$program/maps" 2>/dev/null &&
    loaded=true
  kill -TERM "$runner" 2>/dev/null || true
  status=0
  wait "$runner" || status=$?
  $ready || fail "the installed program did not start its window: $(cat "$work/window.err")"
  $loaded || fail "the installed program did not load its window module: $(cat "$work/window.err")"
  ((status == 0)) || fail "the installed program ended with $status after SIGTERM: $(cat "$work/window.err")"
fi

# The manual pages render without warnings and name every option of the help texts.
for program in clickvane clickvane-qr; do
  page=$root/usr/share/man/man1/$program.1.gz
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >"$work/$program.txt") || true
  [[ -z $warnings ]] || fail "$program.1 renders with warnings: $warnings"
  grep -q "^NAME" "$work/$program.txt" || fail "$program.1 does not render"
  for option in $("$root/usr/bin/$program" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u); do
    grep -qF -- "$option" "$work/$program.txt" || fail "$program.1 does not mention $option"
  done
done
cmp -s <(gzip -dc "$root/usr/share/man/man1/clickvane.1.gz") "$packaging/clickvane.1" ||
  fail "the installed clickvane.1 differs from its source"

# Lintian: no errors (warnings and notes are shown, not failed on).
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2
  fail "lintian reports errors"
}
cat "$work/lintian.log"

# Removal leaves nothing of the package in the root.
if $by_dpkg; then
  dpkg --root="$root" --force-script-chrootless --purge clickvane >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg could not remove the package"; }
  left=$(find "$root" -path "$root/var" -prune -o -type f -print)
  [[ -z $left ]] || fail "files left after purge: $left"
  echo "the package installs, runs and is removed cleanly"
else
  echo "the package unpacks and runs (install and removal by dpkg: checked as root)"
fi
