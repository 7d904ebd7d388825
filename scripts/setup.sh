#!/bin/sh
# Installs the Debian packages that building, running and testing need.
# Runs apt-get only when something is missing; as root or through sudo. Packages named as
# arguments are wanted too (the fuzz build asks for clang this way, the Debian package for
# its tools). librsvg2-bin renders the program's icon at every size during the build;
# fonts-symbola draws the pictures that stand for control characters in names (U+2400..);
# tumbler is the desktop's thumbnailer the thumbnail cache is tested against; libtiff,
# libpng, libwebp, libheif, libavif, libjxl, libraw and Qt SVG read the picture formats Qt's
# own plugins do not read well, within bounds, or at all.
set -e
PKGS="build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins \
libgl-dev libmount-dev libblkid-dev libgtest-dev libgmock-dev googletest \
qt6-image-formats-plugins librsvg2-bin \
poppler-utils desktop-file-utils libcups2-dev cups fonts-liberation fonts-symbola bfs fd-find xdg-utils util-linux \
e2fsprogs xvfb openbox xdotool xclip libxcb1-dev dbus-daemon libxxhash-dev libvips-tools imagemagick findimagedupes \
tumbler libtiff-dev libpng-dev libwebp-dev libheif-dev libavif-dev libjxl-dev libraw-dev qt6-svg-dev"
missing=""
for p in $PKGS "$@"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "These Debian packages are missing:$missing" >&2
    echo "Run this as root, or install sudo." >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends $missing
