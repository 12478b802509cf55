#!/usr/bin/env bash
# Builds the Wendarium.vst3 bundle and the renderer, installs the bundle where VST3 hosts look for it
# (~/.vst3) and renders the built-in stereo test signal through it with the default settings.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target Wendarium wendarium-render
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Wendarium.vst3"
cp -r build/release/Wendarium.vst3 "$HOME/.vst3/"
build/release/wendarium-render -o build/release/wendarium-demo.wav
echo "Output:           $PWD/build/release/wendarium-demo.wav"
echo "Installed bundle: $HOME/.vst3/Wendarium.vst3"
