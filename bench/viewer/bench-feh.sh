#!/usr/bin/env bash
# The viewer beside feh in one X server (Xvfb 1920 x 1080 with openbox), the
# same pictures, the same cores:
#   bench/viewer/bench-feh.sh VIEWER FIRSTPAINT [RUNS]
# first paint: from exec until the picture's pixels are on the X screen, for
#              a 6000 x 4000 and a 640 x 480 JPEG;
# step:        from the key that asks for the next picture until its pixels
#              are there, in a folder of 6000 x 4000 JPEGs;
# peak:        the viewer's peak resident size showing the big picture.
# feh runs with --scale-down, so that it too shows a big picture whole.
# The pixels to wait for are taken from a calibration run of each viewer:
# points inside its picture, once everything has settled. Prints one line
# per figure: "NAME: lumora median X ms, feh median Y ms".
set -euo pipefail
viewer=$(realpath "$1")
firstpaint=$(realpath "$2")
runs=${3:-9}
command -v feh >/dev/null || { echo "feh is not installed" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
# No session bus here, as a desktop would have: Qt's search for one would
# time the absent bus, not the viewer.
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb LUMORA_HKCU="$work/none.reg"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
mkdir -m 700 "$XDG_RUNTIME_DIR"
echo '<openbox_config xmlns="http://openbox.org/3.4/rc"/>' >"$work/openbox.xml"
openbox --sm-disable --config-file "$work/openbox.xml" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

# Photograph-like JPEGs (gradients and a fixed noise, quality 90): picture
# NAME W H VARIANT; each variant has other colours at every pixel.
picture() {
  python3 - "$work/$1.ppm" "$2" "$3" "$4" <<'PYTHON'
import sys
path, width, height, variant = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
seed, template = 12345, []
for r in range(64):
    row = bytearray(width * 3)
    for x in range(width):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        n = (seed >> 16) & 63
        c = [(x * 255 // width + n) & 255, (r * 4 + n // 2 + x // 40) & 255, (200 - n) & 255]
        c = c[variant:] + c[:variant]
        row[x * 3:x * 3 + 3] = bytes(c)
    template.append(bytes(row))
with open(path, "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (width, height))
    for y in range(height):
        row = template[y % 64]
        shift = (y * 37) % width * 3
        f.write(row[shift:] + row[:shift])
PYTHON
  cjpeg -quality 90 -outfile "$work/$1.jpg" "$work/$1.ppm"
  rm "$work/$1.ppm"
}
mkdir "$work/folder"
picture big 6000 4000 0
picture small 640 480 0
picture step1 6000 4000 1
picture step2 6000 4000 2
mv "$work/step1.jpg" "$work/folder/a.jpg"
mv "$work/step2.jpg" "$work/folder/b.jpg"

# Ends a viewer and waits until it is gone.
stop() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.01; done
  kill -9 "$1" 2>/dev/null || true
}

# The picture's rectangle of a viewer's window, "X Y W H" on the screen: the
# lowest child of its window (below a menu bar), or that window. Windows are
# found by name: xdotool's search by pid also matches windows without one.
window_of() {
  case "$1" in
  lumora) xdotool search --onlyvisible --name '^Lumora' 2>/dev/null | head -1 ;;
  feh) xdotool search --onlyvisible --class '^feh$' 2>/dev/null | head -1 ;;
  esac
}
picture_rect() {
  local w child
  w=$(window_of "$1")
  [ -n "$w" ] || return 1
  child=$(xwininfo -id "$w" -children | awk '/^ +0x/ { split($0, a, ")  "); split(a[2], g, /[x+ ]/);
            if (g[1] * g[2] > 400 && g[4] >= maxy) { maxy = g[4]; id = $1 } } END { print id }')
  xwininfo -id "${child:-$w}" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                                      /^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print x, y, w, h }'
}

# The points to wait for: seven spread over the picture, with their colours now.
points_of() {
  local x y w h
  read -r x y w h < <(picture_rect "$1")
  local args=() f
  for f in "20 20" "80 20" "50 50" "20 80" "80 80" "35 65" "65 35"; do
    set -- $f
    args+=("$((x + w * $1 / 100)),$((y + h * $2 / 100))")
  done
  "$firstpaint" --grab "${args[@]}" | paste -sd';'
}

start() {
  "$@" >/dev/null 2>"$work/viewer.err" &
  started=$!
}

# The commands of each viewer for a picture, and for a folder's pictures.
lumora_cmd() { echo "$viewer"; }
feh_cmd() { echo "feh --scale-down --no-menus"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# first_paint NAME PICTURE: the median of each viewer, one after the other in every run.
first_paint() {
  local name=$1 file=$2 who points ms
  declare -A all
  for who in lumora feh; do
    # shellcheck disable=SC2046
    start $(${who}_cmd) "$file"
    sleep 4
    points=$(points_of "$who")
    eval "points_$who='$points'"
    stop "$started"
  done
  for _ in $(seq "$runs"); do
    for who in feh lumora; do
      eval "points=\$points_$who"
      # shellcheck disable=SC2046
      ms=$("$firstpaint" --pid-file "$work/pid" --peak "$work/peak.$who" "$points" -- $(${who}_cmd) "$file")
      stop "$(cat "$work/pid")"
      echo "$ms" >>"$work/$name.$who"
      cat "$work/peak.$who" >>"$work/$name.peak.$who"
    done
  done
  echo "$name: lumora median $(median <"$work/$name.lumora") ms, feh median $(median <"$work/$name.feh") ms"
}

first_paint "first paint 6000x4000 JPEG" "$work/big.jpg"
echo "peak memory 6000x4000 JPEG: lumora median $(median <"$work/first paint 6000x4000 JPEG.peak.lumora") KiB," \
     "feh median $(median <"$work/first paint 6000x4000 JPEG.peak.feh") KiB"
first_paint "first paint 640x480 JPEG" "$work/small.jpg"

# step: each viewer is started on a.jpg of the folder (feh on the folder);
# Right shows b.jpg, Left a.jpg again.
for who in feh lumora; do
  if [ "$who" = feh ]; then
    start feh --scale-down --no-menus "$work/folder"
  else
    start "$viewer" "$work/folder/a.jpg"
  fi
  sleep 4
  w=$(window_of "$who")
  xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus "$w"
  # One round first: feh settles its window's place on the first step.
  xdotool key Right
  sleep 4
  xdotool key Left
  sleep 4
  first=$(points_of "$who")
  xdotool key Right
  sleep 4
  second=$(points_of "$who")
  for _ in $(seq "$runs"); do
    "$firstpaint" "$first" -- xdotool key Left >/dev/null
    "$firstpaint" "$second" -- xdotool key Right >>"$work/step.$who"
  done
  stop "$started"
done
echo "step 6000x4000 JPEG: lumora median $(median <"$work/step.lumora") ms, feh median $(median <"$work/step.feh") ms"
