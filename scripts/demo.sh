#!/usr/bin/env bash
# Builds the library and runs the demo client (in build-demo/, without the
# tests, so that it never shadows a full build in build/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake -S . -B build-demo -G Ninja -DZEL_BUILD_TESTS=OFF >/dev/null
ninja -C build-demo zel_demo
./build-demo/examples/zel_demo "$@"
