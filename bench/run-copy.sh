#!/bin/sh
# Builds the benchmarks optimised and runs the copy benchmark: the copy component against
# `cp -p` on 1 GiB in 200 files, on the file system of WORKDIR (default: build/bench-copy
# inside the tree). The sources stay in WORKDIR/SRC between runs; delete it to start over.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build/release"
WORK=${1:-"$ROOT/build/bench-copy"}
ROUNDS=${2:-6}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_copy
mkdir -p "$WORK"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_copy" "$WORK" "$ROUNDS"
