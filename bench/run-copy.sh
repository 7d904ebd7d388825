#!/bin/sh
# Builds the benchmarks optimised and runs the copy benchmark: the copy component with its
# progress window (offscreen) against `cp -p` and `rsync -a` (when installed) on 20,000
# files of 4 KB, 1 GiB in 200 files and a 5 GiB file holding 8 KiB of data, on the file
# system of WORKDIR (default: build/bench-copy inside the tree). It needs about 2.5 GiB
# there. The sources stay in WORKDIR between runs; delete them to start over.
#   bench/run-copy.sh [WORKDIR [ROUNDS [small|large|sparse ...]]]
# Exit status: 0 all limits met, 1 a limit missed, 2 a run reported an error.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build/release"
WORK=${1:-"$ROOT/build/bench-copy"}
ROUNDS=${2:-5}
[ $# -gt 2 ] && shift 2 || set --
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_copy
mkdir -p "$WORK"
QT_QPA_PLATFORM=offscreen exec "$BUILD/bench/bench_copy" "$WORK" "$ROUNDS" "$@"
