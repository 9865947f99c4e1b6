#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the tests and the benchmarks need.
# Idempotent and quiet when everything is present; runs apt-get update only when
# something is missing.
# Usage: scripts/install-deps.sh            the Linux build, its tests and benchmarks
#        scripts/install-deps.sh --run      only what building and running the program
#                                           (and making its Debian package) needs
#        scripts/install-deps.sh --windows  the Windows cross build and Wine
set -euo pipefail

windows_packages=(
  cmake ninja-build googletest
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 nsis
  xvfb xauth fontconfig fonts-noto-cjk util-linux zbar-tools curl
)

# Building and running the program: compilers, the libraries it links, the
# fonts its windows need, the Wayland display plugin, and what CPack uses to
# make the Debian package (dpkg-shlibdeps, file).
run_packages=(
  cmake ninja-build g++ pkg-config dpkg-dev file
  libpng-dev libjpeg62-turbo-dev libgif-dev libtiff-dev
  qt6-base-dev qt6-wayland libxtst-dev libx11-dev libsystemd-dev
  # Qt's CMake files look for xkbcommon and say so when it is missing
  libxkbcommon-dev
  fonts-noto-cjk fonts-dejavu-core
)

# Tests, fuzzing and benchmarks on top of that.
test_packages=(
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  # peers measured in benchmarks
  libqrencode-dev qrencode wrk nginx-light
  # independent readers and real clients used by the tests
  dbus-daemon python3-dbus python3-gi
  zbar-tools zxing-cpp-tools curl imagemagick librsvg2-bin ghostscript libwmf-bin
  inkscape xvfb xauth x11-utils xdotool weston tzdata
  # the browser tests: chromium driven through its DevTools protocol by
  # tests/e2e/browser.py
  chromium python3-websocket
  # a window manager that keeps _NET_ACTIVE_WINDOW, for the where-the-keys-go tests
  openbox
  # a headless GNOME desktop with its RemoteDesktop portal for the Wayland key test,
  # a Wayland client that logs its keys, and accessibility to answer the portal's dialog
  mutter xdg-desktop-portal xdg-desktop-portal-gnome pipewire wireplumber wev
  at-spi2-core python3-pyatspi
  # the Debian package's checks
  lintian fakeroot man-db desktop-file-utils
)

mode=all
case ${1:-} in
  --windows) mode=windows; packages=("${windows_packages[@]}") ;;
  --run) mode=run; packages=("${run_packages[@]}") ;;
  '') packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [--run|--windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  # Another apt (an unattended upgrade, a second build) may hold the lock for a
  # while: wait for it rather than fail and leave packages out.
  wait_lock=(-o DPkg::Lock::Timeout=600)
  "${sudo[@]}" apt-get "${wait_lock[@]}" update -qq
  "${sudo[@]}" apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
