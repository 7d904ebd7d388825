#!/bin/sh
# The Debian package: built from this tree, read file by file, its menu entry and AppStream
# data validated, lintian run on it; as root it is also installed, started from /usr/bin and
# from its menu entry's Exec line on an X server of its own, and removed.
# Usage: test_package.sh SOURCE_FOLDER
set -u
ROOT=$1
ID=org.morvenic.Morvenic
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

"$ROOT/scripts/setup.sh" lintian appstream desktop-file-utils man-db binutils file procps xvfb xdotool || exit 1
DEB=$("$ROOT/scripts/build-deb.sh" | tail -n 1) && [ -f "$DEB" ] || { echo "FAIL: build-deb.sh" >&2; exit 1; }
echo "package: $DEB"
TMP=$(mktemp -d)
cleanup() { rm -rf "$TMP"; }
trap cleanup EXIT

# Built again from another folder, the tree gives the same package and compiles nothing anew.
cp "$DEB" "$TMP/first.deb"
(cd "$TMP" && "$ROOT/scripts/build-deb.sh") > "$TMP/again" 2>&1 || { cat "$TMP/again"; fail "build-deb.sh again"; }
grep -q 'Building\|Linking' "$TMP/again" && fail "a second build from another folder compiled again: $(grep -c Building "$TMP/again") files"
cmp -s "$DEB" "$TMP/first.deb" || fail "a second build of the same tree gives another package"

# --- the files, their owner and modes ---
dpkg-deb -c "$DEB" > "$TMP/contents"
awk '{ p = $6; sub(/^\./, "", p); if (p != "/") { sub(/\/$/, "", p); print p } }' "$TMP/contents" > "$TMP/paths"
outside=$(grep -v -e '^/usr$' -e '^/usr/' "$TMP/paths")
[ -z "$outside" ] || fail "files outside /usr: $outside"
awk '$2 != "root/root" { print $6 }' "$TMP/contents" | grep -q . && fail "files not owned by root: $(awk '$2 != "root/root"' "$TMP/contents")"
DISK=/usr/lib/morvenic/install-disk
for f in /usr/bin/morvenic /usr/share/morvenic/MORVENIC.HLP /usr/share/applications/$ID.desktop \
         /usr/share/metainfo/$ID.metainfo.xml /usr/share/icons/hicolor/scalable/apps/$ID.svg \
         /usr/share/man/man1/morvenic.1.gz /usr/share/man/man1/brevanor.1.gz \
         /usr/share/doc/morvenic/copyright /usr/share/doc/morvenic/changelog.gz \
         $DISK/INSTALL $DISK/INSTALL.INF $DISK/Morvenic.exe $DISK/MORVENIC.HLP; do
  grep -qx "$f" "$TMP/paths" || fail "the package lacks $f"
done
for f in /usr/bin/morvenic $DISK/INSTALL $DISK/Morvenic.exe; do
  grep -q -- "^-rwxr-xr-x .* \.$f\$" "$TMP/contents" || fail "$f is not an executable of mode 0755"
done
grep -E '^-' "$TMP/contents" | grep -v -E '^-rwxr-xr-x|^-rw-r--r--' | grep -q . && fail "files of other modes: $(grep -E '^-' "$TMP/contents" | grep -v -E '^-rwxr-xr-x|^-rw-r--r--')"

mkdir "$TMP/x"
dpkg-deb -x "$DEB" "$TMP/x"
# A PNG of every size the icon theme lists, each of that size, and all drawn from the SVG.
for s in 16 24 32 48 64 128 256; do
  png="$TMP/x/usr/share/icons/hicolor/${s}x${s}/apps/$ID.png"
  file -b "$png" 2>/dev/null | grep -q "PNG image data, $s x $s," || fail "no ${s}x${s} PNG icon: $(file -b "$png" 2>&1)"
done
cmp -s "$TMP/x/usr/share/icons/hicolor/scalable/apps/$ID.svg" "$ROOT/finder/icons/morvenic.svg" ||
  fail "the scalable icon is not the program's drawing"
readelf -S "$TMP/x/usr/bin/morvenic" | grep -q desktop_icon || fail "the program file carries no icon"
readelf -S "$TMP/x/usr/bin/morvenic" | grep -q '\.symtab' && fail "the program is not stripped"
cmp -s "$TMP/x/usr/share/morvenic/MORVENIC.HLP" "$ROOT/finder/help/MORVENIC.HLP" || fail "help file differs"

# --- the control fields ---
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = morvenic ] || fail "Package: $(field Package)"
VERSION=$(sed -n 's/^project(Morvenic VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
[ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version), the project is $VERSION"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ "$(basename "$DEB")" = "morvenic_${VERSION}_$(dpkg --print-architecture).deb" ] || fail "file name $(basename "$DEB")"
for lib in libc6 libqt6core6 libqt6widgets6 libqt6printsupport6 libmount1 libblkid1 libcups2; do
  field Depends | tr ',' '\n' | grep -q "^ *$lib " || fail "Depends lacks $lib: $(field Depends)"
done
[ "$(field Installed-Size)" -gt 100 ] 2>/dev/null || fail "Installed-Size: $(field Installed-Size)"

# --- the menu entry and the AppStream data as the desktop reads them ---
ENTRY="$TMP/x/usr/share/applications/$ID.desktop"
out=$(desktop-file-validate --no-hints "$ENTRY" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
key() { sed -n "s/^$1=//p" "$ENTRY"; }
[ "$(key Icon)" = "$ID" ] || fail "Icon=$(key Icon)"
[ "$(key StartupWMClass)" = "$ID" ] || fail "StartupWMClass=$(key StartupWMClass)"
key Categories | grep -q '^Graphics;Viewer;' || fail "Categories=$(key Categories)"
for k in Name GenericName Comment Keywords Exec; do [ -n "$(key $k)" ] || fail "the entry has no $k"; done
META="$TMP/x/usr/share/metainfo/$ID.metainfo.xml"
out=$(appstreamcli validate --no-net "$META" 2>&1) || fail "appstreamcli validate: $out"
grep -q "<launchable type=\"desktop-id\">$ID.desktop</launchable>" "$META" || fail "launchable does not name the entry"
grep -q "<release version=\"$VERSION\"" "$META" || fail "no release $VERSION in the AppStream data"
for page in morvenic brevanor; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$TMP/x/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$out" ] || fail "man $page: $out"
done
# Each manual page documents every option its program's --help lists.
options() { env -u DISPLAY -u WAYLAND_DISPLAY "$@" --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u; }
for pair in "morvenic /usr/bin/morvenic" "brevanor $DISK/INSTALL"; do
  set -- $pair
  documented=$(LC_ALL=C MANWIDTH=200 man -l "$TMP/x/usr/share/man/man1/$1.1.gz" 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u)
  listed=$(options "$TMP/x$2")
  [ -n "$listed" ] || fail "$2 --help lists no option"
  missing=$(printf '%s\n' "$listed" | grep -vxF -e "$documented")
  [ -z "$missing" ] || fail "$1.1 lacks options that --help lists:" $missing
done
zcat "$TMP/x/usr/share/man/man1/morvenic.1.gz" | grep -q 'XDG_DATA_HOME/Morvenic' || fail "morvenic.1 names no working folder"
zcat "$TMP/x/usr/share/man/man1/brevanor.1.gz" | grep -q "$DISK" || fail "brevanor.1 names not the disk"

# --- lintian: no error; the rest is printed for the record ---
# Its status is 1 when it reports an error and 2 when it could not check the package at all
# (which prints no E: line).
lintian_status=0
lintian --info --display-level '>=warning' "$DEB" > "$TMP/lintian" 2>&1 || lintian_status=$?
cat "$TMP/lintian"
[ "$lintian_status" -le 1 ] || fail "lintian could not check the package (status $lintian_status)"
grep -q '^E:' "$TMP/lintian" && fail "lintian reports errors"

# --- installed, started and removed: only as root, on a machine where it is not installed ---
if [ "$(id -u)" != 0 ]; then
  echo "not root: the package is not installed"
  exit $status
fi
if dpkg-query -W -f='${Status}' morvenic 2>/dev/null | grep -q "ok installed"; then
  echo "morvenic is installed on this machine already: the package is not installed again"
  exit $status
fi
# The folders the package would make, so that their removal can be checked.
: > "$TMP/newdirs"
while read -r p; do
  [ -e "$p" ] || echo "$p" >> "$TMP/newdirs"
done < "$TMP/paths"
# A test that ends early still takes the package off the machine.
cleanup() {
  dpkg-query -W -f='${Status}' morvenic 2>/dev/null | grep -q "ok installed" &&
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q morvenic > /dev/null 2>&1
  rm -rf "$TMP"
}
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$DEB" > "$TMP/apt" 2>&1 ||
  { cat "$TMP/apt"; fail "apt-get install"; exit $status; }
while read -r p; do [ -e "$p" ] || fail "installed, but $p is not there"; done < "$TMP/paths"

# Without a display: --version and --help print and end, an unknown option is refused.
NODISPLAY="env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"
out=$($NODISPLAY /usr/bin/morvenic --version 2>&1) && [ "$out" = "Morvenic $VERSION" ] || fail "morvenic --version: $out"
$NODISPLAY /usr/bin/morvenic --help 2>&1 | grep -q 'XDG_DATA_HOME' || fail "morvenic --help names no working folder"
$NODISPLAY /usr/bin/morvenic --no-such-option > /dev/null 2> "$TMP/err"; rc=$?
[ $rc = 2 ] && grep -q -- '--no-such-option' "$TMP/err" || fail "morvenic --no-such-option: status $rc, $(cat "$TMP/err")"
out=$($NODISPLAY $DISK/INSTALL --help 2>&1) && echo "$out" | grep -q "$DISK" || fail "INSTALL --help: $out"
out=$($NODISPLAY $DISK/INSTALL --version 2>&1) && [ "$out" = "Brevanor $VERSION" ] || fail "INSTALL --version: $out"

# On an X server of its own, as a user whose home is new: started from the menu entry's Exec
# line (no terminal, in /), Morvenic works in ~/.local/share/Morvenic; started from a terminal
# (script gives it one) in a folder of the home, it works in that folder. Both windows carry
# the entry's class.
EXEC=$(sed -n 's/^Exec=//p' /usr/share/applications/$ID.desktop)
mkdir -p "$TMP/home/pictures"
: > "$TMP/home/pictures/HOLIDAY.GIF"
cat > "$TMP/gui.sh" <<GUI
#!/bin/sh
export HOME="$TMP/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME DOSDRIVES QT_QPA_PLATFORM
window() {  # the first window of class $ID of process \$1
  for i in \$(seq 1 300); do
    w=\$(xdotool search --all --onlyvisible --pid "\$1" --class "$ID" 2>/dev/null | head -n 1)
    [ -n "\$w" ] && { echo "\$w"; return 0; }
    sleep 0.2
  done
  return 1
}
cd /
setsid $EXEC < /dev/null > "$TMP/menu.log" 2>&1 &
menu=\$!
if window \$menu > "$TMP/menu.window"; then
  # Its first search, from the keyboard as a user would: Functions, Search for Image Files,
  # then Functions, Save Search Results, FIRST, Enter, which writes FIRST.LOG into the folder
  # it works in. The log says which drive was searched.
  w=\$(cat "$TMP/menu.window")
  xdotool windowfocus --sync "\$w"
  for i in \$(seq 1 20); do  # keys sent before the window takes them are sent again
    xdotool key --clearmodifiers alt+f e
    sleep 0.5
    xdotool key --clearmodifiers alt+f s
    sleep 0.3
    xdotool search --all --onlyvisible --pid \$menu --name "Save Log File As" > /dev/null && break
    xdotool key Escape
  done
  xdotool type FIRST
  xdotool key Return
  for i in \$(seq 1 50); do [ -s "$TMP/home/.local/share/Morvenic/FIRST.LOG" ] && break; sleep 0.2; done
else
  echo "no window from the menu entry's Exec" >> "$TMP/gui.fail"
fi
cd "$TMP/home/pictures"
setsid script -qec "exec $EXEC" /dev/null < /dev/null > "$TMP/term.log" 2>&1 &
shell=\$!
term=
for i in \$(seq 1 100); do
  term=\$(pgrep -P \$shell -x morvenic) && break
  sleep 0.1
done
[ -n "\$term" ] && window \$term > "$TMP/term.window" ||
  echo "no window from a terminal" >> "$TMP/gui.fail"
kill \$menu \$term 2>/dev/null
wait
GUI
chmod +x "$TMP/gui.sh"
: > "$TMP/gui.fail"
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$TMP/gui.sh" > "$TMP/xvfb.log" 2>&1 || true
[ -s "$TMP/gui.fail" ] && fail "$(cat "$TMP/gui.fail") ($(cat "$TMP/menu.log" "$TMP/term.log" "$TMP/xvfb.log" 2>/dev/null))"
[ -f "$TMP/home/.local/share/Morvenic/Viewer.CFG" ] || fail "from the menu entry, Viewer.CFG is not in ~/.local/share/Morvenic"
# C:, the home, was the drive selected, so the first search was of the home.
log="$TMP/home/.local/share/Morvenic/FIRST.LOG"
if [ -f "$log" ]; then
  head -n 1 "$log" | grep -q '^1 Possible Image Files Found on C:' || fail "the first search was not of C:: $(head -n 1 "$log")"
  grep -q 'C:\\pictures\\HOLIDAY.GIF' "$log" || fail "the first search did not list the home's picture: $(cat "$log")"
else
  fail "the first search's log is not in ~/.local/share/Morvenic ($(ls "$TMP/home/.local/share/Morvenic" 2>&1))"
fi
[ "$(stat -c %a "$TMP/home/.local/share/Morvenic")" = 700 ] || fail "the data folder is not private to its user"
[ -e /Viewer.CFG ] && fail "from the menu entry, Viewer.CFG was made in /"
[ -f "$TMP/home/pictures/Viewer.CFG" ] || fail "from a terminal, Viewer.CFG is not in the current folder"

# Removed (not purged), it leaves nothing behind: no file, no folder of its own, and no
# configuration that would keep it listed.
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q morvenic > "$TMP/apt" 2>&1 || { cat "$TMP/apt"; fail "apt-get remove"; }
left=$(dpkg-query -W -f='${Status}' morvenic 2>/dev/null) && [ "$left" != "unknown ok not-installed" ] &&
  fail "dpkg still lists morvenic after its removal: $left"
while read -r p; do
  [ -d "$p" ] && ! grep -qx "$p" "$TMP/newdirs" && continue  # a folder that was there before
  [ -e "$p" ] || [ -L "$p" ] && fail "removed, but $p is left"
done < "$TMP/paths"
exit $status
