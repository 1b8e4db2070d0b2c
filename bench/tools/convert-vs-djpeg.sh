#!/usr/bin/env bash
# Converts one 6000 x 4000 JPEG to BMP with lumora-spi and with djpeg -bmp,
# side by side, both writing to a file, and prints the ratio of their median
# times. The goal is a ratio of at most 1.10.
#   bench/tools/convert-vs-djpeg.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/deps.sh"
lumora_need libjpeg-turbo-progs

build=${1:-$root/build/release}
runs=${2:-9}
tool="$build/lumora-spi"
if [ ! -x "$tool" ] || [ ! -e "$build/ifjpeg.spi" ]; then
  echo "Build lumora-spi and ifjpeg.spi first: cmake --build --preset release" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No user's registry: only the plug-ins beside the tool are loaded.
export LUMORA_HKCU="$work/HKCU.reg"
: >"$LUMORA_HKCU"

# A deterministic picture with gradients and texture, so that the JPEG holds
# the detail of a photograph rather than flat colour.
width=6000 height=4000
perl -e '
  my ($w, $h) = @ARGV;
  binmode STDOUT;
  print "P6\n$w $h\n255\n";
  my @rows;
  my $seed = 12345;
  for my $r (0 .. 63) {
    my $row = "";
    for my $x (0 .. $w - 1) {
      $seed = ($seed * 1103515245 + 12345) & 0x7fffffff;
      my $n = ($seed >> 16) & 63;
      $row .= pack("CCC", (($x * 255 / $w) + $n) & 255, (($r * 4) + $n / 2 + $x / 40) & 255, (200 - $n) & 255);
    }
    push @rows, $row;
  }
  for my $y (0 .. $h - 1) {
    my $row = $rows[$y % 64];
    my $shift = (($y * 37) % $w) * 3;
    print substr($row, $shift), substr($row, 0, $shift);
  }
' "$width" "$height" >"$work/picture.ppm"
cjpeg -quality 90 -outfile "$work/picture.jpg" "$work/picture.ppm"
rm "$work/picture.ppm"

now() { date +%s%N; }
run_djpeg() { djpeg -bmp -outfile "$work/djpeg.bmp" "$work/picture.jpg"; }
run_tool() { "$tool" convert "$work/picture.jpg" "$work/lumora.bmp"; }

# Warm the page cache and check that both give a picture of the same size.
run_djpeg
run_tool
if [ "$(stat -c %s "$work/djpeg.bmp")" != "$(stat -c %s "$work/lumora.bmp")" ]; then
  echo "The two BMP files differ in size" >&2
  exit 1
fi

djpeg_times=() tool_times=()
for ((i = 0; i < runs; i++)); do
  t0=$(now); run_djpeg; t1=$(now); run_tool; t2=$(now)
  djpeg_times+=($(((t1 - t0) / 1000)))
  tool_times+=($(((t2 - t1) / 1000)))
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
djpeg_us=$(median "${djpeg_times[@]}")
tool_us=$(median "${tool_times[@]}")
awk -v d="$djpeg_us" -v t="$tool_us" -v n="$runs" 'BEGIN {
  r = t / d
  printf "%dx%d JPEG to BMP, median of %d runs\n", 6000, 4000, n
  printf "  djpeg -bmp          %8.1f ms\n", d / 1000
  printf "  lumora-spi convert  %8.1f ms\n", t / 1000
  printf "  ratio               %8.3f (goal <= 1.10: %s)\n", r, (r <= 1.10 ? "met" : "not met")
}'
