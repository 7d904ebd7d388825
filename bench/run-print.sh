#!/bin/sh
# Builds the print benchmark optimised and runs it:
#   bench/run-print.sh [LINES [RUNS]]     (defaults 10000 and 5)
# The two PDFs go to $TMPDIR/morvenic-bench-print and stay there for a look.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build/release"
LINES=${1:-10000}
RUNS=${2:-5}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_print
WORK="${TMPDIR:-/tmp}/morvenic-bench-print"
mkdir -p "$WORK"
cd "$WORK"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_print" "$WORK" "$LINES" "$RUNS"
