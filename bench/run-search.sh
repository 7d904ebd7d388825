#!/bin/sh
# Builds the search benchmark (release, no sanitizers), makes the shared tree once
# (1,000,000 entries, 50,000 of them folders, 10% image names) and runs the benchmark:
# the whole search with the window offscreen (on every thread and on one) against find,
# bfs, fd and the bare walk on one thread and on N; the program's whole process against bfs,
# find and fd given the same extension rule (a regular expression) and against the bare walk
# on N threads with one descriptor table and with one a thread; then a million lines through
# the result list.
#   bench/run-search.sh [ENTRIES [FOLDERS [RUNS]]] [--cold]
# --cold (as root) drops the page cache before each timed program.
# The tree goes to $BENCH_TREES (default: /tmp/morvenic-bench), kept between runs.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
for a in "$@"; do
  case "$a" in
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    --cold|*[!0-9]*) [ "$a" = "--cold" ] || { echo "run-search.sh: unexpected argument \"$a\" (see --help)" >&2; exit 2; } ;;
  esac
done
COLD=""
for a in "$@"; do [ "$a" = "--cold" ] && COLD="--cold"; done
ENTRIES=1000000
FOLDERS=50000
RUNS=5
[ -n "$1" ] && [ "$1" != "--cold" ] && ENTRIES=$1
[ -n "$2" ] && [ "$2" != "--cold" ] && FOLDERS=$2
[ -n "$3" ] && [ "$3" != "--cold" ] && RUNS=$3
TREES=${BENCH_TREES:-/tmp/morvenic-bench}
BUILD="$ROOT/build/bench"
{ command -v bfs && { command -v fd || command -v fdfind; }; } >/dev/null 2>&1 || "$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_search make-tree morvenic
TREE="$TREES/tree-$ENTRIES-$FOLDERS"
if [ ! -f "$TREE.done" ]; then
  rm -rf "$TREE"
  mkdir -p "$TREES"
  "$BUILD/bench/make-tree" "$TREE" "$ENTRIES" "$FOLDERS" 0.1
  touch "$TREE.done"
fi
exec "$BUILD/bench/bench_search" "$TREE" --runs "$RUNS" --lines 1000000 $COLD
