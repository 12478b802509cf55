#!/usr/bin/env bash
# Builds the project in release form (libraries, tools and, once it exists, the Wendarium.vst3 bundle).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"
