#!/bin/sh
# Builds a release of Morvenic and Brevanor and makes the Debian package of it,
# build/deb/morvenic_<version>_<arch>.deb: the program in /usr/bin, its help file, desktop
# entry, icons, AppStream data and manual pages, and the installation disk in
# /usr/lib/morvenic/install-disk. Installs what it needs through setup.sh first.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh" dpkg-dev file
BUILD="$ROOT/build/deb-release"
OUT="$ROOT/build/deb"
STAGE="$OUT/root"
umask 022

VERSION=$(sed -n 's/^project(Morvenic VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
ARCH=$(dpkg --print-architecture)
DEB="$OUT/morvenic_${VERSION}_${ARCH}.deb"
# Dates inside the package are those of its changelog entry, so that two builds of the same
# tree give the same files.
SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*>  //p' "$ROOT/packaging/debian/changelog" | head -n 1)" +%s)
export SOURCE_DATE_EPOCH

# Debian's hardening and optimisation flags. They map the folder they are asked in to "." in
# the debugging paths, so they are asked in the source folder wherever the script is started:
# the same flags each time, so a second build rebuilds nothing, and no build path in the files.
cd "$ROOT"
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DMORVENIC_TESTS=OFF -DMORVENIC_BENCH=OFF \
      -DCMAKE_C_FLAGS="$CFLAGS $CPPFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
      -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$BUILD"

rm -rf "$STAGE"
DESTDIR="$STAGE" cmake --install "$BUILD" >/dev/null
# Programs stripped as Debian strips them; manual pages and changelog compressed without a
# time stamp; the copyright file beside them.
find "$STAGE" -type f | while read -r f; do
  if file -b "$f" | grep -q '^ELF'; then strip --remove-section=.comment --remove-section=.note "$f"; fi
done
gzip -9n "$STAGE"/usr/share/man/man1/*.1
DOC="$STAGE/usr/share/doc/morvenic"
install -d "$DOC"
install -m 644 "$ROOT/packaging/debian/copyright" "$DOC/copyright"
gzip -9n -c "$ROOT/packaging/debian/changelog" > "$DOC/changelog.gz"

# Dependencies from the libraries the programs link, as dpkg-shlibdeps finds them.
SHLIBS="$OUT/shlibs"
rm -rf "$SHLIBS"
mkdir -p "$SHLIBS/debian"
printf 'Source: morvenic\n\nPackage: morvenic\nArchitecture: any\n' > "$SHLIBS/debian/control"
ELFS=$(find "$STAGE" -type f -exec sh -c 'file -b "$1" | grep -q "^ELF"' sh {} \; -print)
DEPENDS=$(cd "$SHLIBS" && dpkg-shlibdeps -O $(for e in $ELFS; do printf -- '-e%s ' "$e"; done) 2>"$SHLIBS/warnings" |
          sed -n 's/^shlibs:Depends=//p')
if [ -z "$DEPENDS" ]; then
  cat "$SHLIBS/warnings" >&2
  echo "dpkg-shlibdeps found no dependencies" >&2
  exit 1
fi

find "$STAGE" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
install -d "$STAGE/DEBIAN"
(cd "$STAGE" && find usr -type f | LC_ALL=C sort | xargs md5sum) > "$STAGE/DEBIAN/md5sums"
SIZE=$(du -sk --exclude=DEBIAN "$STAGE" | cut -f1)
sed -e "s|@VERSION@|$VERSION|" -e "s|@ARCH@|$ARCH|" -e "s|@SIZE@|$SIZE|" -e "s|@DEPENDS@|$DEPENDS|" \
    "$ROOT/packaging/debian/control.in" > "$STAGE/DEBIAN/control"
chmod 644 "$STAGE/DEBIAN/control" "$STAGE/DEBIAN/md5sums"
find "$STAGE" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

rm -f "$OUT"/morvenic_*.deb
dpkg-deb --root-owner-group -Zxz --build "$STAGE" "$DEB" >/dev/null
echo "$DEB"
