#!/bin/sh
# Writes the seed inputs of one fuzz target into a folder (emptied first).
#   fuzz/seeds.sh TARGET FOLDER      TARGET: log_reader install_inf dospath dospath_changes dosdrives
#                                  progman_desktop progman_menu image_header png_chunks picture_rows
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
image_header)
  # One header of each format read, the JPEG walkers' input, and the sides no product holds.
  seed png '\211\120\116\107\015\012\032\012\000\000\000\015\111\110\104\122\000\000\000\001\000\000\000\001\010\002\000\000\000\220\167\123\336\000\000\000\014\111\104\101\124\170\234\143\370\317\300\000\000\003\001\001\000\311\376\222\357\000\000\000\000\111\105\116\104\256\102\140\202'
  seed pal '\211\120\116\107\015\012\032\012\000\000\000\015\111\110\104\122\000\000\000\010\000\000\000\001\001\003\000\000\000\331\316\175\000\000\000\000\003\120\114\124\105\063\146\231\073\043\201\322\000\000\000\001\164\122\116\123\200\255\136\133\106\000\000\000\012\111\104\101\124\170\234\143\140\000\000\000\002\000\001\110\257\244\161\000\000\000\000\111\105\116\104\256\102\140\202'
  seed jpg '\377\330\377\302\000\013\010\000\020\000\020\001\001\021\000\377\332\000\010\001\001\000\000\077\000\000\000\377\331'
  seed tif '\111\111\052\000\010\000\000\000\011\000\000\001\003\000\001\000\000\000\001\000\000\000\001\001\003\000\001\000\000\000\001\000\000\000\002\001\003\000\001\000\000\000\010\000\000\000\003\001\003\000\001\000\000\000\001\000\000\000\006\001\003\000\001\000\000\000\001\000\000\000\021\001\004\000\001\000\000\000\172\000\000\000\025\001\003\000\001\000\000\000\001\000\000\000\026\001\003\000\001\000\000\000\001\000\000\000\027\001\004\000\001\000\000\000\001\000\000\000\000\000\000\000\200'
  seed ilbm '\106\117\122\115\000\000\000\070\111\114\102\115\102\115\110\104\000\000\000\024\000\002\000\001\000\000\000\000\001\000\000\000\000\000\001\001\000\002\000\001\103\115\101\120\000\000\000\006\000\000\000\377\377\377\102\117\104\131\000\000\000\002\200\000'
  seed tga '\001\000\012\000\000\000\000\000\000\000\000\000\002\000\001\000\030\040\111\201\020\040\060'
  seed gif 'GIF89a\001\000\001\000\000\000\000,\000\000\000\000\001\000\001\000\000\002\002D\001\000;'
  seed bmp 'BM\066\000\000\000\000\000\000\000\066\000\000\000\050\000\000\000\001\000\000\000\000\000\000\200\001\000\030\000'
  seed pgm 'P5\n4294967296 4294967296\n255\n'
  seed ppm 'P3 1 123456789012345678901234567890\n255\n'
  seed webp 'RIFF\040\000\000\000WEBPVP8L\024\000\000\000\057\377\377\377\377\000\000\000\000\000\000\000\000\000\000\000'
  ;;
png_chunks)
  # A picture, one with a text chunk, a palette with tRNS, one cut inside its data.
  seed png '\211\120\116\107\015\012\032\012\000\000\000\015\111\110\104\122\000\000\000\001\000\000\000\001\010\002\000\000\000\220\167\123\336\000\000\000\014\111\104\101\124\170\234\143\370\317\300\000\000\003\001\001\000\311\376\222\357\000\000\000\000\111\105\116\104\256\102\140\202'
  seed text '\211\120\116\107\015\012\032\012\000\000\000\015\111\110\104\122\000\000\000\001\000\000\000\001\010\002\000\000\000\220\167\123\336\000\000\000\021\164\105\130\164\124\150\165\155\142\072\072\115\124\151\155\145\000\061\060\060\060\173\311\132\033\000\000\000\014\111\104\101\124\170\234\143\370\317\300\000\000\003\001\001\000\311\376\222\357\000\000\000\000\111\105\116\104\256\102\140\202'
  seed pal '\211\120\116\107\015\012\032\012\000\000\000\015\111\110\104\122\000\000\000\010\000\000\000\001\001\003\000\000\000\331\316\175\000\000\000\000\003\120\114\124\105\063\146\231\073\043\201\322\000\000\000\001\164\122\116\123\200\255\136\133\106\000\000\000\012\111\104\101\124\170\234\143\140\000\000\000\002\000\001\110\257\244\161\000\000\000\000\111\105\116\104\256\102\140\202'
  seed cut '\211\120\116\107\015\012\032\012\000\000\000\015\111\110\104\122\000\000\000\001\000\000\000\001\010\002\000\000\000\220\167\123\336\000\000\000\014\111\104\101\124\170\234\143\370\317\300\000\000\003'
  ;;
picture_rows)
  # The first byte picks the reader: 0 TGA, 1 PCX, 2 ILBM, 3 Netpbm, 4 TIFF, 5 BMP, 6 GIF.
  seed tga '\000\000\000\002\000\000\000\000\000\000\000\000\000\002\000\001\000\030\040\001\002\003\004\005\006'
  seed tgarle '\000\001\000\012\000\000\000\000\000\000\000\000\000\002\000\001\000\030\040\111\201\020\040\060'
  seed pcx '\001\012\005\001\010\000\000\000\000\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\001\002\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\302\007\014'
  head -c 768 /dev/zero >>"$DIR/pcx"
  seed ilbm '\002\106\117\122\115\000\000\000\070\111\114\102\115\102\115\110\104\000\000\000\024\000\002\000\001\000\000\000\000\001\000\000\000\000\000\001\001\000\002\000\001\103\115\101\120\000\000\000\006\000\000\000\377\377\377\102\117\104\131\000\000\000\002\200\000'
  seed ppm '\003P6 2 1 255\n\001\002\003\004\005\006'
  seed pbm '\003P1\n2 1\n0 1\n'
  seed pgm16 '\003P5 1 1 65535\n\377\377'
  seed tif '\004\111\111\052\000\010\000\000\000\011\000\000\001\003\000\001\000\000\000\001\000\000\000\001\001\003\000\001\000\000\000\001\000\000\000\002\001\003\000\001\000\000\000\010\000\000\000\003\001\003\000\001\000\000\000\001\000\000\000\006\001\003\000\001\000\000\000\001\000\000\000\021\001\004\000\001\000\000\000\172\000\000\000\025\001\003\000\001\000\000\000\001\000\000\000\026\001\003\000\001\000\000\000\001\000\000\000\027\001\004\000\001\000\000\000\001\000\000\000\000\000\000\000\200'
  seed bmp '\005BM\076\000\000\000\000\000\000\000\066\000\000\000\050\000\000\000\002\000\000\000\001\000\000\000\001\000\030\000\000\000\000\000\010\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\001\002\003\004\005\006\000\000'
  seed rle8 '\005BM\106\000\000\000\000\000\000\000\076\000\000\000\050\000\000\000\004\000\000\000\002\000\000\000\001\000\010\000\001\000\000\000\010\000\000\000\000\000\000\000\000\000\000\000\002\000\000\000\000\000\000\000\000\000\377\000\377\000\000\000\004\001\000\000\002\000\000\002\000\001'
  seed gif '\006GIF89a\002\000\001\000\200\000\000\000\000\000\377\377\377!\371\004\001\000\000\001\000,\000\000\000\000\002\000\001\000\000\002\002\104\001\000;'
  ;;
*)
  echo "$0: unknown target $TARGET" >&2
  exit 2
  ;;
esac
