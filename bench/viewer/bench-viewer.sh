#!/usr/bin/env bash
# Start-up and stepping of the real viewer in a virtual X server:
#   bench/viewer/bench-viewer.sh [VIEWER] [RUNS]
# start-up: from the process's start to its window shown with the start
#           picture, with the plug-ins beside the binary;
# step:     from Insert to the new caption, in a folder of 2,000 pictures.
# Prints the median, minimum and maximum in milliseconds. The viewer defaults
# to build/release/lumora.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
viewer=$(realpath "${1:-$root/build/release/lumora}")
runs=${2:-15}
[ -x "$viewer" ] || { echo "no viewer at $viewer (build the release preset first)" >&2; exit 1; }
plugins=$(ls "$(dirname "$viewer")"/*.spi 2>/dev/null | wc -l)
echo "viewer: $viewer ($plugins plug-ins beside it)"

work=$(mktemp -d)
xvfb_pid=""
viewer_pid=""
cleanup() {
  [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb LUMORA_HKCU="$work/none.reg"
mkdir -m 700 "$XDG_RUNTIME_DIR"

now_ns() { date +%s%N; }
# Gives up on a run that takes longer than 30 s from T0.
check_deadline() { [ $(( $(now_ns) - $1 )) -lt 30000000000 ] || { echo "no result within 30 s" >&2; exit 1; }; }

# Median, minimum and maximum of the numbers on standard input.
summary() {
  sort -n | awk '{ v[NR] = $1 } END { printf "median %.1f ms, min %.1f ms, max %.1f ms (%d runs)\n", v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}

main_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$viewer_pid" --name '^Lumora' 2>/dev/null); do
    case "$(xdotool getwindowname "$w" 2>/dev/null)" in
    Lumora | "Lumora - "*) echo "$w"; return 0 ;;
    esac
  done
  return 1
}

mkdir "$work/empty"
for _ in $(seq "$runs"); do
  t0=$(now_ns)
  (cd "$work/empty" && exec "$viewer") >/dev/null 2>"$work/viewer.err" &
  viewer_pid=$!
  until main_window >/dev/null; do
    kill -0 "$viewer_pid" 2>/dev/null || { echo "the viewer ended: $(cat "$work/viewer.err")" >&2; exit 1; }
    check_deadline "$t0"
    sleep 0.002
  done
  t1=$(now_ns)
  kill "$viewer_pid"
  wait "$viewer_pid" 2>/dev/null || true
  viewer_pid=""
  echo "$(( (t1 - t0) / 1000 ))" | awk '{ print $1 / 1000 }'
done | { printf 'start-up: '; summary; }

folder="$work/pictures"
mkdir "$folder"
perl -e '
  my ($w, $h) = (64, 48);
  my $stride = ($w * 3 + 3) & ~3;
  my $rows = (pack("C3", 0x30, 0x90, 0xE0) x $w . "\0" x ($stride - $w * 3)) x $h;
  print pack("a2 V v v V V l l v v V V l l V V", "BM", 54 + length $rows, 0, 0, 54, 40,
             $w, $h, 1, 24, 0, length $rows, 3780, 3780, 0, 0), $rows;
' >"$folder/p0000.bmp"
for i in $(seq 1 1999); do cp "$folder/p0000.bmp" "$folder/$(printf 'p%04d.bmp' "$i")"; done

"$viewer" "$folder/p0000.bmp" >/dev/null 2>&1 &
viewer_pid=$!
t0=$(now_ns)
until w=$(main_window); do check_deadline "$t0"; sleep 0.01; done
xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w"
for i in $(seq 1 "$runs"); do
  want=$(printf 'Lumora - p%04d.bmp' "$i")
  t0=$(now_ns)
  xdotool key Insert
  until [ "$(xdotool getwindowname "$w")" = "$want" ]; do check_deadline "$t0"; done
  t1=$(now_ns)
  echo "$(( (t1 - t0) / 1000 ))" | awk '{ print $1 / 1000 }'
done | { printf 'step in 2,000 pictures: '; summary; }
