#!/usr/bin/env bash
# lumora-spi.exe driven as on Linux, under Wine: the binaries' kind, the
# plug-in's undecorated exports, the listing, conversions through ifwic, a
# Japanese file name, standard input and output.
#   lumora-spi.sh BUILD_DIR POINTER_SIZE OBJDUMP
set -euo pipefail
build=$1 bits=$2 objdump=$3
export WINEDEBUG=-all WINEPREFIX="$build/wine" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
spi="$build/lumora-spi.exe"
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$bits" = 8 ]; then plugin="$build/ifwic.sph" kind='PE32\+ executable.*x86-64'
else plugin="$build/ifwic.spi" kind='PE32 executable.*Intel 80386'; fi
for f in "$spi" "$plugin"; do
  LC_ALL=C file -b "$f" | grep -Eq "$kind" || fail "$f is $(file -b "$f")"
done
exports=$(LC_ALL=C "$objdump" -p "$plugin" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[/ {print $NF}' | sort | tr '\n' ' ')
[ "$exports" = "GetPicture GetPictureInfo GetPluginInfo IsSupported " ] || fail "exports: $exports"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
convert -size 64x48 gradient:red-blue photo.jpg
convert -size 40x30 xc:red -fill blue -draw 'circle 20,15 25,15' -colors 4 pal.gif
convert -size 20x20 xc:none -fill green -draw 'rectangle 2,2 10,10' alpha.png
convert -size 33x17 xc:orange strip.tif

listing=$(wine "$spi" plugins | tr -d '\r')
echo "$listing" | grep -q $'^0\tTInSPI\t00IN\tLumora WIC plug-in 1.0' || fail "listing: $listing"
echo "$listing" | grep -q $'^register\tjpg\tJPEG\tTSPIBitmap$' || fail "jpg is not registered"

# name, width, height, bits per pixel of the BMP written
while read -r name width height depth; do
  wine "$spi" convert "$name" "$name.bmp" || fail "convert $name"
  LC_ALL=C file -b "$name.bmp" | grep -q "$width x $height x $depth" || fail "$name: $(file -b "$name.bmp")"
done <<'CASES'
photo.jpg 64 48 24
pal.gif 40 30 24
alpha.png 20 20 32
strip.tif 33 17 24
CASES

cp alpha.png 写真.png
wine "$spi" convert 写真.png 猫.bmp || fail "a Japanese name"
cmp -s 猫.bmp alpha.png.bmp || fail "the Japanese name decoded differently"
wine "$spi" convert - - < photo.jpg > piped.bmp || fail "standard input to standard output"
cmp -s piped.bmp photo.jpg.bmp || fail "the pipe changed the bytes"
if wine "$spi" convert missing.jpg out.bmp 2>err.txt; then fail "a missing file converted"; fi
grep -q 'Cannot open file "missing.jpg"' err.txt || fail "message: $(cat err.txt)"
echo "lumora-spi.exe: all cases passed"
