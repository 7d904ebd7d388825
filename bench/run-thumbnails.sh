#!/bin/sh
# Builds the thumbnails benchmark optimised and runs it with the window offscreen:
#   bench/run-thumbnails.sh [RUNS [PARTS [FORMATS]]]   (default 3 runs, parts 123456: all; part 4's
#                                                   formats TIF,HEIC,PHONEHEIC,DNG: PHONEHEIC carries a thumbnail)
# The pictures (1,000 JPEGs of 12 megapixels as hard links to 100, and 100,000 names of
# small ones) go to $TMPDIR/morvenic-bench-thumbnails and are kept; vipsthumbnail comes from
# Debian's libvips-tools.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build/release"
RUNS=${1:-3}
PARTS=${2:-123456}
command -v vipsthumbnail >/dev/null || { echo "vipsthumbnail is missing: apt-get install libvips-tools" >&2; exit 1; }
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j4 --target bench_thumbnails
WORK="${TMPDIR:-/tmp}/morvenic-bench-thumbnails"
mkdir -p "$WORK"
QT_QPA_PLATFORM=offscreen exec "$BUILD/bench/bench_thumbnails" "$WORK" "$RUNS" "$PARTS" ${3:+"$3"}
