#!/bin/sh
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh"
BUILD="$ROOT/build/asan"
JOBS=$(nproc)
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVENIC_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD"
# The Debian package's test (label package) builds a release and, as root, installs the
# package: it runs as a step of its own (`ctest -L package`, as CI does).
exec ctest --output-on-failure -j "$JOBS" --timeout 600 -LE package
