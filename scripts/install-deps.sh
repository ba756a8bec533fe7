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
  # password hashing, secure random
  libsodium-dev
  # test peers
  nginx tinyproxy xvfb xauth xdotool
  # tools the tests use to make inputs independently
  sharutils mpack wget netpbm libjpeg-turbo-progs imagemagick
  # benchmark peers
  libvips-tools coreutils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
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
