#!/bin/sh
# Builds the duplicate finder's benchmark (release, no sanitizers), makes its files once
# (10,000 files of about 2 GB, a fifth of them copies; 2,000 JPEGs with 200 resized or
# recompressed copies) and runs it against jdupes, fdupes and rdfind; then the similar pass's
# grouping over a million synthetic hashes (bench_hash_index) and the window showing 20,000
# and 100,000 groups (bench_duplicates_window, 200,000 small files).
#   bench/run-duplicates.sh [RUNS] [--cold] [--files N] [--small] [--once PEER,...] [--exact-only]
# --cold (as root) drops the page cache before each timed program. --files N --small makes N
# files of 1,000 to 6,000 bytes instead (100,000 take 0.35 GB, 1,000,000 about 4 GB: put them
# on a disk of their own with BENCH_TREES); --once fdupes,rdfind times those peers in the
# first round only; --exact-only runs the identical files alone.
# The files go to $BENCH_TREES (default: /tmp/morvenic-bench), kept between runs.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=5
EXACT=""
ARGS=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cold|--small) ARGS="$ARGS $1" ;;
    --exact-only) EXACT=1; ARGS="$ARGS $1" ;;
    --files|--once) ARGS="$ARGS $1 $2"; shift ;;
    *) RUNS=$1 ;;
  esac
  shift
done
TREES=${BENCH_TREES:-/tmp/morvenic-bench}
BUILD="$ROOT/build/bench"
"$ROOT/scripts/setup.sh" jdupes fdupes rdfind
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_duplicates bench_hash_index bench_duplicates_window
mkdir -p "$TREES"
# shellcheck disable=SC2086
"$BUILD/bench/bench_duplicates" "$TREES" --runs "$RUNS" $ARGS
[ -n "$EXACT" ] && exit 0
echo
"$BUILD/bench/bench_hash_index"
echo
exec "$BUILD/bench/bench_duplicates_window" "$TREES/window"
