#!/usr/bin/env bash
# Builds the library and runs the demo client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DZEL_BUILD_TESTS=OFF >/dev/null
ninja -C build zel_demo
./build/examples/zel_demo "$@"
