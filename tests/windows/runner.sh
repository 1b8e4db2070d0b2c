#!/usr/bin/env bash
# The plug-in runner of the Windows build, under Wine: lumora-spi.exe runs its
# plug-ins in the runner by default and still in process with --in-process;
# blocks of 64 KiB and up come back through sections unchanged; plug-ins that
# crash or hang fail their call and leave lumora-spi.exe and no runner behind;
# the 64-bit build lists and converts through a 32-bit .spi in the i686 runner.
#   runner.sh BUILD_DIR POINTER_SIZE
set -euo pipefail
build=$1 bits=$2
export WINEDEBUG=-all WINEPREFIX="$build/wine" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
fail() { echo "FAIL: $*" >&2; exit 1; }
fixtures="$build/tests/fixtures/windows"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The tool's own folder is searched: the program, its runners, its own
# plug-in and the fixtures beside them.
mkdir app
cp "$build"/lumora-spi.exe "$build"/lumora-plugin-runner-*.exe app/
if [ "$bits" = 8 ]; then
  own=ifwic.sph hostile=sph
  [ -f app/lumora-plugin-runner-i686.exe ] || fail "the 64-bit build has no 32-bit runner"
else
  own=ifwic.spi hostile=spi
fi
cp "$build/$own" app/
spi() { wine app/lumora-spi.exe "$@"; }

convert -size 300x200 gradient:red-blue photo.jpg   # 180,000 bytes of pixels: a section
convert -size 20x20 xc:orange small.png             # 1,600: inline
for picture in photo.jpg small.png; do
  spi convert "$picture" "$picture.runner.bmp" || fail "convert $picture in the runner"
  spi convert --in-process "$picture" "$picture.local.bmp" || fail "convert $picture in process"
  cmp -s "$picture.runner.bmp" "$picture.local.bmp" || fail "$picture: the runner's BMP differs"
done
spi plugins | tr -d '\r' | grep -qx $'run\trunner' || fail "the runner is not the default"
spi plugins --in-process | tr -d '\r' | grep -qx $'run\tin-process' || fail "--in-process is not in process"

# The scripted plug-in of this machine: pixel byte i is (i * 7) & 255, with
# progress on the way, the same in the runner and in process.
cp "$fixtures/scripted.$hostile" app/
printf 'SCRIPTED w=300 h=200 prog=0/4,2/4,4/4\n' > script.sct
spi convert --progress script.sct script.runner.bmp 2> progress.runner || fail "the scripted picture in the runner"
spi convert --progress --in-process script.sct script.local.bmp 2> progress.local || fail "the scripted picture in process"
cmp -s script.runner.bmp script.local.bmp || fail "the scripted picture differs in the runner"
cmp -s progress.runner progress.local || fail "progress differs in the runner: $(cat progress.runner)"
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7) & 255 for i in range(180000)))' > expected.bits
tail -c 180000 script.runner.bmp | cmp -s - expected.bits || fail "the scripted pixels are not the plug-in's"
rm app/scripted.$hostile

# Plug-ins that crash or hang beside the own one: a picture of the own
# plug-in still converts, the fixtures' own picture fails with the design's
# message within the time limit, and each event is told once.
cp "$fixtures"/crash_issupported."$hostile" "$fixtures"/crash_getpicture."$hostile" \
   "$fixtures"/hang_getpicture."$hostile" app/
listing=$(spi plugins | tr -d '\r')
for name in crash_issupported crash_getpicture hang_getpicture; do
  echo "$listing" | grep -q $'\tLumora hostile fixture\t.*'"$name.$hostile"'$' || fail "$name is not listed: $listing"
done
# Named for the fixtures, so that they are asked first.
cp photo.jpg photo.hst
spi convert photo.hst photo.hostile.bmp 2> photo.err || fail "a JPEG beside the hostile plug-ins: $(cat photo.err)"
cmp -s photo.hostile.bmp photo.jpg.local.bmp || fail "the JPEG decoded differently beside the hostile plug-ins"
grep -q 'crash_issupported.'"$hostile"': IsSupported: the runner ended with exception 0xC0000005' photo.err \
  || fail "the crash in IsSupported was not told: $(cat photo.err)"
printf 'HOSTILE picture' > bad.hst
start=$SECONDS
if LUMORA_PLUGIN_TIMEOUT=3 spi convert bad.hst bad.bmp 2> bad.err; then fail "the hostile picture converted"; fi
[ $((SECONDS - start)) -lt 30 ] || fail "the hang was not ended at the limit"
grep -q 'Susie Plugins could not decode' bad.err || fail "message: $(cat bad.err)"
grep -q 'hang_getpicture.'"$hostile"': GetPicture: the runner did not answer within 3 s and was stopped' bad.err \
  || fail "the hang was not told: $(cat bad.err)"
grep -q 'crash_getpicture.'"$hostile"': GetPicture: the runner ended with exception 0xC0000005' bad.err \
  || fail "the crash in GetPicture was not told: $(cat bad.err)"
[ ! -e bad.bmp ] || fail "a failed convert left its output"

if [ "$bits" = 8 ]; then
  # A 32-bit plug-in, which only the i686 runner can load, beside the 64-bit ones.
  rm app/crash_* app/hang_*
  cp "$build/tests/fixtures/windows/scripted.spi" app/
  LC_ALL=C file -b app/scripted.spi | grep -q 'PE32 executable.*Intel 80386' || fail "scripted.spi is not 32-bit"
  spi plugins | tr -d '\r' | grep -q $'^0\tTInSPI\t00IN\t.*scripted.spi$' || fail "the 32-bit plug-in is not listed"
  spi convert script.sct script.i686.bmp || fail "the 32-bit plug-in did not convert"
  cmp -s script.i686.bmp script.local.bmp || fail "the 32-bit plug-in's picture differs"
  # In process the 64-bit build loads its own machine's plug-ins only; the
  # 32-bit one still goes to its runner.
  spi convert --in-process script.sct script.mixed.bmp || fail "--in-process lost the 32-bit plug-in"
  cmp -s script.mixed.bmp script.local.bmp || fail "--in-process changed the 32-bit plug-in's picture"
fi

# Nothing of ours is left running: the runners ended with their host.
tag=$(basename "$work")
for _ in 1 2 3 4 5 6 7 8 9 10; do
  ps -eo args | grep -F "$tag" | grep -qv grep || break
  sleep 0.5
done
if ps -eo args | grep -F "$tag" | grep -v grep; then fail "processes left behind"; fi
echo "runner: all cases passed"
