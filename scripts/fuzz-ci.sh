#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build directory of their own and runs every one
# briefly on its seed corpus (fuzz/corpus/<name without "fuzz_">), several at a time. A crash,
# a sanitizer report, a hang, a target without a corpus or a target that cannot start fails.
# New inputs go to a scratch corpus in the build directory, never into the repository.
#   FUZZ_BUILD_DIR  build directory (build-fuzz)
#   FUZZ_SECONDS    run time of each target (40)
#   FUZZ_JOBS       targets run at once (the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-40}
JOBS=${FUZZ_JOBS:-$(nproc)}

bash scripts/deps.sh fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DDRAVENHO_FUZZ=ON -DDRAVENHO_TESTS=OFF -DDRAVENHO_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)"

BUILD=$(cd "$BUILD" && pwd)
ROOT=$(pwd)
RUN="$BUILD/fuzz-run"
rm -rf "$RUN"
mkdir -p "$RUN"
targets=()
for bin in "$BUILD"/fuzz/fuzz_*; do
  [ -f "$bin" ] && [ -x "$bin" ] && targets+=("$(basename "$bin")")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-ci: no fuzz targets were built" >&2
  exit 1
fi

export DRAVENHO_NO_DIALOGS=1
# Undefined behaviour stops the target, so that libFuzzer reports it as a crash.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=abort_on_error=0
export BUILD ROOT RUN SECONDS_EACH

# Runs one target; prints one result line and, on failure, the end of its log.
run_one() {
  local name=$1 corpus="$ROOT/fuzz/corpus/${1#fuzz_}" work="$RUN/$1"
  mkdir -p "$work/corpus"
  if [ ! -d "$corpus" ] || [ -z "$(ls -A "$corpus")" ]; then
    echo "FAIL $name: no seed corpus in $corpus"
    return 1
  fi
  # Each target runs in its own directory, so that a file it writes stays there. Standard
  # output carries the engine's console: closed, so that it does not slow the run.
  if (cd "$work" && "$BUILD/fuzz/$name" "$work/corpus" "$corpus" -max_total_time="$SECONDS_EACH" \
        -timeout=60 -rss_limit_mb=4096 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/") \
      > "$work/log" 2>&1; then
    echo "ok   $name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$') runs"
  else
    echo "FAIL $name (log: $work/log)"
    tail -n 60 "$work/log" | sed "s/^/  $name: /"
    return 1
  fi
}
export -f run_one

echo "fuzz-ci: ${#targets[@]} targets, ${SECONDS_EACH} s each, ${JOBS} at a time"
if printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$@"' _ {}; then
  echo "fuzz-ci: every target ran clean"
else
  echo "fuzz-ci: a fuzz target failed" >&2
  exit 1
fi
