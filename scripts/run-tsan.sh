#!/bin/sh
# Builds everything with ThreadSanitizer and runs the tests that start threads (the CTest
# label "threads"); a ThreadSanitizer report fails the test that shows it. The suppressions
# for code outside the project are in tests/tsan.supp.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh"
BUILD="$ROOT/build/tsan"
JOBS=$(nproc)
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVENIC_TSAN=ON -DMORVENIC_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD"
exec ctest -L threads --output-on-failure -j "$JOBS" --timeout 600
