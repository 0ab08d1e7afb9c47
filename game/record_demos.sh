#!/bin/sh
# Records the sample game's start-up demos with the engine itself: in a window on a virtual
# display of its own (xvfb-run), on a scratch copy of the built game, so nothing of the run
# (settings, logs) reaches the game the tests and play.sh use. The demos go loose into
# GAME/zu1, where "startdemos" in the start-up script finds them. Without xvfb-run, or when the
# engine cannot draw there, the game is built without them and says so.
#   record_demos.sh ENGINE GAME SCRIPT STAMP
set -u
ENGINE=$1 GAME=$2 SCRIPT=$3 STAMP=$4
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dravenho_demos.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/zu1" "$scratch/dravenho"
cp "$GAME/zu1/pak0.pak" "$scratch/zu1/" && cp "$SCRIPT" "$scratch/dravenho/demos.cfg" || exit 1
rm -f "$GAME/zu1/demo1.dem" "$GAME/zu1/demo2.dem" "$GAME/zu1/demo3.dem"
if command -v xvfb-run >/dev/null 2>&1; then
  DRAVENHO_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 \
    timeout 300 xvfb-run -a -s "-screen 0 640x480x24" \
    "$ENGINE" -window -width 320 -height 240 -nosound -nocdaudio -nojoy -nomouse -basedir "$scratch" \
    +exec demos.cfg > "$scratch/log" 2>&1 || true
fi
recorded=0
for d in demo1 demo2 demo3; do
  if [ -s "$scratch/dravenho/$d.dem" ]; then
    cp "$scratch/dravenho/$d.dem" "$GAME/zu1/$d.dem" && recorded=$((recorded + 1))
  fi
done
if [ "$recorded" -ne 3 ]; then
  echo "record_demos: the start-up demos could not be recorded (needs xvfb-run and a working GL); the game starts without them"
  rm -f "$GAME/zu1/demo1.dem" "$GAME/zu1/demo2.dem" "$GAME/zu1/demo3.dem"
fi
touch "$STAMP"
