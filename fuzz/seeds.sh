#!/bin/sh
# Writes the seed inputs of one fuzz target into a folder (emptied first).
#   fuzz/seeds.sh TARGET FOLDER      TARGET: log_reader install_inf dospath dospath_changes dosdrives
#                                  progman_desktop progman_menu
set -e
[ $# -eq 2 ] || { echo "usage: $0 TARGET FOLDER" >&2; exit 2; }
TARGET=$1
DIR=$2
rm -rf "$DIR"
mkdir -p "$DIR"
seed() { printf "$2" >"$DIR/$1"; }
case "$TARGET" in
log_reader)
  # A small log, each line end, Ctrl-Z, a long line, a NUL.
  seed log '3 Possible Image Files Found on C:\\ [MYDISK] Drive.\r\nC:\\A.GIF\r\nC:\\B\\C.PCX\r\n'
  seed ends 'a\rb\nc\r\n\r\rd'
  seed ctrlz 'x\r\ny\032z\r\n'
  seed nul 'a\000b\r\n'
  head -c 300 /dev/zero | tr '\0' 'L' >"$DIR/long"
  ;;
install_inf | progman_desktop)
  # The disk's own description, the line ends, comments, a cut line, Ctrl-Z, and values
  # with blanks, quotes, command-language characters, Latin-1 and a dot-dot.
  seed disk '; Installation description\r\nMORVENIC\r\nMorvenic\r\nMorvenic\r\n'
  seed comments ';head\r\nDIR\r\n;between\r\nGroup Name\r\nAPP\r\n;tail\r\n'
  seed crs 'DIR\rGROUP\rAPP'
  seed lf 'DIR\nMORE\r\nGROUP\r\nAPP\r\n'
  seed ctrlz 'DIR\r\nGROUP\r\nAPP\r\n\032FOURTH\r\n'
  seed blanks 'My Programs\r\n My Group \r\nMy App\r\n'
  seed quote 'Dir "Q"\r\nGroup, [x]\r\nA(1)\r\n'
  seed shell 'a$b`c`%%d\\\\e\r\n;g\r\ng\r\n~x;y&z|w*?#\r\n'
  seed latin1 'Caf\351\r\nGr\374ppe\r\nAppli\r\n'
  seed utf8 'Caf\303\251\r\nGr\303\274ppe\r\nAppli\r\n'
  seed dotdot '..\\..\\UP\r\nGROUP\r\nsub\\APP\r\n'
  seed four 'DIR\r\n\r\nGROUP\r\nAPP\r\n'
  head -c 300 /dev/zero | tr '\0' 'D' >"$DIR/long"
  printf '\r\nGROUP\r\nAPP\r\n' >>"$DIR/long"
  # Values at the edges of what can be installed: a blank group name, a NUL, and names that
  # make commands of exactly 255 characters (the program path bare and quoted, the group).
  seed blankgroup 'DIR\r\n \t\r\nAPP\r\n'
  seed nul 'DIR\r\nGr\000up\r\nApp\r\n'
  { head -c 200 /dev/zero | tr '\0' 'D'; printf '\r\nGroup\r\n'; head -c 36 /dev/zero | tr '\0' 'A'; } >"$DIR/path255"
  { printf 'MY '; head -c 226 /dev/zero | tr '\0' 'D'; printf '\r\nGroup\r\nA\r\n'; } >"$DIR/quoted255"
  { printf 'DIR\r\n'; head -c 240 /dev/zero | tr '\0' 'G'; printf '\r\nApp\r\n'; } >"$DIR/group255"
  ;;
progman_menu)
  # A group's merged menu as the service writes it, cut short, with tags crossed, with
  # another root, empty, with bytes that are no text, and naming unsafe entries.
  seed good '<!DOCTYPE Menu PUBLIC "-//freedesktop//DTD Menu 1.0//EN"\n    "http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd">\n<!-- Program Manager group -->\n<Menu>\n    <Name>Applications</Name>\n<Menu>\n    <Name>progman-tools</Name>\n    <Directory>progman-tools.directory</Directory>\n    <Include>\n        <Filename>other.desktop</Filename>\n    </Include>\n</Menu>\n</Menu>\n'
  seed cut '<Menu><Name>Applications</Name><Menu><Include><Filename>other.desktop</Filename>'
  seed crossed '<Menu><Name>Applications</Name><Menu><Include><Filename>a.desktop</Filename></Menu></Include></Menu>'
  seed other '<Foo><Filename>progman-tools-one.desktop</Filename></Foo>'
  seed empty ''
  seed binary '<Menu>\000\377\376<Filename>'
  seed tworoots '<Menu></Menu><Menu><Filename>x.desktop</Filename></Menu>'
  seed unsafe '<Menu><Filename>../../x/evil.desktop</Filename><Filename>a\001.desktop</Filename></Menu>'
  ;;
dospath)
  seed absolute 'C:\\PICTURES\\HOLIDAY.GIF'
  seed relative '..\\..\\..\\x'
  seed driverel 'c:..\\Pictures\\.\\holiday.gif'
  seed rooted '\\Mixed Case\\INNER\\file.txt'
  seed slashes 'D:/a//B/./c/../C/DEEP.PCX'
  seed nested 'E:\\..\\..\\Holiday.GIF'
  seed root 'Y:\\..\\tmp'
  seed dup 'C:\\dup\\X'
  seed link 'C:\\LINK\\holiday.GIF'
  seed unmapped 'Q:\\x'
  seed bare 'Z:'
  ;;
dospath_changes)
  # Three bytes a step: what (0 file, 1 folder, 2 remove, 3 rename, 4 new folder of the same
  # name, 5 link, 6-7 lookup), where, which name.
  seed made '\001\000\000\006\000\001\000\001\002\006\001\004'
  seed replaced '\001\000\000\000\001\002\006\001\004\004\000\000\006\001\002\000\001\003\007\001\002'
  seed renamed '\001\000\005\006\000\006\003\000\005\006\000\006\002\000\006\007\000\005'
  seed linked '\001\000\000\005\000\205\000\003\000\006\003\001'
  ;;
dosdrives)
  seed example 'C=/srv/c,label=MYDISK;A=/media/stick,removable;N=/mnt/share,network,net=\\\\SRV\\PICS'
  seed kinds 'D=/tmp,CDROM;E=/,ramdisk,label= Spaced ;F=/var/,fixed'
  seed malformed 'C:/x;=;CC=/y;D=relative;E=/z,bogus;F=/w,fixed,removable'
  seed twice 'C=/a;c=/b;Z=/z'
  seed blanks ' ; C = /home ,label=,net= ;;'
  seed trailing 'C=/a,;D=/b,,'
  ;;
*)
  echo "$0: unknown target $TARGET" >&2
  exit 2
  ;;
esac
