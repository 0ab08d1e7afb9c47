#!/usr/bin/env bash
# Builds the engine and the sample game, then starts the engine on it: in a
# window when there is a display, otherwise as a dedicated server on this console.
# Extra arguments pass through to dravenho (for example +map start, -width 1280).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVENHO_TESTS=OFF
# Only what is run: the engine, the content kit's three tools (the README's walkthrough uses them)
# and the sample game; the benchmarks wait for a build of everything (README, "Benchmarks").
TARGETS=(dravenho dkit yc mapc)
[ -f game/CMakeLists.txt ] && TARGETS+=(sample_game sample_demos)
cmake --build "$BUILD" -j "$(nproc)" --target "${TARGETS[@]}"
BUILD=$(cd "$BUILD" && pwd)
GAME="$BUILD/game"
if [ ! -d "$GAME/zu1" ]; then
  # No sample game built: a minimal base directory from the content kit.
  "$BUILD/tools/kit/dkit" basedir "$GAME"
fi
# Without arguments, go straight to the first level of the sample game.
[ $# -eq 0 ] && [ -f "$GAME/zu1/pak0.pak" ] && set -- +map start
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$BUILD/dravenho" -window -basedir "$GAME" "$@"
fi
echo "No display found: starting the dedicated server console instead."
echo "(With a display, ./play.sh opens a window; type 'quit' to leave.)"
exec "$BUILD/dravenho" -dedicated -basedir "$GAME" "$@"
