#!/usr/bin/env bash
# Builds the engine and the sample game, then starts the engine on it.
# Extra arguments pass through to dravenho (for example -window or +map start).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVENHO_TESTS=OFF
cmake --build "$BUILD" -j "$(nproc)"
GAME="$BUILD/game"
"$BUILD/tools/kit/dkit" basedir "$GAME"
cd "$GAME"
exec "../dravenho" -dedicated "$@"
