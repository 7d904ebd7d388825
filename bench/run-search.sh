#!/bin/sh
# Builds the search benchmark optimised (no sanitizers) and runs it over a generated tree of
# 1,000,000 entries (about 10% image names), made once under TREE.
#   bench/run-search.sh [TREE] [ENTRIES]
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TREE=${1:-/tmp/morvenic-bench-tree}
ENTRIES=${2:-1000000}
BUILD="$ROOT/build/bench"
command -v bfs >/dev/null 2>&1 || "$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_SANITIZE=OFF \
      -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_search
exec "$BUILD/bench/bench_search" "$TREE" --make "$ENTRIES" --runs 3 --lines 1000000
