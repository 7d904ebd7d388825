#!/bin/sh
# Builds the duplicate finder's benchmark (release, no sanitizers), makes its files once
# (10,000 files of about 2 GB, a fifth of them copies; 2,000 JPEGs with 200 resized or
# recompressed copies) and runs it against jdupes, fdupes and rdfind; then the similar pass's
# grouping over a million synthetic hashes (bench_hash_index) and the window showing 20,000
# and 100,000 groups (bench_duplicates_window, 200,000 small files).
#   bench/run-duplicates.sh [RUNS] [--cold]
# --cold (as root) drops the page cache before each timed program.
# The files go to $BENCH_TREES (default: /tmp/morvenic-bench), kept between runs.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
COLD=""
RUNS=5
for a in "$@"; do
  case "$a" in --cold) COLD="--cold" ;; *) RUNS=$a ;; esac
done
TREES=${BENCH_TREES:-/tmp/morvenic-bench}
BUILD="$ROOT/build/bench"
"$ROOT/scripts/setup.sh" jdupes fdupes rdfind
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_duplicates bench_hash_index bench_duplicates_window
mkdir -p "$TREES"
"$BUILD/bench/bench_duplicates" "$TREES" --runs "$RUNS" $COLD
echo
"$BUILD/bench/bench_hash_index"
echo
exec "$BUILD/bench/bench_duplicates_window" "$TREES/window"
