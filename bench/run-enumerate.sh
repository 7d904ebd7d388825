#!/bin/sh
# Builds the enumeration benchmark (release), makes the tree once and runs the benchmark.
#   bench/run-enumerate.sh [ENTRIES [FOLDERS [ROUNDS]]]
# The tree goes to $BENCH_TREES (default: /tmp/morvenic-bench), kept between runs.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ENTRIES=${1:-1000000}
FOLDERS=${2:-50000}
ROUNDS=${3:-5}
TREES=${BENCH_TREES:-/tmp/morvenic-bench}
BUILD="$ROOT/build/bench"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_enumerate make-tree
TREE="$TREES/tree-$ENTRIES-$FOLDERS"
if [ ! -f "$TREE.done" ]; then
  rm -rf "$TREE"
  mkdir -p "$TREES"
  "$BUILD/bench/make-tree" "$TREE" "$ENTRIES" "$FOLDERS" 0.1
  touch "$TREE.done"
fi
"$BUILD/bench/bench_enumerate" "$TREE" "$ROUNDS"
