#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, when any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config python3 libgtest-dev libgmock-dev libbenchmark-dev
          zlib1g-dev libexpat1-dev libfreetype-dev libpng-dev libx11-dev fonts-dejavu-core
          libxext-dev libxfixes-dev libxrandr-dev libxtst-dev xvfb libdbus-1-dev dbus-daemon
          libfftw3-dev libzita-convolver-dev juce-modules-source-data clang libclang-rt-14-dev
          sox ffmpeg libcairo2-dev libpixman-1-dev lld openbox)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
