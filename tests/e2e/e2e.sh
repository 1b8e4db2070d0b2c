#!/usr/bin/env bash
# End-to-end cases of the real viewer in its own X server, driven by xdotool:
#   e2e.sh CASE VIEWER FIXTURE_SPI_DIR [WINDOWS_FIXTURE_DIR]
# Starts Xvfb on a free display, makes the pictures the case needs, runs the
# case and tears everything down; non-zero on failure. A Windows viewer
# (VIEWER ending in .exe) runs under Wine, in the build tree's prefix beside it
# unless WINEPREFIX names another.
set -euo pipefail

case_name=$1
viewer=$(realpath "$2")
fixtures=${3:-}
windows_fixtures=${4:-}
windows=""
case "$viewer" in
*.exe)
  windows=1
  export WINEPREFIX=${WINEPREFIX:-$(dirname "$viewer")/wine} WINEDEBUG=-all
  ;;
esac
work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-e2e-XXXXXX")
xvfb_pid=""
wm_pid=""
# Every wait polls ten times a second for up to 30 s: a loaded machine or a
# sanitizer build starts slowly.
polls=300
viewer_pid=""

# A Wine session belongs to the display its first program met: one that an
# earlier case (or a test without a display) left running would give this
# case's viewer a desktop that is not this X server's, of another size or
# none at all. So each case ends the prefix's session before and after.
end_wine_session() {
  [ -n "$windows" ] || return 0
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

cleanup() {
  [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null || true
  end_wine_session
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$case_name]: $*" >&2
  [ -s "$work/viewer.err" ] && tail -n 40 "$work/viewer.err" >&2
  if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
    import -window root "$work/failure.png" 2>/dev/null && cp "$work/failure.png" "${TMPDIR:-/tmp}/lumora-e2e-$case_name.png" || true
  fi
  exit 1
}

# A display of our own: Xvfb takes a display's lock file atomically and ends
# when another server holds it, so try numbers until the lock names our
# server and it answers.
case "$case_name" in
big_picture | full_screen) screen=1600x1200 ;;
*) screen=1280x1024 ;;
esac
start_xvfb() {
  local attempt n
  for attempt in $(seq 40); do
    n=$((100 + RANDOM % 800))
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "${screen}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq "$polls"); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      if [ "$( (tr -d ' \n' <"/tmp/.X$n-lock") 2>/dev/null)" = "$xvfb_pid" ] &&
         xwininfo -display ":$n" -root >/dev/null 2>&1; then
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  fail "Xvfb did not start: $(cat "$work/xvfb.log")"
}
start_xvfb
end_wine_session
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A real window manager, as users have: it frames, places and maximises.
start_wm() {
  # Openbox's defaults throughout; an empty file would raise an error window.
  echo '<openbox_config xmlns="http://openbox.org/3.4/rc"/>' >"$work/openbox.xml"
  openbox --sm-disable --config-file "$work/openbox.xml" >"$work/wm.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq "$polls"); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$wm_pid" 2>/dev/null || fail "openbox ended: $(cat "$work/wm.log")"
    sleep 0.1
  done
  fail "openbox did not start"
}
start_wm
export LUMORA_HKCU="$work/no-registry.reg"
export QT_QPA_PLATFORM=xcb
# Qt's X event thread bounds strndup by a length past its buffer; the strict
# string checks of a sanitizer build take that for an overflow.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"

# A 24-bit BMP of W x H in one colour: bmp FILE W H
bmp() {
  corners "$1" "$2" "$3" 0
}

start_viewer() {
  if [ -n "$windows" ]; then
    # Absolute paths as Windows names them: Wine's drive Z: is the root.
    local a args=()
    for a in "$@"; do
      case "$a" in
      /*) a="Z:${a//\//\\}" ;;
      esac
      args+=("$a")
    done
    wine "$viewer" "${args[@]}" >"$work/viewer.out" 2>"$work/viewer.err" &
  else
    "$viewer" "$@" >"$work/viewer.out" 2>"$work/viewer.err" &
  fi
  viewer_pid=$!
}

# The viewer's visible windows, with their names: "ID NAME" per line.
windows() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$viewer_pid" --name '.*' 2>/dev/null); do
    echo "$w $(xdotool getwindowname "$w" 2>/dev/null || true)"
  done
}

shown() {
  xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# The main window: the viewer's window titled "Lumora" or "Lumora - ...".
main_window() {
  local w name
  for _ in $(seq "$polls"); do
    while read -r w name; do
      case "$name" in
      Lumora | "Lumora - "*) echo "$w"; return 0 ;;
      esac
    done < <(windows)
    kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended: $(cat "$work/viewer.err")"
    sleep 0.1
  done
  fail "no main window"
}

wait_title() {
  local w=$1 want=$2 got=""
  for _ in $(seq "$polls"); do
    got=$(xdotool getwindowname "$w" 2>/dev/null || true)
    [ "$got" = "$want" ] && return 0
    sleep 0.1
  done
  fail "title is \"$got\", not \"$want\""
}

# The window's own size, "W H".
window_size() { xwininfo -id "$1" | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }'; }

# Wine draws the menu bar inside the window it gives the window manager, so
# there the client area starts at the first row whose right-most pixel is not
# the menu bar's colour; a window over the whole screen has no menu bar.
menu_rows() {
  local w h
  read -r w h < <(window_size "$1")
  [ "$w $h" = "$(window_size "$(xwininfo -root | awk '/Window id:/ { print $4 }')")" ] && { echo 0; return; }
  import -window "$1" -crop "1x$h+$((w - 1))+0" +repage -depth 8 txt:- 2>/dev/null |
    awk 'NR == 2 { first = $3 } NR > 1 && $3 != first { print NR - 2; found = 1; exit } END { if (!found) print 0 }'
}

# The client area's size: the child window below the menu bar.
client_size() {
  if [ -n "$windows" ]; then
    local w h
    read -r w h < <(window_size "$1")
    echo "${w}x$((h - $(menu_rows "$1")))"
    return
  fi
  xwininfo -id "$1" -children | awk '/^ +0x/ { split($0, a, ")  "); split(a[2], g, /[x+ ]/); if (g[4] >= maxy) { maxy = g[4]; s = g[1] "x" g[2] } } END { print s }'
}

wait_client_size() {
  local w=$1 want=$2 got=""
  for _ in $(seq "$polls"); do
    got=$(client_size "$w")
    [ "$got" = "$want" ] && return 0
    sleep 0.1
  done
  fail "client area is $got, not $want"
}

# A window of the viewer other than the main one, named exactly $2.
wait_box() {
  local main=$1 want=$2 w name
  for _ in $(seq "$polls"); do
    while read -r w name; do
      [ "$w" != "$main" ] && [ "$name" = "$want" ] && { echo "$w"; return 0; }
    done < <(windows)
    sleep 0.1
  done
  fail "no box \"$want\""
}

# Any other window of the viewer, as it appears.
wait_other_window() {
  local main=$1 w name
  for _ in $(seq "$polls"); do
    while read -r w name; do
      [ "$w" != "$main" ] && [ -n "$name" ] && { echo "$w"; return 0; }
    done < <(windows)
    sleep 0.1
  done
  fail "no other window"
}

press() {
  local w=$1
  shift
  xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w"
  xdotool key --delay 50 "$@"
}

wheel() {
  local w=$1 button=$2
  xdotool mousemove --window "$w" 100 60 click "$button"
}

wait_exit() {
  local want=$1 code=0
  for _ in $(seq "$polls"); do
    kill -0 "$viewer_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$viewer_pid" 2>/dev/null && fail "the viewer did not end"
  wait "$viewer_pid" || code=$?
  viewer_pid=""
  [ "$code" = "$want" ] || fail "exit code $code, not $want"
}

pictures="$work/pictures"
mkdir -p "$pictures"

# A grey 24-bit BMP of W x H with B x B blocks in its corners: red top left,
# green top right, blue bottom left, yellow bottom right.
corners() {
  perl -e '
    my ($path, $w, $h, $b) = @ARGV;
    my $stride = ($w * 3 + 3) & ~3;
    my $pad = "\0" x ($stride - $w * 3);
    sub px { pack("C3", $_[2], $_[1], $_[0]) }
    my $grey = px(128, 128, 128);
    my $top = px(255, 0, 0) x $b . $grey x ($w - 2 * $b) . px(0, 255, 0) x $b . $pad;
    my $bottom = px(0, 0, 255) x $b . $grey x ($w - 2 * $b) . px(255, 255, 0) x $b . $pad;
    my $rows = $bottom x $b . ($grey x $w . $pad) x ($h - 2 * $b) . $top x $b;
    my $head = pack("a2 V v v V V l l v v V V l l V V", "BM", 54 + length $rows, 0, 0, 54, 40,
                    $w, $h, 1, 24, 0, length $rows, 3780, 3780, 0, 0);
    open(my $f, ">:raw", $path) or die "$path: $!";
    print $f $head, $rows;
  ' "$@"
}

# The picture part of the main window: its X window, below the menu bar.
picture_window() {
  # Under Wine the client area has no window of its own: the main window
  # stands for it, its rows counted below the menu bar.
  [ -n "$windows" ] && { echo "$1"; return; }
  xwininfo -id "$1" -children | awk '/^ +0x/ { split($0, a, ")  "); split(a[2], g, /[x+ ]/); if (g[4] >= maxy) { maxy = g[4]; id = $1 } } END { print id }'
}

# The colour at X,Y of window $1 as the screen shows it, "#RRGGBB".
colour_at() {
  local y=$3
  [ -n "$windows" ] && y=$((y + $(menu_rows "$1")))
  import -window "$1" -crop "1x1+$2+$y" +repage -depth 8 txt:- 2>/dev/null | awk 'NR == 2 { print $3 }' | cut -c1-7
}

# Waits until every "X Y #RRGGBB" given holds in window $1.
wait_colours() {
  local w=$1 got="" all
  shift
  for _ in $(seq "$polls"); do
    all=1
    set -- "$@"
    local i=1 args=("$@")
    while [ $i -le ${#args[@]} ]; do
      got=$(colour_at "$w" "${args[$((i - 1))]}" "${args[$i]}")
      if [ "$got" != "${args[$((i + 1))]}" ]; then all=0; break; fi
      i=$((i + 3))
    done
    [ $all = 1 ] && return 0
    sleep 0.2
  done
  fail "colour $got at ${args[$((i - 1))]},${args[$i]} of $w, not ${args[$((i + 1))]}"
}

# "W H" of window $1, and its outer frame's "X Y W H" on the screen.
size_of() {
  if [ -n "$windows" ]; then
    local c
    c=$(client_size "$1")
    echo "${c%x*} ${c#*x}"
    return
  fi
  window_size "$1"
}
frame_of() {
  local f
  f=$(xwininfo -id "$1" -tree | awk '/Parent window id:/ { print $4 }')
  while [ -n "$f" ] && [ "$(xwininfo -id "$f" -tree | awk '/Parent window id:/ { print $4 }')" != \
          "$(xwininfo -root | awk '/Window id:/ { print $4 }')" ]; do
    f=$(xwininfo -id "$f" -tree | awk '/Parent window id:/ { print $4 }')
  done
  xwininfo -id "${f:-$1}" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                                 /^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print x, y, w, h }'
}

# a.bmp, b.bmp and c.bmp, told apart by their sizes; the viewer started on
# a.bmp; its main window in $w.
start_on_three_pictures() {
  bmp "$pictures/a.bmp" 160 90
  bmp "$pictures/b.bmp" 170 91
  bmp "$pictures/c.bmp" 180 92
  start_viewer "$pictures/a.bmp"
  w=$(main_window)
  wait_title "$w" "Lumora - a.bmp"
}

case "$case_name" in
start_no_args)
  cd "$work"
  start_viewer
  w=$(main_window)
  wait_title "$w" "Lumora"
  wait_client_size "$w" "300x200"
  # The outer corner, frame included, as the design places the window.
  # Under Wine the window manager's frame is not the one Windows measures, so
  # only the Windows rectangle sits there, not the frame the screen shows.
  if [ -z "$windows" ]; then
    read -r fx fy _ < <(frame_of "$w")
    [ "$fx,$fy" = "192,133" ] || fail "window at $fx,$fy, not 192,133"
  fi
  xprop -id "$w" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "no 32 x 32 window icon"
  ;;
start_with_picture)
  bmp "$pictures/wide picture.bmp" 160 90
  start_viewer "$pictures/wide picture.bmp" "$pictures/ignored.bmp"
  w=$(main_window)
  wait_title "$w" "Lumora - wide picture.bmp"
  wait_client_size "$w" "160x90"
  ;;
stepping)
  start_on_three_pictures
  press "$w" ctrl+s;  wait_title "$w" "Lumora - b.bmp"; wait_client_size "$w" "170x91"
  press "$w" Insert;  wait_title "$w" "Lumora - c.bmp"; wait_client_size "$w" "180x92"
  press "$w" Insert;  wait_title "$w" "Lumora - a.bmp"
  press "$w" ctrl+a;  wait_title "$w" "Lumora - c.bmp"
  press "$w" Delete;  wait_title "$w" "Lumora - b.bmp"
  wheel "$w" 5;       wait_title "$w" "Lumora - c.bmp"
  wheel "$w" 4;       wait_title "$w" "Lumora - b.bmp"
  wheel "$w" 4;       wait_title "$w" "Lumora - a.bmp"; wait_client_size "$w" "160x90"
  ;;
broken_picture)
  bmp "$pictures/a.bmp" 160 90
  printf 'BM this is no picture' >"$pictures/b-broken.bmp"
  bmp "$pictures/c.bmp" 180 92
  start_viewer "$pictures/a.bmp"
  w=$(main_window)
  wait_title "$w" "Lumora - a.bmp"
  press "$w" Insert
  box=$(wait_box "$w" "Lumora")
  wait_title "$w" "Lumora - a.bmp"
  press "$box" Return
  for _ in $(seq 50); do xdotool getwindowname "$box" >/dev/null 2>&1 || break; sleep 0.1; done
  press "$w" Insert
  wait_title "$w" "Lumora - c.bmp"
  wait_client_size "$w" "180x92"
  ;;
hostile_plugins)
  # Plug-ins that crash and hang in Susie's folder: the viewer stays up, shows
  # the load's own error and goes on.
  susie="$work/susie"
  mkdir -p "$susie"
  for f in crash_info crash_issupported crash_getpicture hang_getpicture; do
    [ -f "$fixtures/$f.spi" ] || fail "fixture $f.spi missing"
    cp "$fixtures/$f.spi" "$susie/"
  done
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kuranobe\\Susie\\Plug-in]\n"Path"="%s"\n' "$susie" \
    >"$LUMORA_HKCU"
  export LUMORA_PLUGIN_TIMEOUT=2
  bmp "$pictures/a.bmp" 160 90
  printf 'HOSTILE picture' >"$pictures/b.hst"
  start_viewer "$pictures/a.bmp"
  w=$(main_window)
  wait_title "$w" "Lumora - a.bmp"
  press "$w" Insert
  box=$(wait_box "$w" "Lumora")
  kill -0 "$viewer_pid" || fail "the viewer ended"
  press "$box" Return
  for _ in $(seq 50); do xdotool getwindowname "$box" >/dev/null 2>&1 || break; sleep 0.1; done
  kill -0 "$viewer_pid" || fail "the viewer ended"
  wait_title "$w" "Lumora - a.bmp"
  grep -q 'hang_getpicture.spi: GetPicture: the runner did not answer within 2 s' "$work/viewer.err" ||
    fail "standard error: $(cat "$work/viewer.err")"
  ;;
exit_menu)
  cd "$work"
  start_viewer
  w=$(main_window)
  wait_title "$w" "Lumora"
  # Open the File menu on the menu bar, then take its last item, Exit.
  xdotool mousemove --window "$w" 20 8 click 1
  menu=""
  for _ in $(seq 50); do
    for m in $(xdotool search --onlyvisible --pid "$viewer_pid" --name '.*' 2>/dev/null); do
      [ "$m" != "$w" ] && xwininfo -id "$m" | grep -q 'Override Redirect State: yes' && menu=$m
    done
    [ -n "$menu" ] && break
    sleep 0.1
  done
  [ -n "$menu" ] || fail "the File menu did not open"
  xdotool key --delay 50 Up Return
  wait_exit 0
  ;;
help)
  start_viewer --help
  wait_exit 0
  grep -q -- '--version' "$work/viewer.out" || fail "standard output: $(cat "$work/viewer.out")"
  [ -z "$(xdotool search --name '.*' 2>/dev/null | while read -r w; do
            xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -q " $viewer_pid\$" && echo "$w"; done)" ] ||
    fail "a window was made"
  ;;
folder)
  bmp "$pictures/b.bmp" 170 91
  bmp "$pictures/a.bmp" 160 90
  start_viewer "$pictures" "$work/missing.jpg"
  w=$(main_window)
  wait_title "$w" "Lumora - a.bmp"
  wait_client_size "$w" "160x90"
  ;;
missing)
  cd "$work"
  start_viewer "$work/missing.jpg"
  w=$(main_window)
  wait_title "$w" "Lumora"
  [ "$(cat "$work/viewer.err")" = "lumora: $work/missing.jpg が見つかりません" ] ||
    fail "standard error: $(cat "$work/viewer.err")"
  ;;
keys)
  start_on_three_pictures
  press "$w" Right;     wait_title "$w" "Lumora - b.bmp"; wait_client_size "$w" "170x91"
  press "$w" space;     wait_title "$w" "Lumora - c.bmp"
  press "$w" Left;      wait_title "$w" "Lumora - b.bmp"
  press "$w" BackSpace; wait_title "$w" "Lumora - a.bmp"
  press "$w" Prior;     wait_title "$w" "Lumora - c.bmp"
  press "$w" Next;      wait_title "$w" "Lumora - a.bmp"
  press "$w" End;       wait_title "$w" "Lumora - c.bmp"
  press "$w" Home;      wait_title "$w" "Lumora - a.bmp"
  press "$w" q
  wait_exit 0
  ;;
dialog_title)
  bmp "$pictures/a.bmp" 160 90
  bmp "$pictures/new picture.bmp" 120 60
  start_viewer "$pictures/a.bmp"
  w=$(main_window)
  wait_title "$w" "Lumora - a.bmp"
  press "$w" ctrl+l
  # The dialog is the window the window manager makes active.
  dialog=""
  for _ in $(seq "$polls"); do
    dialog=$(xdotool getactivewindow 2>/dev/null || true)
    [ -n "$dialog" ] && [ "$dialog" != "$w" ] && [ -n "$(xdotool getwindowname "$dialog" 2>/dev/null)" ] && break
    dialog=""
    sleep 0.1
  done
  [ -n "$dialog" ] || dialog=$(wait_other_window "$w")
  # The dialog opens in the picture's folder with its name field focused;
  # the name is typed again if the dialog was not ready for the keys yet.
  # Once the dialog is gone the load is under way: keys typed then would reach
  # the main window, where r turns the picture and Space steps.
  for _ in $(seq 5); do
    shown "$dialog" || break
    xdotool windowactivate --sync "$dialog" 2>/dev/null || true
    sleep 0.5
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$dialog" ] || continue
    xdotool key ctrl+a
    xdotool type --delay 20 "new picture.bmp"
    xdotool key Return
    for _ in $(seq 30); do
      [ "$(xdotool getwindowname "$w")" = "Lumora - new picture.bmp" ] && break 2
      shown "$dialog" || break 2
      sleep 0.1
    done
  done
  wait_title "$w" "Lumora - new picture.bmp"
  wait_client_size "$w" "120x60"
  ;;
big_picture)
  corners "$pictures/big.bmp" 6000 4000 300
  start_viewer "$pictures/big.bmp"
  w=$(main_window)
  wait_title "$w" "Lumora - big.bmp"
  read -r fx fy fw fh < <(frame_of "$w")
  [ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && [ $((fx + fw)) -le 1600 ] && [ $((fy + fh)) -le 1200 ] ||
    fail "the window ($fw x $fh at $fx,$fy) reaches past the 1600 x 1200 screen"
  p=$(picture_window "$w")
  read -r pw ph < <(size_of "$p")
  [ "$pw" -le 1600 ] && [ "$ph" -le 1200 ] || fail "the picture part is $pw x $ph"
  # Whole: every corner's block in its corner, the grey between.
  wait_colours "$p" 3 3 "#FF0000" $((pw - 4)) 3 "#00FF00" 3 $((ph - 4)) "#0000FF" \
    $((pw - 4)) $((ph - 4)) "#FFFF00" $((pw / 2)) $((ph / 2)) "#808080"
  # 100 %: the top-left corner 1:1, its 300-pixel block and the grey past it.
  press "$w" 1
  wait_colours "$p" 0 0 "#FF0000" 299 299 "#FF0000" 300 300 "#808080" 299 310 "#808080"
  ;;
full_screen)
  corners "$pictures/wide.bmp" 640 480 40
  start_viewer "$pictures/wide.bmp"
  w=$(main_window)
  wait_title "$w" "Lumora - wide.bmp"
  before=$(frame_of "$w")
  press "$w" F11
  # Settled: the window manager maps the new frame and may configure it more
  # than once on the way (under Wine the old size comes back for a moment).
  settled=0
  for _ in $(seq "$polls"); do
    if [ "$(size_of "$w")" = "1600 1200" ]; then settled=$((settled + 1)); else settled=0; fi
    [ $settled -ge 5 ] && break
    sleep 0.1
  done
  [ $settled -ge 5 ] || fail "full screen is $(size_of "$w"), not 1600 1200"
  p=$(picture_window "$w")
  wait_colours "$p" 5 5 "#000000" 485 365 "#FF0000" 1115 835 "#FFFF00"
  press "$w" Escape
  settled=0
  for _ in $(seq "$polls"); do
    if [ "$(frame_of "$w")" = "$before" ]; then settled=$((settled + 1)); else settled=0; fi
    [ $settled -ge 5 ] && break
    sleep 0.1
  done
  [ $settled -ge 5 ] || fail "after Escape the window is $(frame_of "$w"), not $before"
  wait_client_size "$w" "640x480"
  ;;
tiny_picture)
  corners "$pictures/tiny.bmp" 16 16 4
  start_viewer "$pictures/tiny.bmp"
  w=$(main_window)
  wait_title "$w" "Lumora - tiny.bmp"
  p=$(picture_window "$w")
  read -r pw ph < <(size_of "$p")
  [ "$ph" = 16 ] || fail "the picture part is $pw x $ph"
  [ "$pw" -ge 80 ] || fail "the window is only $pw wide: its menu bar cannot show ファイル and 表示"
  # Centred on the background.
  wait_colours "$p" 0 8 "#F0F0F0" $((pw / 2 - 7)) 1 "#FF0000" $((pw / 2 + 7)) 14 "#FFFF00"
  # The menu bar shows the File menu: clicking its place opens it.
  xdotool mousemove --window "$w" 20 8 click 1
  for _ in $(seq 50); do
    for m in $(xdotool search --onlyvisible --pid "$viewer_pid" --name '.*' 2>/dev/null); do
      [ "$m" != "$w" ] && xwininfo -id "$m" | grep -q 'Override Redirect State: yes' && menu=$m
    done
    [ -n "${menu:-}" ] && break
    sleep 0.1
  done
  [ -n "${menu:-}" ] || fail "the File menu did not open"
  ;;
invalid_plugin)
  app="$work/app"
  mkdir -p "$app"
  if [ -n "$windows" ]; then
    # Any library of the program's own kind without the plug-in's exports:
    # one of the system's, of the same bitness.
    system=system32
    file "$viewer" | grep -q 'PE32 executable' && system=syswow64
    cp "$WINEPREFIX/drive_c/windows/$system/version.dll" "$app/no_plugininfo.spi" ||
      fail "no system library to stand for the plug-in"
    cp "$viewer" "$app/lumora.exe"
    cp "$(dirname "$viewer")"/lumora-plugin-runner-*.exe "$app/"
    viewer="$app/lumora.exe"
  else
    [ -f "$fixtures/no_plugininfo.spi" ] || fail "fixture no_plugininfo.spi missing"
    cp "$viewer" "$app/lumora"
    cp "$(dirname "$viewer")"/liblumora_localmem.so "$app/" 2>/dev/null || true
    cp "$(dirname "$viewer")"/lumora-plugin-runner "$app/"
    cp "$fixtures/no_plugininfo.spi" "$app/"
    viewer="$app/lumora"
  fi
  start_viewer
  box=$(wait_box none "アプリケーション エラー")
  windows | while read -r w name; do
    case "$name" in
    Lumora | "Lumora - "*) fail "a main window was shown" ;;
    esac
  done
  press "$box" Return
  wait_exit 1
  grep -q 'ESPIInvalidAPI' "$work/viewer.err" || fail "standard error: $(cat "$work/viewer.err")"
  ;;
drop)
  # Files dropped on the window, as a file manager drops them (XDND; Wine
  # turns a drop on a window that accepts files into WM_DROPFILES): the
  # first one opens.
  cc -o "$work/xdnd-drop" "$(dirname "${BASH_SOURCE[0]}")/xdnd-drop.c" -lX11 || fail "cannot build xdnd-drop"
  bmp "$pictures/a.bmp" 160 90
  bmp "$pictures/dropped picture.bmp" 170 91
  bmp "$pictures/写真.bmp" 180 92
  start_viewer "$pictures/a.bmp"
  w=$(main_window)
  wait_title "$w" "Lumora - a.bmp"
  "$work/xdnd-drop" "$w" "$pictures/dropped picture.bmp" "$pictures/a.bmp" || fail "the drop was not taken"
  wait_title "$w" "Lumora - dropped picture.bmp"
  wait_client_size "$w" "170x91"
  "$work/xdnd-drop" "$w" "$pictures/写真.bmp" || fail "the second drop was not taken"
  wait_title "$w" "Lumora - 写真.bmp"
  wait_client_size "$w" "180x92"
  # Stepping goes on in the folder of the dropped file.
  press "$w" Insert
  wait_title "$w" "Lumora - a.bmp"
  ;;
windows_plugins)
  # A Windows DLL plug-in under Wine, beside the viewer: it shows a picture
  # named in Japanese and steps through a folder of them.
  [ -f "$windows_fixtures/scripted.spi" ] || fail "fixture scripted.spi (Windows) missing"
  app="$work/app"
  mkdir -p "$app"
  cp "$viewer" "$app/lumora"
  cp "$(dirname "$viewer")"/liblumora_localmem.so "$(dirname "$viewer")"/lumora-plugin-runner* "$app/"
  cp "$windows_fixtures/scripted.spi" "$app/"
  viewer="$app/lumora"
  printf 'SCRIPTED w=160 h=90\n' >"$pictures/a.sct"
  printf 'SCRIPTED w=170 h=91\n' >"$pictures/b.sct"
  printf 'SCRIPTED w=180 h=92\n' >"$pictures/写真.sct"
  start_viewer "$pictures/写真.sct"
  w=$(main_window)
  wait_title "$w" "Lumora - 写真.sct"; wait_client_size "$w" "180x92"
  press "$w" Insert;  wait_title "$w" "Lumora - a.sct"; wait_client_size "$w" "160x90"
  press "$w" Insert;  wait_title "$w" "Lumora - b.sct"; wait_client_size "$w" "170x91"
  press "$w" Delete;  wait_title "$w" "Lumora - a.sct"
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "PASS [$case_name]"
