#!/bin/sh
# Builds the similar pictures' benchmark (release, no sanitizers), makes the labelled set once
# and measures precision, recall and time of each level beside findimagedupes at its default
# and at 99 %; --distances prints the distances the levels' limits are chosen between.
#   bench/run-similar.sh [--runs N] [--photos N] [--distances]
# The pictures go to $BENCH_TREES/similar-labelled (default: /tmp/morvenic-bench), kept.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TREES=${BENCH_TREES:-/tmp/morvenic-bench}
BUILD="$ROOT/build/bench"
"$ROOT/scripts/setup.sh" findimagedupes
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_similar
mkdir -p "$TREES"
exec "$BUILD/bench/bench_similar" "$TREES/similar-labelled" "$@"
