#!/usr/bin/env bash
# Builds the sanitizer test configuration and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
# Includes must point down the layers (README, "Layout"); a stray one fails before the build.
python3 scripts/check_layers.py .
BUILD=${BUILD_DIR:-build-test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRAVENHO_SANITIZE=ON -DDRAVENHO_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)"
export DRAVENHO_NO_DIALOGS=1
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$BUILD"
# Drawing tests start their own virtual X server (xvfb-run -a) when they need one.
exec ctest --output-on-failure -j "$(nproc)" --timeout 300
