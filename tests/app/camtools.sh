#!/usr/bin/env bash
# The camera view's movable toolbars in the program under its own Xvfb and
# Wine prefix, with a description of two bars in the user folder, driven with
# the real mouse (xdotool):
#   The bars are drawn at their places (handle, button and background colours
#   at known pixels); dragging a bar by its handle moves it; a double click on
#   the handle turns it vertical; the close box hides it and the toolbar
#   list's command shows it again. A button pressed, left and released sends
#   nothing; left and entered again before the release it sends its command
#   once (a toggle of the Display bar). Escape during a drag puts the bar
#   back. "Save as defaults" writes the bars to the user folder's file,
#   "Restore to defaults" reads them back from it (a later drag undone),
#   "Restore to factory" asks first (Cancel keeps the file), then deletes the
#   file and shows the factory bars; a damaged file leaves a working view
#   without bars.
# Leaves no process behind.
#   tests/app/camtools.sh     (ZV_CAMTOOLS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-camtools
START_TIMEOUT=${ZV_GUI_TIMEOUT:-60}

for f in "$PROGRAM" "$PROBE" "$PANELS"; do
  [ -x "$f" ] || { echo "camtools: $f is missing (run scripts/build.sh)" >&2; exit 1; }
done
for c in xdotool convert import python3; do
  command -v "$c" >/dev/null || { echo "camtools: $c is missing" >&2; exit 1; }
done

source "$ROOT/tests/support/guitest.sh"
zv_gui_begin camtools "$PREFIX" "${ZV_CAMTOOLS_DISPLAYS:-:271 :272 :273 :274}"
export ZENTROVUE_USER_FOLDER=$TMP/user
ANY="*"

fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/camtools-failed.png"
  echo "camtools: $* (screen kept in build/camtools-failed.png)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }

mkdir -p "$ZENTROVUE_USER_FOLDER"
# The user's own description: read before the factory file beside the program.
# Every bar in the top left quarter of the nominal size: none follows the
# right or bottom edge while the pane grows to its size.
cat >"$ZENTROVUE_USER_FOLDER/camtool14.xml" <<'EOF'
<CameraViewToolbars nominal="800,600">
  <Toolbar name="View" stacked="0" text="1" visible="1" location="20,20">
    <Text name="Fill" id="IDM_VIEW_FILLWIN" tip="Fill"/>
    <Text name="Gamma" id="IDM_CAM_GAMMA" tip="Gamma"/>
  </Toolbar>
  <Toolbar name="Display" stacked="1" text="1" visible="1" location="20,100">
    <Text name="Trails" id="IDM_VIEW_TRAILS" tip="Trails"/>
  </Toolbar>
  <Toolbar name="Extra" stacked="0" text="1" visible="1" location="20,45">
    <Text name="Fill" id="IDM_VIEW_FILLWIN" tip="Fill"/>
    <Text name="Disp" id="51301" tip="Display"/>
  </Toolbar>
</CameraViewToolbars>
EOF

# Colours of the GDI drawing (RRGGBB): handle, even button.
HANDLE=646464
EVEN=9A9A80

# The colour at client point (X, Y) of the camera pane as RRGGBB.
pixel() {  # X Y
  import -window root -crop "1x1+$((PX + $1))+$((PY + $2))" -depth 8 "$TMP/px.ppm" 9>&- 2>/dev/null &&
    python3 -c "import sys; d=open(sys.argv[1],'rb').read(); print(d[-3:].hex().upper())" "$TMP/px.ppm"
}
is_colour() {  # X Y RRGGBB
  [ "$(pixel "$1" "$2")" = "$3" ]
}
expect_colour() {  # WHAT X Y RRGGBB
  zv_wait_until "$ZV_GUI_TIMEOUT" "$1 ($(pixel "$2" "$3") at $2,$3, want $4)" is_colour "$2" "$3" "$4"
  echo "ok: $1"
}
# The pointer off the bars (a hovered handle is drawn lighter).
away() {
  zv_settle
  xdotool mousemove $((PX + PW - 20)) $((PY + PH - 20))
  zv_settle
}

"$PROGRAM" 9>&- >"$TMP/program.log" 2>&1 &
PROGRAM_PID=$!
probe language - - 1 "$START_TIMEOUT" >/dev/null || fail "no language dialog at the first start"
probe find Zentrovue "$ANY" "$START_TIMEOUT" >/dev/null || fail "no main window"
zv_settle
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" CamVu) || fail "no camera pane in the layout"
[ "$PW" -gt 300 ] && [ "$PH" -gt 200 ] || fail "camera pane of ${PW}x$PH"

# The view's background: where no bar is.
BG41=$(pixel $((PW - 10)) $((PH - 10)))
echo "the background is #$BG41"

# ---- drawn where the description puts them (both in the left half: they keep their place)
expect_colour "the View bar's handle at (20, 20)" 23 23 "$HANDLE"
expect_colour "background left of it" 15 23 "$BG41"
# The first button starts where the handle ends: the first even-button column on row 23.
first_button() {
  import -window root -crop "300x1+$((PX + 20))+$((PY + 23))" -depth 8 "$TMP/row.ppm" 9>&- 2>/dev/null &&
    python3 -c "
import sys
d = open(sys.argv[1], 'rb').read()[-900:]
row = [d[i:i + 3].hex().upper() for i in range(0, 900, 3)]
print(next((i for i, c in enumerate(row) if c == sys.argv[2]), -1))" "$TMP/row.ppm" "$EVEN"
}
B0=$(first_button)
[ "$B0" -gt 10 ] || fail "no button right of the View bar's handle (column $B0)"
echo "ok: the first button starts $B0 pixels right of the bar"
expect_colour "the Display bar's handle at (20, 100)" 23 103 "$HANDLE"

# ---- a drag by the handle moves the bar
xdotool mousemove $((PX + 25)) $((PY + 25))
zv_settle
xdotool mousedown 1
xdotool mousemove $((PX + 75)) $((PY + 45))
xdotool mousemove $((PX + 125)) $((PY + 65))
xdotool mouseup 1
away
expect_colour "the View bar's handle after the drag" $((23 + 100)) $((23 + 40)) "$HANDLE"
expect_colour "background where it was" 23 23 "$BG41"

# ---- a double click on the handle turns it vertical: the first button under the handle
xdotool mousemove $((PX + 125)) $((PY + 65))
zv_settle
xdotool click --repeat 2 --delay 80 1
away
expect_colour "a button under the turned bar's handle" $((23 + 100)) $((23 + 40 + 30)) "$EVEN"

# ---- the close box hides the Display bar (the box is the right end of its handle row)
close_x=$(import -window root -crop "200x1+$((PX + 20))+$((PY + 103))" -depth 8 "$TMP/row.ppm" 9>&- 2>/dev/null &&
  python3 -c "
import sys
d = open(sys.argv[1], 'rb').read()[-600:]
row = [d[i:i + 3].hex().upper() for i in range(0, 600, 3)]
ends = [i for i, c in enumerate(row) if c == sys.argv[2]]
print(ends[-1] if ends else -1)" "$TMP/row.ppm" "$HANDLE")
[ "$close_x" -gt 10 ] || fail "no close box on the Display bar"
xdotool mousemove $((PX + 20 + close_x - 2)) $((PY + 103))
zv_settle
xdotool click 1
away
expect_colour "background where the closed Display bar was" 23 103 "$BG41"

# ---- the toolbar list's command (51300 + bar number) shows the Display bar again
post_command() { probe post Zentrovue "$ANY" CamVu 0x111 "$1" 0 || fail "cannot send command $1 to the camera view"; }
post_command 51301
expect_colour "the Display bar shown again by its toolbar command" 23 103 "$HANDLE"

# ---- press, move out, release: nothing; press, out, back in, release: once
# The Extra bar's second button (Disp) starts where its first (even) one ends,
# on the row under the bar's outline (no label there).
disp_column() {
  import -window root -crop "300x1+$((PX + 20))+$((PY + 46))" -depth 8 "$TMP/row.ppm" 9>&- 2>/dev/null &&
    python3 -c "
import sys
d = open(sys.argv[1], 'rb').read()[-900:]
row = [d[i:i + 3].hex().upper() for i in range(0, 900, 3)]
e0 = next((i for i, c in enumerate(row) if c == sys.argv[2]), -1)
print(next((i for i in range(e0, 300) if row[i] != sys.argv[2]), -1) if e0 >= 0 else -1)" "$TMP/row.ppm" "$EVEN"
}
D0=$(disp_column)
[ "$D0" -gt 20 ] || fail "no Disp button on the Extra bar (column $D0)"
DISPX=$((20 + D0 + 4))
DX=$((PX + DISPX)) DY=$((PY + 52))
not_white() { ! is_colour "$1" "$2" FFFFFF; }
xdotool mousemove $DX $DY
zv_settle
xdotool mousedown 1
zv_settle
expect_colour "the pressed Disp button drawn white" $DISPX 46 FFFFFF
xdotool mousemove $((PX + PW - 20)) $((PY + PH - 20))
zv_settle
zv_wait_until "$ZV_GUI_TIMEOUT" "the pressed mark hidden with the pointer outside" not_white $DISPX 46
echo "ok: the pressed mark hidden with the pointer outside"
xdotool mouseup 1
away
is_colour 23 103 "$HANDLE" || fail "a release outside the button sent its command"
echo "ok: a release outside the pressed button sends nothing"
xdotool mousemove $DX $DY
zv_settle
xdotool mousedown 1
xdotool mousemove $((PX + PW - 20)) $((PY + PH - 20))
zv_settle
xdotool mousemove $DX $DY
zv_settle
expect_colour "the pressed mark back with the pointer over the button" $DISPX 46 FFFFFF
xdotool mouseup 1
away
expect_colour "moving back in sends the toggle: the Display bar hidden" 23 103 "$BG41"
zv_settle
is_colour 23 103 "$BG41" || fail "the command was sent more than once (the Display bar shown again)"
echo "ok: the command was sent once"

# ---- Escape during a drag puts the bar back
xdotool mousemove $((PX + 23)) $((PY + 48))
zv_settle
xdotool mousedown 1
xdotool mousemove $((PX + 123)) $((PY + 48))
xdotool mousemove $((PX + 223)) $((PY + 48))
expect_colour "the Extra bar follows the drag (its handle drawn pressed)" 223 48 FAFAFA
xdotool key Escape
expect_colour "Escape puts the Extra bar back" 23 48 "$HANDLE"
xdotool mouseup 1
away
expect_colour "background where the cancelled drag had it" 223 48 "$BG41"

# ---- Save as defaults: the user folder's file holds the bars as they are now
OWN=$ZENTROVUE_USER_FOLDER/camtool14.xml
saved_as_now() {
  python3 - "$OWN" "$PW" "$PH" <<'PY'
import sys, xml.etree.ElementTree as ET
top = ET.parse(sys.argv[1]).getroot()
want = [("View", "1", "1", "120,60"), ("Display", "1", "0", "20,100"), ("Extra", "0", "1", "20,45")]
got = [(b.get("name"), b.get("stacked"), b.get("visible"), b.get("location")) for b in top]
ok = (top.tag == "CameraViewToolbars" and top.get("nominal") == sys.argv[2] + "," + sys.argv[3]
      and got == want and not any("size" in b.attrib for b in top)
      and [t.get("id") for t in top[0]] == ["IDM_VIEW_FILLWIN", "IDM_CAM_GAMMA"])
sys.exit(0 if ok else 1)
PY
}
post_command 40377
zv_wait_until "$ZV_GUI_TIMEOUT" "Save as defaults to write the bars as shown into $OWN" saved_as_now
echo "ok: Save as defaults wrote the bars' places, turns and visibility"

# ---- Restore to defaults reads them back: a drag after the save is undone
xdotool mousemove $((PX + 23)) $((PY + 48))
zv_settle
xdotool mousedown 1
xdotool mousemove $((PX + 123)) $((PY + 48))
xdotool mousemove $((PX + 223)) $((PY + 48))
xdotool mouseup 1
away
expect_colour "the Extra bar dragged after the save" 223 48 "$HANDLE"
post_command 40660
expect_colour "Restore to defaults puts the Extra bar at its saved place" 23 48 "$HANDLE"
expect_colour "background where the drag had left it" 223 48 "$BG41"
expect_colour "the View bar kept turned at its saved place (a button under its handle)" $((23 + 100)) $((23 + 40 + 30)) "$EVEN"

# ---- Restore to factory asks; Cancel keeps the file, OK deletes it and shows the factory bars
QUESTION="Delete your personal camera toolbar preferences, and use the factory camera toolbars instead (which you can then customize and save if you desire)?"
post_command 40658
ASKED=$(probe answer "Zentrovue Camera View" 2 "$ZV_GUI_TIMEOUT") || fail "no question before restoring the factory bars"
[ "$ASKED" = "$QUESTION" ] || fail "the question reads \"$ASKED\""
zv_settle
[ -s "$OWN" ] || fail "Cancel deleted the user's toolbar file"
is_colour 23 48 "$HANDLE" || fail "Cancel changed the bars"
echo "ok: Cancel keeps the user's file and bars"
post_command 40658
probe answer "Zentrovue Camera View" 1 "$ZV_GUI_TIMEOUT" >/dev/null || fail "no question the second time"
zv_wait_until "$ZV_GUI_TIMEOUT" "the user's toolbar file to be deleted" test ! -e "$OWN"
# The factory file's first bar: "Toolbars", stacked at (4, 4); its other bars hidden but View.
expect_colour "the factory Toolbars bar's handle at (4, 4)" 8 8 "$HANDLE"
expect_colour "its first button under the handle" 8 30 "$EVEN"
expect_colour "the user's Extra bar gone" $DISPX 50 "$BG41"
echo "ok: Restore to factory deleted the user's file and shows the factory bars"
import -window root "$TMP/factory.png" 9>&- && cp "$TMP/factory.png" "$ROOT/build/camtools-factory.png"

# ---- a damaged description leaves the view working, without bars
printf '<CameraViewToolbars nominal="400,300"><Toolbar name="View">' >"$OWN"
post_command 40660
expect_colour "no bar from a damaged description" 8 30 "$BG41"
probe repaint Zentrovue "$ANY" CamVu 3 >/dev/null || fail "the view without bars does not repaint"
expect_colour "the view without bars still paints its background" 8 30 "$BG41"
echo "ok: a damaged description leaves a working view without bars"

import -window root "$TMP/final.png" 9>&- && cp "$TMP/final.png" "$ROOT/build/camtools-final.png"
zv_gui_close_program
echo "camtools: all passed"
