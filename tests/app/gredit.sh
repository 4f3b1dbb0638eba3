#!/usr/bin/env bash
# The graph editor window in the program under its own Xvfb and Wine prefix,
# with real input, on a generated scene of 30 frames (0-29). As the pane of
# the Graphs room and as two floating "Graph Editor" windows it paints its
# background (preference colour 192, 0x303030) over the node list and the
# canvas; a Shift+wheel turn back over the canvas zooms the time axis out by
# sqrt(2), so the fitted range ends inside the canvas and the 20-pixel
# terminator (colour 190, 0x404040, hatched in 191, 0x202020) stands right of
# the last frame: at x = ceil(306 + canvas width / sqrt(2)) with the canvas
# from x = 306 (the default gutter) to W - 21 and from row 20 (graph mode) to
# H - 73 (above the 72-pixel toolbox), replayed here from the layout rules. A
# resize keeps the zoom relative to the canvas, so the band follows the new
# width. The toolbox buttons take their tools on real clicks, and a double
# click on a selected key opens "Set Key Value(s)", whose OK keeps the keys
# at the first one's value. With the context refused (a test door) the window shows its box
# "wglCreateContext failed" once, lives on, and shows its background.
# Screenshots in build/gredit-*.png.
#   tests/app/gredit.sh     (ZV_GREDIT_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-gredit
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need gredit "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import g++
zv_gui_on_exit() {
  xdotool keyup shift 2>/dev/null || true
  import -window root "$ROOT/build/gredit-last.png" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/gredit-program.log" 2>/dev/null || true
}
zv_gui_begin gredit "$PREFIX" "${ZV_GREDIT_DISPLAYS:-:351 :352 :353 :354}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
T=$ZV_GUI_TIMEOUT

fail() { zv_crash_report; echo "$*" >&2; exit 1; }

source "$ROOT/tests/support/greditscene.sh"
# Tracker1's size keys: (0.02, 0.02) at frame 10 and (0.06, 0.06) at frame 20.
gredit_scene add
# The scene as made, for the start with the context refused: the first run's
# saves store the layout on screen (the graph editor's), which that start
# would open before its main window.
mkdir -p "$TMP/fresh" && cp "$TMP/short.zvj" "$TMP/fresh/short.zvj"
SELKEY=$("$TMP/zvgredkey" colour 179 9>&-)

# Most pixels of the run x0..x1 on row y are terminator colours (the grid's
# translucent lines cross the band), one at least the fill.
expect_band() {  # x0 x1 y what
  local x got fills=0 term=0 n=0
  shot
  for ((x = $1; x <= $2; x++)); do
    got=$(pixel "$x" "$3")
    n=$((n + 1))
    case $got in
      404040) fills=$((fills + 1)); term=$((term + 1)) ;;
      202020) term=$((term + 1)) ;;
    esac
  done
  if [ "$fills" -eq 0 ] || [ $((term * 10)) -lt $((n * 7)) ]; then
    cp "$TMP/shot.png" "$ROOT/build/gredit-fail.png"
    fail "$4: $term of $n pixels on row $3 in terminator colours ($fills fill)"
  fi
}
is_terminator() { case $(pixel "$1" "$2") in 404040|202020) return 0 ;; esac; return 1; }
# The layout rules at the default settings (graph mode, number zone, full toolbox).
canvas() {  # W H -> left top right bottom, rows counted down from the top
  echo "306 20 $(($1 - 21)) $(($2 - 73))"
}
band_left() {  # W: the terminator's first column after one zoom-out notch from the fit
  python3 -c "import math; print(math.ceil(306 + ($1 - 21 - 306) / math.sqrt(2)))"
}
check_view() {  # what
  read -r CL CT CR CB <<<"$(canvas "$W" "$H")"
  local mid=$(((CT + CB) / 2)) b
  # The number zone's column of a tracker row holds no value: background.
  expect_pixel 250 $((H / 3)) 303030 "$1: the list's background"
  # The current frame (0) is a bar of colour 39 (0x0000FF) on the canvas's first column.
  expect_pixel "$CL" "$mid" 0000FF "$1: the current-frame bar at frame 0"
  # One notch back with Shift over the canvas.
  xdotool mousemove $((X0 + (CL + CR) / 2)) $((Y0 + mid)); zv_settle
  xdotool keydown shift; xdotool click 5; xdotool keyup shift; zv_settle
  b=$(band_left "$W")
  expect_band $((b + 1)) $((b + 18)) "$mid" "$1: the terminator right of the last frame"
  expect_band $((b + 1)) $((b + 18)) $((CT + 3)) "$1: the terminator near the canvas's top"
  shot
  ! is_terminator $((b - 2)) "$mid" || fail "$1: the last frame is drawn as terminator"
  is_terminator $((b + 10)) "$mid" || fail "$1: no terminator at its middle"
  ! is_terminator $((b + 23)) "$mid" || fail "$1: the terminator is wider than 20 pixels"
  expect_pixel $((b + 10)) $((CT - 3)) 303030 "$1: above the canvas"
  BAND=$b
}

zv_program_open -dismiss "short*" "$TMP/short.zvj"

# ---- the pane of the Graphs room
pan tab 6
R=$(zv_wait_for "the graph editor pane" probe child Zentrovue "*" Gredit)
read -r X0 Y0 W H <<<"$R"
echo "pane ${W}x$H at $X0,$Y0"
[ "$W" -gt 500 ] && [ "$H" -gt 300 ] || fail "graph editor pane of ${W}x$H"
check_view "the pane"
shot
cp "$TMP/shot.png" "$ROOT/build/gredit-pane.png"
echo "ok: the pane paints its background and the terminator at the layout's place"

# ---- curves: the active-trackers group (row 5, below the empty "Stereo
# Pairs" group at row 3 and "Phases" at row 4) with its channels drawn (a
# test door). Its "#Normal" count (40 trackers on every frame, unit kind 27:
# 0 to 200) and "#Far" (0) stand at their heights of the value axis; frame f
# at 306 + f x ppf after the zoom-out. Lines of one pixel (aagred off).
door() { probe ask Zentrovue "*" Gredit ZvGreditDoor "$1" >/dev/null || fail "the door $1 did not answer"; }
door $((2 * 100000 + 5))
zv_settle
value_row() {  # normalised height -> screen row of the pane
  python3 -c "print(round($H - 1 - (72 + ($1 + 0.02) / 1.04 * ($H - 21 - 72))))"
}
frame_x() { python3 -c "import math; print(round(306 + ($1) * ($W - 21 - 306) / 30 / math.sqrt(2)))"; }
expect_near_row() {  # x row hex what: the colour on the row or one off
  local r got
  shot
  for r in $(($2 - 1)) "$2" $(($2 + 1)); do
    got=$(pixel "$1" "$r")
    [ "$got" = "$3" ] && return 0
  done
  cp "$TMP/shot.png" "$ROOT/build/gredit-fail.png"
  fail "$4: no $3 at x $1 within a pixel of row $2"
}
for f in 2.5 11.5 20.5 28.5; do
  x=$(frame_x "$f")
  expect_near_row "$x" "$(value_row 0.2)" 00C000 "the #Normal curve (40) between frames at x $x"
  expect_near_row "$x" "$(value_row 0)" FF0000 "the #Far curve (0) at x $x"
done
shot
cp "$TMP/shot.png" "$ROOT/build/gredit-curves.png"
echo "ok: the active trackers' count curves at their values"

# ---- tracks mode: Tracker1 (row 8) opened; its enable channel (row 9) is a
# bar (colour 184, 0xAAD0EC) over its enabled frames, 0-29: from x(0) to x(30),
# rows 6-11 of the row (18 pixels each from the canvas top at row 0); its key
# at frame 0 carries a glyph.
door $((1 * 100000 + 0))
door $((2 * 100000 + 8))
zv_settle
bar=$((9 * 18 + 9))
x0=$(frame_x 0) x1=$(frame_x 30)
expect_pixel $((x0 + 12)) "$bar" AAD0EC "tracks: the enable bar after its key glyph at frame 0"
expect_pixel $((x1 - 2)) "$bar" AAD0EC "tracks: the enable bar at its last frame"
shot
got=$(pixel $((x1 + 2)) "$bar")
[ "$got" != AAD0EC ] || fail "tracks: the enable bar runs past frame 29"
[ "$(pixel $((x0 + 12)) $((9 * 18 + 3)))" != AAD0EC ] || fail "tracks: the bar is taller than 6 rows"
cp "$TMP/shot.png" "$ROOT/build/gredit-tracks.png"
echo "ok: tracks mode shows the enable bar over the enabled frames"
door $((1 * 100000 + 1))
zv_settle

# ---- a key drag in graph mode: Tracker1's channels stay drawn. With the
# Value tool (the default) a press off the keys draws a rubber band that
# selects every key inside (the selected-key colour 179); a press on a
# selected key and a drag 40 pixels up moves every selected key 40 pixels up,
# and the saved values follow the screen's own scale: the two size keys' rows
# give pixels per unit, so each key gains 40 / that.
read -r CL CT CR CB <<<"$(canvas "$W" "$H")"
glyph_row() {  # x: the middle row of the lowest selected-key glyph in the column (the size keys)
  shot
  convert "$TMP/shot.png" -crop "1x$((CB - CT))+$((X0 + $1))+$((Y0 + CT))" +repage txt:- |
    awk -v c="#$SELKEY" -v top="$CT" 'index($0, c) { split($1, a, "[,:]"); r[n++] = a[2] + top }
      END { if (n == 0) { print "none"; exit }
            lo = n - 1; while (lo > 0 && r[lo] - r[lo - 1] <= 2) lo--
            if (r[n - 1] - r[lo] > 8) { print "none"; exit }
            print int((r[lo] + r[n - 1]) / 2) }'
}
xdotool mousemove $((X0 + CL + 12)) $((Y0 + CT + 3)) mousedown 1
for s in 1 2 3 4; do
  xdotool mousemove $((X0 + CL + 12 + s * (CR - CL - 15) / 4)) $((Y0 + CT + 3 + s * (CB - CT - 6) / 4)); zv_settle
done
xdotool mouseup 1; zv_settle
# Saves the scene and writes its Tracker1 size keys ("frame u v" lines) to a file.
save_sizes() {  # file what
  zv_wait_tick "$TMP/short.zvj"
  local stamp
  stamp=$(zv_stamp "$TMP/short.zvj")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/short.zvj" "$stamp" "$2"
  "$TMP/zvgredkey" size "$TMP/short.zvj" 9>&- >"$1" || fail "cannot read the saved sizes"
  cat "$1"
}
x10=$(frame_x 10) x20=$(frame_x 20)
r10=$(glyph_row "$x10") r20=$(glyph_row "$x20")
echo "selected size keys at rows $r10 (frame 10) and $r20 (frame 20)"
case "$r10 $r20" in *none*) cp "$TMP/shot.png" "$ROOT/build/gredit-fail.png"; fail "the rubber band selected no size key" ;; esac
[ "$r10" -gt "$r20" ] || fail "the larger size key is not above the smaller one"
xdotool mousemove $((X0 + x20)) $((Y0 + r20)) mousedown 1
for s in 1 2 3 4 5 6 7 8; do xdotool mousemove $((X0 + x20)) $((Y0 + r20 - 5 * s)); zv_settle; done
xdotool mouseup 1; zv_settle
n10=$(glyph_row "$x10") n20=$(glyph_row "$x20")
cp "$TMP/shot.png" "$ROOT/build/gredit-keydrag.png"
echo "after the drag at rows $n10 and $n20"
for p in "$r10 $n10" "$r20 $n20"; do
  read -r a b <<<"$p"
  [ "$b" != none ] && [ $((a - 40 - b)) -ge -1 ] && [ $((a - 40 - b)) -le 1 ] ||
    fail "a size key moved from row $a to $b, not 40 rows up"
done
save_sizes "$TMP/size.txt" "the save of short.zvj"
python3 - "$r10" "$r20" "$TMP/size.txt" <<'PY' || fail "the saved size keys do not follow the drag"
import sys
r10, r20 = int(sys.argv[1]), int(sys.argv[2])
ppu = (r10 - r20) / 0.04
keys = {int(f): (float(u), float(v)) for f, u, v in (l.split() for l in open(sys.argv[3]))}
for f, old in ((10, 0.02), (20, 0.06)):
    want = old + 40 / ppu
    for got in keys[f]:
        if abs(got - want) > 1.5 / ppu:
            sys.exit(f"frame {f}: {got}, wanted {want} within {1.5 / ppu}")
PY
echo "ok: a real drag moves the selected keys 40 pixels and the saved values with them"

# ---- the toolbox: in graph mode the tool bar holds eight buttons of 32
# pixels (Select, Value, Time, Add, Delete, Deglitch, Isolate, Zoom) centred
# between the view bar (five from x = 2) and the display bar (two ending at
# W - 4), on rows 2-34 from the bottom; the current tool's cell shows the lit
# frame (icon 1 of the 32-pixel sheet, whose rim is 0x80B0F0 in
# scripts/make-icons.py), the others none (the background, colour 192), read
# on the rim's row at the middle of the cell's top. A real click on a button
# takes its tool.
LIT=80B0F0 UNLIT=$("$TMP/zvgredkey" colour 192 9>&-)
tool_x() { echo $(((162 + W - 68 - 256) / 2 + 32 * $1 + 16)); }
ty=$((H - 33))  # the frame's rim, above the face
expect_pixel "$(tool_x 1)" "$ty" "$LIT" "toolbox: the Value tool lit at the start"
expect_pixel "$(tool_x 7)" "$ty" "$UNLIT" "toolbox: the Zoom tool not lit"
for b in 7 0 4; do
  xdotool mousemove $((X0 + $(tool_x "$b"))) $((Y0 + ty + 8)) click 1; zv_settle
  expect_pixel "$(tool_x "$b")" "$ty" "$LIT" "toolbox: button $b lit after its click"
  for o in 0 1 2 3 4 5 6 7; do
    [ "$o" = "$b" ] && continue
    expect_pixel "$(tool_x "$o")" "$ty" "$UNLIT" "toolbox: button $o not lit after the click on $b"
  done
done
shot
cp "$TMP/shot.png" "$ROOT/build/gredit-toolbox.png"
echo "ok: real clicks on the tool buttons take their tools"
# Icons of the other sheets where the layout puts them (scripts/make-icons.py's
# colours, opaque there): the time widget's slider knob (48-pixel icon 2,
# 0xF09020 at its centre, the widget's centre (260, 58) from the bottom), and
# the expanded "Scene" row's chevron (16-pixel icon 1, 0xD8D8D8 at its cell's
# (8, 7), the cell centred on column 20 of the first row).
expect_pixel 260 $((H - 58)) F09020 "the time widget's slider icon"
expect_pixel 20 8 D8D8D8 "the Scene row's expand chevron"
echo "ok: the time widget and the node list show their icons"

# ---- Set Key Value(s): with the Value tool a double click on a selected
# size key (frame 20, moved above) opens the dialog over the selected keys,
# which at once all take the first key's value (frame 10); OK keeps that as
# one step: the saved u sizes of frames 10 and 20 are then equal.
KV="Set Key Value(s)"
xdotool mousemove $((X0 + $(tool_x 1) + 12)) $((Y0 + ty)) click 1; zv_settle
xdotool mousemove $((X0 + x20)) $((Y0 + n20)) click --repeat 2 --delay 80 1
dlg wait "$KV" "$T" >/dev/null || fail "no \"$KV\" dialog after a double click on a selected key"
shot
cp "$TMP/shot.png" "$ROOT/build/gredit-keyvalues.png"
dlg press "$KV" 1
dlg gone "$KV" "$T" || fail "OK left \"$KV\" open"
save_sizes "$TMP/size2.txt" "the save after Set Key Value(s)"
python3 - "$TMP/size.txt" "$TMP/size2.txt" <<'PY' || fail "Set Key Value(s) did not give every selected key the first one's value"
import sys
old = {int(f): float(u) for f, u, v in (l.split() for l in open(sys.argv[1]))}
new = {int(f): float(u) for f, u, v in (l.split() for l in open(sys.argv[2]))}
if abs(new[10] - old[10]) > 1e-6 or abs(new[20] - old[10]) > 1e-6:
    sys.exit(f"u sizes {new[10]}, {new[20]}; wanted both {old[10]}")
PY
echo "ok: Set Key Value(s) sets the selected keys live and OK keeps it"

# ---- the canvas menu with real input: a right click without a drag opens
# it at its release; View controls (the last item) > Colorful background
# (second from the end) turns the frame-coloured background off, so canvas
# pixels off the curves turn to the plain background (0x303030).
bg_points() {  # count of the sample points in the plain background colour
  local n=0 x y
  shot
  for x in 40 120 200 280 360; do
    for y in 60 260; do
      [ "$(pixel $((CL + x)) $((CT + y)))" = 303030 ] && n=$((n + 1))
    done
  done
  echo "$n"
}
[ "$(bg_points)" = 0 ] || fail "menu: the canvas shows the plain background before the toggle"
xdotool mousemove $((X0 + CL + 150)) $((Y0 + CT + 150)) click 3; zv_settle
xdotool key Up Right Up Up Return; zv_settle
plain=0
for _ in 1 2 3; do
  plain=$(bg_points)
  [ "$plain" -ge 6 ] && break
done
[ "$plain" -ge 6 ] || fail "menu: Colorful background did not turn the background off ($plain of 10 points plain)"
shot
cp "$TMP/shot.png" "$ROOT/build/gredit-menu.png"
xdotool mousemove $((X0 + CL + 150)) $((Y0 + CT + 150)) click 3; zv_settle
xdotool key Up Right Up Up Return; zv_settle
echo "ok: the canvas menu opens on a right click and its items act"
pan tab 0

# ---- two floating graph editors
zv_command IDM_LAUNCH_GREDIT
zv_command IDM_LAUNCH_GREDIT
zv_wait_until "$T" "two floating graph editors" sh -c "[ \"\$('$PROBE' count Gredit 'Graph Editor' 9>&-)\" = 2 ]"
R=$(zv_wait_for "a floating graph editor" probe child Gredit "Graph Editor" -)
read -r X0 Y0 W H <<<"$R"
echo "floating ${W}x$H at $X0,$Y0"
check_view "a floating editor"
shot
cp "$TMP/shot.png" "$ROOT/build/gredit-floating.png"
echo "ok: a floating editor paints its background and the terminator"

# ---- a resize keeps the zoom relative to the canvas: the band follows
probe resize Gredit "Graph Editor" $((W + 208)) $((H + 87)) || fail "cannot resize the floating editor"
zv_wait_until "$T" "the resized editor" sh -c "'$PROBE' child Gredit 'Graph Editor' - 9>&- | awk '{exit !(\$3 != $W)}'"
R=$(probe child Gredit "Graph Editor" -)
read -r X0 Y0 W H <<<"$R"
echo "resized to ${W}x$H"
read -r CL CT CR CB <<<"$(canvas "$W" "$H")"
b=$(band_left "$W")
expect_band $((b + 1)) $((b + 18)) $(((CT + CB) / 2)) "after the resize: the terminator"
shot
! is_terminator $((b - 2)) $(((CT + CB) / 2)) || fail "after the resize: the last frame is drawn as terminator"
shot
cp "$TMP/shot.png" "$ROOT/build/gredit-resized.png"
echo "ok: the resized editor keeps its zoom relative to the canvas"
zv_gui_close_program

# ---- the context refused: one box, the window lives on with its background.
# A user folder of its own: the first one's preferences would reopen the
# floating editors at the start.
export ZENTROVUE_USER_FOLDER=$TMP/user2
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1Misc=0 9>&- || fail "cannot set the preferences"
unset ZV_LANGUAGE_ANSWERED
export ZENTROVUE_TEST_GL_FAIL=wglCreateContext
zv_program_open -dismiss "short*" "$TMP/fresh/short.zvj"
zv_command IDM_LAUNCH_GREDIT &
OPENER=$!
BOX=$(probe dismiss "Zentrovue OpenGL Issue" "$T") || fail "context refused: no OpenGL box"
wait "$OPENER" || true
zv_expect "context refused: the box's text" "$BOX" "wglCreateContext failed"
R=$(zv_wait_for "the floating editor without a context" probe child Gredit "Graph Editor" -)
read -r X0 Y0 W H <<<"$R"
expect_pixel 100 $((H / 2)) 303030 "context refused: the background"
xdotool mousemove $((X0 + W / 2)) $((Y0 + H / 2)); zv_settle
xdotool keydown shift; xdotool click 5; xdotool keyup shift; zv_settle
expect_pixel $((W / 2)) $((H / 2)) 303030 "context refused: the background after a wheel turn"
[ "$(probe count "Zentrovue OpenGL Issue" "*")" = 0 ] || fail "context refused: a second box"
zv_gui_close_program
unset ZENTROVUE_TEST_GL_FAIL
echo "gredit: all checks passed"
