#!/bin/sh
# Builds the decoding's resident-size benchmark optimised and runs it:
#   bench/run-decode-resident.sh [FILES] [THREADS]     (default 500 files, every core)
# The pictures go to $TMPDIR/morvenic-bench-resident, kept.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build/release"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j4 --target bench_decode_resident
WORK="${TMPDIR:-/tmp}/morvenic-bench-resident"
mkdir -p "$WORK"
QT_QPA_PLATFORM=offscreen exec "$BUILD/bench/bench_decode_resident" "$WORK" "$@"
