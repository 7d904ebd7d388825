#!/bin/sh
# Builds the preview benchmark optimised and runs it with the window offscreen:
#   bench/run-preview.sh [RUNS [HOLDLINES]]     (defaults 9 and 1000)
# The pictures (and hard links to them) go to $TMPDIR/morvenic-bench-preview, kept.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build/release"
RUNS=${1:-9}
HOLD=${2:-1000}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_preview
WORK="${TMPDIR:-/tmp}/morvenic-bench-preview"
mkdir -p "$WORK"
QT_QPA_PLATFORM=offscreen exec "$BUILD/bench/bench_preview" "$WORK" "$RUNS" "$HOLD"
