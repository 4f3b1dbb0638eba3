#!/usr/bin/env bash
# The tracker panel, its tracker view and the clean-up and coalescing dialogs in
# the program under its own Xvfb and Wine prefix, on a generated scene: File >
# New on a 10-frame 640 x 360 noise PNG sequence, two trackers added by a native
# helper (tests/app/zvtrkpanel.cpp), the scene opened again.
#   The panel opens with its tracker view; the view shows the image under a
#   crosshair in colour 68. A right click in the view removes the key at the
#   frame and a second one sets it again; a drag moves the key opposite the
#   mouse by the view's scale, and one undo puts it back. The ">" steps track
#   while the panel is open (the first one asks whether undo may branch). A size-spinner drag
#   (WM_SPINNER_NOTIFY 1, 2, 4) on a frame without a key keys the position and
#   the size, and one undo removes both. A right click on Type swaps match and
#   symmetric. A wheel turn backwards moves the frame. Each edit's undo step
#   is read from Edit > Undo ("Move Tracker", "Track Forwards 1 Frame", "Set Tracker Size", "Set Key",
#   "Remove Key", "Tracker Type", "Tracker Done"). The enabled controls: all
#   with one tracker selected; with it locked (Done) all but gain, brightness,
#   weight, New+, ZWT, the colour, Done, Create and Delete are disabled; with
#   nothing selected the spinners, state buttons, Now, Fin., New+, ZWT, the
#   colour, Offset, By Hand and Cliff are disabled, the spinners and state
#   buttons mixed. With both trackers selected, their positions show mixed, their
#   common size and search region not. The clean-up dialog shows
#   the counts in its labels and its close box leaves the scene as it was; the
#   coalescing dialogs open (the modal one refuses an unsolved object).
# A key bound in the panel's keyboard context clicks its button (Cliff).
# Screenshots of the panel and the dialogs are kept in build/trkpanel-*.png.
# Leaves no process behind.
#   tests/app/trkpanel.sh     (ZV_TRKPANEL_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-trkpanel
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need trkpanel "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin trkpanel "$PREFIX" "${ZV_TRKPANEL_DISPLAYS:-:291 :292 :293 :294}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt ZENTROVUE_TEST_DOORS=1
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/trkpanel-failed.png"
  zv_fail "$* (screen kept in build/trkpanel-failed.png)"
}

zv_engine_tool zvprefs
zv_engine_tool zvtrkpanel
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 9>&- || zv_fail "cannot turn auto-save off"
for ((f = 1; f <= FRAMES; f++)); do
  convert -seed 5 -size ${W}x$H xc:gray50 +noise Random -colorspace gray -depth 8 \
    "PNG24:$TMP/plates/noise.$(printf %04d $f).png" 9>&- || zv_fail "cannot make frame $f"
done

zv_program_open "*"
zv_new_scene_on "$TMP/plates/noise.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvtrkpanel" add "$TMP/base.zvj" "$TMP/trk.zvj" 9>&- || zv_fail "cannot add the trackers"

# A key bound in the tracker panel's own keyboard context (F9: Track/Cliff),
# pressed below while the panel is current.
[ -f "$ZENTROVUE_USER_FOLDER/keybd14.ini" ] || zv_fail "no keybd14.ini written by the first start"
echo "   0 F9 Track/Cliff" >>"$ZENTROVUE_USER_FOLDER/keybd14.ini"
zv_program_open "trk*" "$TMP/trk.zvj"
# The Trackers room (tab 3) shows the tracker panel.
"$PANELS" tab 3 9>&- || zv_fail "cannot select the Trackers room"
zv_poll "$ZV_GUI_TIMEOUT" zv_quiet probe child Zentrovue "*" TrackerView || shot_failed "no tracker view"
zv_settle
read -r VX VY VW VH < <(probe child Zentrovue "*" TrackerView) || zv_fail "no tracker view"
[ "$VW" -eq "$VH" ] || zv_fail "the tracker view is ${VW}x$VH, not square"
echo "ok: the tracker view is a ${VW}x$VH square"
read -r DX DY DW DH < <(probe child Zentrovue "*" "^TrackerView") || zv_fail "no panel dialog"
# The narrow template: the view spans about 64 of the panel's 108 units, the controls are there.
python3 -c "import sys; sys.exit(abs($VW / $DW - 64 / 108) >= 0.05)" ||
  zv_fail "the tracker view is $VW pixels on a $DW-pixel panel, not the narrow template's 64 of 108 units"
for c in Butt#1055 Butt#1052 Butt#1221 Butt#1418 Spinner#1038 Spinner#1045 Spinner#1349 Swatch#1605 REdit#1067; do
  probe child Zentrovue "*" "$c" >/dev/null || zv_fail "the panel has no $c"
done
echo "ok: the narrow panel: a ${VW}-pixel view on the $DW-pixel panel, with its controls"

# The saved scene's facts about tracker T.
DUMP=
save_dump() {
  zv_command IDM_FILE_SAVE
  zv_settle
  DUMP=$("$TMP/zvtrkpanel" dump "$TMP/trk.zvj" 9>&-) || zv_fail "cannot read the saved scene"
}
has() { grep -qx -- "$1" <<<"$DUMP"; }
expect_has() {  # WHAT LINE
  has "$2" || zv_fail "$1: no \"$2\" in: $(tr '\n' ';' <<<"$DUMP")"
  echo "ok: $1"
}
expect_not() {  # WHAT PATTERN
  ! grep -q -- "$2" <<<"$DUMP" || zv_fail "$1: \"$2\" in: $(tr '\n' ';' <<<"$DUMP")"
  echo "ok: $1"
}

# The top step of the undo list, as Edit > Undo names it.
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() { zv_wait_output "the undo step \"$1\"" "$1" newest_undo; }
# The panel's controls as the panel shows them: "id:E" (1 enabled, 0 not), with
# "m" added when the control shows the mixed state.
STATE=$ZENTROVUE_USER_FOLDER/trkpanelstate.txt
ALL="1030 1034 1038 1042 1045 1047 1048 1051 1059 1061 1349 2054 2056 1049 1050 1054 1221 2148 1070 1223 2058 \
1418 1420 2299 2057 2264 2192 1605 1052 1062"
panel_states() {  # IDS
  local st id
  rm -f "$STATE"
  [ "$(probe ask Zentrovue "*" "^TrackerView" ZvTrkPanelState 0)" = 1 ] && st=$(cat "$STATE") || return 1
  for id in $1; do awk -v id="$id" '$1 == id { printf "%s:%s%s ", id, $3, $4 == 1 ? "m" : "" }' <<<"$st"; done
}
panel_enables() { panel_states "$ALL" | sed 's/m / /g'; }
want_enables() {  # OFF: every control of ALL enabled but these
  local id
  for id in $ALL; do
    if [[ " $1 " == *" $id "* ]]; then printf '%s:0 ' "$id"; else printf '%s:1 ' "$id"; fi
  done
}
expect_enables() {  # WHAT OFF
  zv_wait_output "$1: the controls enabled but ${2:-none}" "$(want_enables "$2")" panel_enables
}

# ---- one unlocked tracker selected: every control enabled
expect_enables "one tracker selected" ""

# ---- the view: image under a crosshair in colour 68
C68=$("$TMP/zvtrkpanel" colour 68 9>&-)
screen() { import -window root "$TMP/shot.png" 9>&- && convert "$TMP/shot.png" -depth 8 "$TMP/shot.ppm" 9>&-; }
pixel() {  # X Y (screen)
  python3 - "$TMP/shot.ppm" "$1" "$2" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[start:pos])
w = int(parts[1]); pix = data[pos + 1:]
o = (int(sys.argv[3]) * w + int(sys.argv[2])) * 3
print(pix[o:o + 3].hex().upper())
EOF
}
CX=$((VX + VW / 2)) CY=$((VY + VH / 2))
crosshair() {
  screen
  [ "$(pixel $((CX + 12)) "$CY")" = "$C68" ] && [ "$(pixel "$CX" $((CY - 12)))" = "$C68" ] &&
    [ "$(pixel $((VX + 2)) "$CY")" = "$C68" ]
}
zv_wait_until "$ZV_GUI_TIMEOUT" "the crosshair in colour 68 (#$C68)" crosshair || shot_failed "no crosshair"
echo "ok: the crosshair's arms are #$C68"
# Off the crosshair the view shows grey levels of the noise, not one colour.
distinct=$(for d in 3 5 7 9 11; do pixel $((CX - d - 8)) $((CY - d - 8)); done | sort -u | wc -l)
[ "$distinct" -ge 3 ] || shot_failed "the view shows no image ($distinct colours)"
echo "ok: the view shows the image ($distinct distinct pixels on a diagonal)"
convert "$TMP/shot.png" -crop "${DW}x$DH+$DX+$DY" "$ROOT/build/trkpanel-panel.png" 9>&-
# Pixel for pixel off the crosshair: the frame's rectangle around the tracker
# (gain 1, brightness 0: each byte is the high byte of the 16-bit value, the
# 8-bit grey itself), stretched by the view geometry: the client's half width
# stands for the tracker's half size 0.05.
read -r X0 Y0 X1 Y1 LEFT TOP RIGHT BOTTOM < <(python3 -c "
W, H, s, n = $W, $H, 0.05, $VW
x0 = max(0, round((1 - s) * 0.5 * W - 0.5)); x1 = min(round((1 + s) * 0.5 * W - 0.5), W - 1)
y0 = max(0, round((1 - s) * 0.5 * H - 0.5)); y1 = min(round((1 + s) * 0.5 * H - 0.5), H - 1)
X = lambda u: n * 0.5 * u / s + n * 0.5
print(x0, y0, x1, y1, round(X(x0 * 2 / W - 1)), round(X(y0 * 2 / H - 1)), round(X((x1 + 1) * 2 / W - 1)),
      round(X((y1 + 1) * 2 / H - 1)))")
convert "$TMP/plates/noise.0001.png" -crop "$((X1 - X0 + 1))x$((Y1 - Y0 + 1))+$X0+$Y0" -depth 8 "gray:$TMP/src.raw" 9>&- ||
  zv_fail "cannot read the frame's rectangle"
read -r EXACT TOTAL < <(python3 - "$TMP/shot.ppm" "$TMP/src.raw" $VX $VY $VW $VH $X0 $Y0 $X1 $Y1 $LEFT $TOP $RIGHT $BOTTOM <<'EOF2'
import sys
data = open(sys.argv[1], "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[start:pos])
w = int(parts[1]); pix = data[pos + 1:]
src = open(sys.argv[2], "rb").read()
vx, vy, vw, vh, x0, y0, x1, y1, l, t, r, b = map(int, sys.argv[3:])
sw, sh = x1 - x0 + 1, y1 - y0 + 1
cx, cy = vw // 2, vh // 2
exact = total = 0
for y in range(max(0, t), min(vh, b)):
    for x in range(max(0, l), min(vw, r)):
        if abs(x - cx) <= 1 or abs(y - cy) <= 1: continue
        # the source pixel under the client pixel's centre
        sx = int((x - l + 0.5) * sw / (r - l)); sy = int((y - t + 0.5) * sh / (b - t))
        o = ((vy + y) * w + vx + x) * 3
        total += 1
        if tuple(pix[o:o + 3]) == (src[sy * sw + sx],) * 3: exact += 1
print(exact, total)
EOF2
)
echo "the view against the frame: $EXACT of $TOTAL pixels off the crosshair equal"
[ "$TOTAL" -gt 1000 ] && [ "$EXACT" -eq "$TOTAL" ] ||
  shot_failed "the view differs from the frame's rectangle: $EXACT of $TOTAL pixels equal"
echo "ok: the view is the frame's rectangle mapped by gain and brightness, pixel for pixel off the crosshair"

# ---- a drag moves the key opposite the mouse, by size / half the client width per pixel
xdotool mousemove "$CX" "$CY"
xdotool mousedown 1
for s in 5 10 15 20; do xdotool mousemove $((CX + s)) "$CY"; done
zv_settle
xdotool mouseup 1
zv_settle
expect_undo "Move Tracker"
save_dump
want=$(python3 -c "print('%.6f' % (-20 * 0.05 / ($VW / 2)))")
expect_has "the drag keyed frame 0 at u = $want" "key 0 $want 0.000000"
zv_command IDM_EDIT_UNDO
save_dump
expect_has "one undo put the key back" "key 0 0.000000 0.000000"

# ---- the one-frame steps track while the panel is open (forward play); then
# a size-spinner drag on frame 3, which has no key: position and size keyed,
# one undo removes both
# The first change after an undo asks once whether undo may branch: the first
# step's tracking, whose group stays open while the question is up.
zv_command CMD_FORWARD1
probe answer Zentrovue 6 "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "no question about branching undo"
zv_settle
for _ in 2 3; do zv_command CMD_FORWARD1; done
expect_undo "Track Forwards 1 Frame"
save_dump
expect_has "the frame is 3" "frame 3"
expect_not "no key at frame 3 yet" "^key 3 "
# A real drag of the size spinner: it reports 1 (start), 2 (changes) and 4 (end).
read -r SX SY SW SH < <(probe child Zentrovue "*" "Spinner#1038") || zv_fail "no size spinner"
xdotool mousemove $((SX + SW / 2)) $((SY + SH / 2))
zv_settle
xdotool mousedown 1
for s in 4 8 12 16 20 24; do xdotool mousemove $((SX + SW / 2 + s)) $((SY + SH / 2)); done
zv_settle
xdotool mouseup 1
zv_settle
expect_undo "Set Tracker Size"
save_dump
grep -q "^key 3 " <<<"$DUMP" || zv_fail "the size drag set no position key at frame 3: $(tr '\n' ';' <<<"$DUMP")"
echo "ok: the size drag keyed the position at frame 3"
grep -q "^sizekey 3 " <<<"$DUMP" && ! has "sizekey 3 0.037500" ||
  zv_fail "the size drag keyed no new size at frame 3: $(tr '\n' ';' <<<"$DUMP")"
echo "ok: and a new size at frame 3 ($(grep "^sizekey 3 " <<<"$DUMP"))"
zv_command IDM_EDIT_UNDO
save_dump
expect_not "one undo removed the position key" "^key 3 "
expect_not "and the size key" "^sizekey 3 "

# ---- right clicks at frame 3: a tracked frame gets a key, a keyed one loses it
xdotool mousemove "$CX" "$CY"
zv_settle
xdotool click 3
zv_settle
expect_undo "Set Key"
save_dump
grep -q "^key 3 " <<<"$DUMP" || zv_fail "a right click set no key at frame 3: $(tr '\n' ';' <<<"$DUMP")"
echo "ok: a right click keyed the tracked frame 3"
xdotool click 3
zv_settle
expect_undo "Remove Key"
save_dump
expect_not "a second right click removed it" "^key 3 "

# ---- Type: a right click swaps match and symmetric
probe post Zentrovue "*" "^TrackerView" 273 $((1221 | (1 << 16))) 0 || zv_fail "cannot post to the panel"
zv_settle
expect_undo "Tracker Type"
save_dump
expect_has "a right click on Type made the tracker symmetric" "type 3"

# ---- the wheel: backwards against the play direction moves the frame
probe wheel Zentrovue "*" "$CX" "$CY" -120 0 || zv_fail "cannot turn the wheel"
zv_settle
save_dump
expect_has "a wheel step back went to frame 2" "frame 2"

# ---- the clean-up dialog on the unsolved scene
probe command Zentrovue "*" "$(zv_cmd IDM_TRACK_CLEANUP)" &
CMDPID=$!
CLEAN="Clean up trackers (UNSOLVED, parameter setting only)"
dlg wait "$CLEAN" "$ZV_GUI_TIMEOUT" || shot_failed "no clean-up dialog titled \"$CLEAN\""
zv_expect "the scope label counts the trackers" "$(dlg text "$CLEAN" 1831)" "All trackers (2)"
zv_expect "the selected label" "$(dlg text "$CLEAN" 1832)" "Selected (1)"
zv_expect "the unsolved label" "$(dlg text "$CLEAN" 1850)" "Unsolved(0)/Behind(0)"
screen
dlg rect "$CLEAN" | awk '{printf "%dx%d+%d+%d\n", $3 - $1, $4 - $2, $1, $2}' >"$TMP/crop.txt" &&
  convert "$TMP/shot.png" -crop "$(cat "$TMP/crop.txt")" "$ROOT/build/trkpanel-cleanup.png" 9>&- || true
probe close "#32770" "$CLEAN" || zv_fail "cannot close the clean-up dialog"
dlg gone "$CLEAN" "$ZV_GUI_TIMEOUT" || zv_fail "the close box left the clean-up dialog open"
wait "$CMDPID" || true
save_dump
expect_has "the close box left the selection" "sel T"
expect_has "and both trackers" "trackers 2"

# ---- "Coalesce Closest in 3-D": modeless, opened and closed by its command
zv_command IDM_LAUNCH_COACLOSE
CLOSE="Coalesce Closest in 3-D (Mainly 360VR)"
dlg wait "$CLOSE" "$ZV_GUI_TIMEOUT" || shot_failed "no dialog titled \"$CLOSE\""
zv_expect "the result line" "$(dlg text "$CLOSE" 2342)" "(no results yet)"
screen
dlg rect "$CLOSE" | awk '{printf "%dx%d+%d+%d\n", $3 - $1, $4 - $2, $1, $2}' >"$TMP/crop.txt" &&
  convert "$TMP/shot.png" -crop "$(cat "$TMP/crop.txt")" "$ROOT/build/trkpanel-coaclose.png" 9>&- || true
dlg notify "$CLOSE" 6 0
zv_wait_output "Coalesce on an unsolved object merges nothing" "Merged away 0 trackers" \
  sh -c "\"$DLG\" text \"$CLOSE\" 2342 | sed 's/ (.*//'"
zv_command IDM_LAUNCH_COACLOSE
dlg gone "$CLOSE" "$ZV_GUI_TIMEOUT" || zv_fail "the command left the dialog open"
echo "ok: the command closes the open dialog"

# ---- "Coalesce Nearby Trackers": refused for an unsolved object
probe command Zentrovue "*" "$(zv_cmd IDM_TRACK_COALESCE)" &
CMDPID=$!
text=$(probe answer "Zentrovue: Coalesce nearby trackers" 1 "$ZV_GUI_TIMEOUT") || zv_fail "no refusal box"
wait "$CMDPID" || true
zv_expect "the refusal" "$text" "Current camera/object must already be solved, stopping."

# ---- Done: the locked tracker's panel is read-only but for gain, brightness and weight
click_ctl() {  # CLASS#ID
  local x y w h
  read -r x y w h < <(probe child Zentrovue "*" "$1") || zv_fail "no $1"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle
  xdotool click 1
  zv_settle
}
click_ctl "Butt#1054"
expect_undo "Tracker Done"
LOCKED="1030 1034 1038 1042 1045 1047 1059 1061 2054 2056 1049 1050 1221 2148 1070 1223 1420 2299 2057 2264 2192"
expect_enables "all selected trackers locked" "$LOCKED"
zv_expect "locked: Now is unchecked" "$(panel_states 1070)" "1070:0 "
zv_command IDM_EDIT_UNDO
expect_enables "one undo of Done" ""

# ---- nothing selected: a click on the camera view away from the trackers
read -r PX PY PW PH < <(probe child Zentrovue "*" CamVu) || zv_fail "no camera view"
xdotool mousemove $((PX + PW / 4)) $((PY + PH / 4))
zv_settle
xdotool click 1
zv_settle
echo "the click's undo step: $(newest_undo)"
save_dump
expect_not "the click cleared the selection" "^sel "
SPIN="1030 1034 1038 1042 1045 1047 1048 1051 1059 1061 1349 2054 2056"
STATES="1049 1050 1054 1221 2148"
# Offset, By Hand and Cliff show the selection's state like the state buttons:
# with no selection they are disabled too; Exact and E stay enabled (not locked).
expect_enables "nothing selected" "$SPIN $STATES 1070 1223 2058 1418 1605 2057 2264 2192"
want_mixed=$(for id in $SPIN $STATES; do printf '%s:0m ' "$id"; done)
zv_wait_output "nothing selected: every spinner and state button mixed" "$want_mixed" panel_states "$SPIN $STATES"

# ---- both trackers selected: T at (0, 0) and U at (0.5, 0.5), of one size
# A lasso drawn around both in the camera view.
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "*" CamVu) || zv_fail "no camera view geometry"
at() { python3 -c "print(round($PX + (1 + $1) * 0.5 * $IW * $SX + $PANX), round($PY + (1 + $2) * 0.5 * $IH * $SY + $PANY))"; }
# (Clear of the view's toolbar strips along its top.)
read -r LX LY < <(at -0.5 -0.5)
xdotool mousemove "$LX" "$LY"
zv_settle
xdotool mousedown 1
for corner in "0.1 -0.5" "0.8 -0.5" "0.8 0.1" "0.8 0.8" "0.1 0.8" "-0.5 0.8" "-0.5 0.1" "-0.5 -0.45"; do
  read -r LX LY < <(at $corner)
  xdotool mousemove "$LX" "$LY"
  zv_settle
done
zv_settle
xdotool mouseup 1
zv_settle
expect_undo "Lasso Selection"
save_dump
expect_has "the lasso selected T" "sel T"
expect_has "and U" "sel U"
expect_enables "two unlocked trackers selected" ""
zv_wait_output "two trackers: the positions mixed, the common size and search shown" "1030:1m 1034:1m 1038:1 1045:1 1047:1 " \
  panel_states "1030 1034 1038 1045 1047"

# The panel key clicks the current panel's button: Cliff turns on.
expect_has "Cliff off before the key" "cliff 0"
# (Posted to the main window as the keyboard map sees it; the key reaches the
# panel's button, not a main-window command, so the probe's wait is cut short.)
probe key Zentrovue "*" 0x78 -1 0.1 >/dev/null 2>&1 || true
cliff_on() { save_dump && has "cliff 1"; }
zv_wait_until "$ZV_GUI_TIMEOUT" "F9 (bound to Track/Cliff in the panel's context) to turn Cliff on" cliff_on
echo "ok: the panel's key clicked its Cliff button"

zv_gui_close_program
echo "trkpanel: all checks passed"
