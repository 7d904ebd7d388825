#!/bin/sh
# Builds the list's bound benchmark optimised and runs it: a large log opened under limits
# of the address space and, as root, of memory cgroups, each in a child process:
#   bench/run-list-bound.sh [--log-mb N] [--limits MB,MB,...] [--cgroups MB,MB,...] [--wait S]
# The log (2 GB unless told) is written to a folder in /tmp and removed at the end.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build/release"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_list_bound
QT_QPA_PLATFORM=offscreen exec "$BUILD/bench/bench_list_bound" "$@"
