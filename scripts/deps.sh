#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Sourced by play.sh and test.sh; uses sudo when not root. With the argument "fuzz" (from
# scripts/fuzz-ci.sh) also clang, its sanitizer and libFuzzer runtimes (which clang itself only
# recommends) and the symbolizer that puts names into crash reports. With the argument "bench"
# also lua5.4, the reference bench_interp measures itself against (no test needs it).
set -euo pipefail
DRAVENHO_PACKAGES="build-essential cmake ninja-build pkg-config libsdl2-dev libgl-dev libpng-dev
 libjpeg62-turbo-dev zlib1g-dev libmikmod-dev libgtest-dev libgmock-dev libbenchmark-dev
 xvfb xauth libgl1-mesa-dri python3 ffmpeg"
if [ "${1:-}" = "fuzz" ]; then
  DRAVENHO_PACKAGES="$DRAVENHO_PACKAGES clang libclang-rt-14-dev llvm-14"
fi
if [ "${1:-}" = "bench" ]; then
  DRAVENHO_PACKAGES="$DRAVENHO_PACKAGES lua5.4"
fi
missing=()
for p in $DRAVENHO_PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi
