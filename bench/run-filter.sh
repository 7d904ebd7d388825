#!/bin/sh
# Builds the filter benchmark (release, no sanitizers), makes the shared tree once (1,000,000
# entries, 50,000 of them folders, 10% image names) and runs it: SkipHidden's cost on the
# search, --csv against the plain --search, a filter keystroke with about 310,000 lines
# listed (the list, the grid and the details shown, the details also sorted), what the filter
# holds beside the list, and the details: the first screenful's pixels, the sorts, and the
# bytes the sorted details hold beside the list.
#   bench/run-filter.sh [ENTRIES [FOLDERS [RUNS [IMAGESHARE]]]]
# IMAGESHARE 0.31 (the default) lists about 310,000 lines with both name options on.
# The tree goes to $BENCH_TREES (default: /tmp/morvenic-bench), kept between runs; the build
# to $BENCH_BUILD (default: build/bench).
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ENTRIES=${1:-1000000}
FOLDERS=${2:-50000}
RUNS=${3:-7}
SHARE=${4:-0.31}
TREES=${BENCH_TREES:-/tmp/morvenic-bench}
BUILD=${BENCH_BUILD:-"$ROOT/build/bench"}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j4 --target bench_filter make-tree
TREE="$TREES/tree-$ENTRIES-$FOLDERS-$SHARE"
if [ ! -f "$TREE.done" ]; then
  rm -rf "$TREE"
  mkdir -p "$TREES"
  "$BUILD/bench/make-tree" "$TREE" "$ENTRIES" "$FOLDERS" "$SHARE"
  touch "$TREE.done"
fi
exec "$BUILD/bench/bench_filter" "$TREE" --runs "$RUNS"
