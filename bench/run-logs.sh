#!/bin/sh
# Builds the log benchmark without sanitizers and runs it:
#   bench/run-logs.sh [LINES] [RUNS]     (defaults 1000000 and 3)
# Set TMPDIR to put the log on another disk (the peers read and write the same folder).
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build/bench"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_SANITIZE=OFF \
  -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_logs
exec env QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_logs" "$@"
