#!/bin/sh
# Builds the search benchmark (release, no sanitizers), makes the shared tree once
# (1,000,000 entries, 50,000 of them folders, 10% image names) and runs the benchmark:
# the whole search with the window offscreen (on every thread and on one) against find,
# bfs, fd and the bare walk on one thread and on N; the program's whole process against bfs,
# find and fd given the same extension rule (a regular expression) and against the bare walk
# on N threads with one descriptor table and with one a thread; then a million lines through
# the result list.
#   bench/run-search.sh [ENTRIES [FOLDERS [RUNS]]] [--cold]
#   bench/run-search.sh --floor [RUNS] [--cold]
# --cold (as root) drops the page cache before each timed program.
# --floor: only morvenic --search (default options and both on) against the per-thread-table
# floor (in the benchmark's process and as a process of its own), on trees of 250,000,
# 500,000, 1,000,000 and 5,000,000 entries (a twentieth of them folders; the largest takes
# some 1 GB and 5,000,000 inodes), with the load average beside each table.
# The trees go to $BENCH_TREES (default: /tmp/morvenic-bench), kept between runs.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
for a in "$@"; do
  case "$a" in
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    --cold|--floor|*[!0-9]*) [ "$a" = "--cold" ] || [ "$a" = "--floor" ] || { echo "run-search.sh: unexpected argument \"$a\" (see --help)" >&2; exit 2; } ;;
  esac
done
COLD=""
FLOOR=""
for a in "$@"; do
  [ "$a" = "--cold" ] && COLD="--cold"
  [ "$a" = "--floor" ] && FLOOR=1
done
TREES=${BENCH_TREES:-/tmp/morvenic-bench}
BUILD="$ROOT/build/bench"
# The tree of $1 entries and $2 folders, made once.
tree() {
  TREE="$TREES/tree-$1-$2"
  if [ ! -f "$TREE.done" ]; then
    rm -rf "$TREE"
    mkdir -p "$TREES"
    "$BUILD/bench/make-tree" "$TREE" "$1" "$2" 0.1
    touch "$TREE.done"
  fi
}
if [ -n "$FLOOR" ]; then
  RUNS=21
  for a in "$@"; do case "$a" in *[!0-9]*) ;; *) RUNS=$a ;; esac; done
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
  cmake --build "$BUILD" --target bench_search bare-walk make-tree morvenic
  for ENTRIES in 250000 500000 1000000 5000000; do
    tree "$ENTRIES" $((ENTRIES / 20))
    "$BUILD/bench/bench_search" "$TREE" --floor --runs "$RUNS" $COLD
  done
  exit 0
fi
ENTRIES=1000000
FOLDERS=50000
RUNS=5
[ -n "$1" ] && [ "$1" != "--cold" ] && ENTRIES=$1
[ -n "$2" ] && [ "$2" != "--cold" ] && FOLDERS=$2
[ -n "$3" ] && [ "$3" != "--cold" ] && RUNS=$3
{ command -v bfs && { command -v fd || command -v fdfind; }; } >/dev/null 2>&1 || "$ROOT/scripts/setup.sh"
# GNU time reports the command line's peak memory.
[ -x /usr/bin/time ] || "$ROOT/scripts/setup.sh" time
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_search make-tree morvenic
tree "$ENTRIES" "$FOLDERS"
exec "$BUILD/bench/bench_search" "$TREE" --runs "$RUNS" --lines 1000000 $COLD
