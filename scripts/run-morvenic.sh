#!/bin/sh
# Installs what is missing, builds Morvenic and Brevanor, and starts Morvenic.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh"
BUILD="$ROOT/build/release"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENIC_TESTS=OFF -DMORVENIC_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target morvenic brevanor
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$QT_QPA_PLATFORM" ]; then
  echo "Morvenic is built ($BUILD/finder/morvenic) but cannot start: there is no display." >&2
  echo "Neither DISPLAY nor WAYLAND_DISPLAY is set. Run this from a graphical desktop session." >&2
  exit 1
fi
# Morvenic keeps Viewer.CFG and its logs in the folder it starts in: here, as for the
# installed program started from its menu entry, its data folder in the home (made when
# missing), so that C:, the home, is the drive first selected.
case "$XDG_DATA_HOME" in
  /*) DATA="$XDG_DATA_HOME" ;;
  *) DATA="$HOME/.local/share" ;;
esac
mkdir -p -m 700 "$DATA/Morvenic"
cd "$DATA/Morvenic"
exec "$BUILD/finder/morvenic"
