#!/bin/sh
# Builds the decoding bound's benchmark optimised and runs it (as root, its children go in a
# memory cgroup of 2 GB; otherwise under RLIMIT_AS):
#   bench/run-decode-bound.sh [FILES]     (default 300)
# The pictures go to $TMPDIR/morvenic-bench-decode, kept.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build/release"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_decode_bound
WORK="${TMPDIR:-/tmp}/morvenic-bench-decode"
mkdir -p "$WORK"
QT_QPA_PLATFORM=offscreen exec "$BUILD/bench/bench_decode_bound" "$WORK" "${1:-300}"
