#!/usr/bin/env bash
# Installs every Debian package that Quarn's build, tests and benchmarks need.
# This is the only place that names packages. Quick and idempotent when all is there:
# apt-get runs only when something is missing.
set -euo pipefail

packages=(
  # language, build
  g++ cmake ninja-build ccache pkg-config
  # tests, benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # user interface
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # picture libraries
  libjpeg-dev libpng-dev libtiff-dev zlib1g-dev
  # playback
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # speech
  libespeak-ng-dev espeak-ng
  # mixer
  libasound2-dev
  # hot keys, window picking, screen grabs
  libxcb1-dev libxcb-keysyms1-dev
  # the benchmarks' input through the X server (XTest)
  libxcb-xtest0-dev
  # password hashing, secure random
  libsodium-dev
  # test peers
  nginx tinyproxy xvfb xauth xdotool
  # a window manager for the user journeys that minimise, restore and stack windows
  openbox
  # keyboard layouts with dead keys for the journeys that type accents as such a keyboard does
  x11-xkb-utils
  # libraries the unpacked INN programs link (INN itself is fetched below, not installed)
  libperl5.36 libpython3.11 libdb5.3 libsasl2-2 libsqlite3-0 libssl3
  # tools the tests use to make inputs independently
  sharutils mpack wget netpbm libjpeg-turbo-progs imagemagick
  # a real browser that opens the exported albums and bookmark files
  chromium-headless-shell
  # fuzzing (libFuzzer comes with clang's runtime)
  clang libclang-rt-14-dev llvm
  # the format check (one version: another formats differently)
  clang-format-14
  # benchmark peers
  libvips-tools coreutils libsqlite3-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# INN 2 for the news tests: fetched and unpacked into a private folder, never installed
# (the package would pull in a mail server and cron), plus the user and group it runs as.
inn_packages=(inn2 inn2-inews libcanlock3)
inn_root=${QUARN_INN_ROOT:-/opt/quarn-test-peers/inn}
fetch_inn() {
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if ! getent group news >/dev/null; then $sudo groupadd --system news; fi
  if ! getent passwd news >/dev/null; then
    $sudo useradd --system -g news -d /var/spool/news -s /usr/sbin/nologin news
  fi
  [ -x "$inn_root/usr/lib/news/bin/innd" ] && return 0
  echo "install-deps: unpacking ${inn_packages[*]} into $inn_root"
  local tmp
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  if ! (cd "$tmp" && apt-get download "${inn_packages[@]}" >/dev/null 2>&1); then
    $sudo apt-get update -qq
    (cd "$tmp" && apt-get download "${inn_packages[@]}")
  fi
  $sudo mkdir -p "$inn_root.part"
  for deb in "$tmp"/*.deb; do $sudo dpkg-deb -x "$deb" "$inn_root.part"; done
  $sudo rm -rf "$inn_root"
  $sudo mv "$inn_root.part" "$inn_root"
  rm -rf "$tmp"
}

if [ ${#missing[@]} -eq 0 ]; then
  fetch_inn
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# Services that come with the packages (nginx, tinyproxy) must not start on install;
# the test scripts start their own instances on private ports.
policy_added=""
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
  $sudo chmod +x /usr/sbin/policy-rc.d
  policy_added=1
fi
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
if [ -n "$policy_added" ]; then $sudo rm -f /usr/sbin/policy-rc.d; fi
fetch_inn
