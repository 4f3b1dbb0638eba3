#!/usr/bin/env bash
# The Lens panel and the advanced lens dialogs in the program under its own
# Xvfb and Wine prefix, with real input, on a new scene of a 10-frame 640 x 360
# noise sequence:
#   The panel opens from the Window menu in the panel colours (88 around the
#   controls) with its controls at their template places; the sensor button
#   shows the shot's plate size. The field of view typed as 60 shows 60 and
#   the focal length that 60 degrees gives on the plate, is one undo step
#   "Field of View" and is the scene's seed field of view; a mouse drag is one
#   more step (one undo takes it back to 60), a drag cancelled with Escape
#   leaves no step, and a panel closed in the middle of a drag leaves no open
#   group (the next edit is one step again). A typed focal length and a typed
#   distortion are one step each ("Focal Length", "Lens Distort").
#   Command 40615 opens "Advanced Lens Controls" (232); its READ OR CRY shows
#   the workflow warning; choosing models 10, 3 in the dialogs' model lists
#   replaces it by "Equidistant Fisheye Solver Controls" (262), then by
#   "Anamorphic-6th Solver Controls" (256), each where the last one was; the
#   pages of 256 show parameters 0-8, 9-17 and 18-22 with the distance and
#   shutter rows; undo and redo swap the dialogs back and forth; models 2, 5
#   and 4 give 255, 257 and 258; 40615 closes the open one, and with none
#   open a wheel step on the panel's own model list to "Classic" opens 232.
#   Screenshots of every dialog are kept in
#   build/lenspanel-*.png. Leaves no process behind.
#   tests/app/lenspanel.sh     (ZV_LENSPANEL_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-lenspanel
zv_gui_need lenspanel "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_on_exit() {
  import -window root "$TMP/screen.png" 9>&- 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/lenspanel-program.log" 2>/dev/null || true
  rm -rf "$ROOT/build/lenspanel-user"; cp -r "$TMP/user" "$ROOT/build/lenspanel-user" 2>/dev/null || true
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/lenspanel-last.png" 2>/dev/null || true
}
zv_gui_begin lenspanel "$PREFIX" "${ZV_LENSPANEL_DISPLAYS:-:311 :312 :313 :314}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvlenspanel" "$@" 9>&-; }
colour() { tool colour "$1"; }

zv_engine_tool zvprefs
zv_engine_tool zvlenspanel
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot turn auto-save off"
for ((f = 1; f <= FRAMES; f++)); do
  convert -seed 7 -size ${W}x$H xc:gray50 +noise Random -colorspace gray -depth 8 \
    "PNG24:$TMP/plates/noise.$(printf %04d $f).png" 9>&- || zv_fail "cannot make frame $f"
done
zv_program_open "*"
zv_new_scene_on "$TMP/plates/noise.0001.png" $FRAMES "$TMP/lens.zvj"

# ---- helpers
rect() { probe child "$1" "$2" "$3"; }
click_at() {  # x y [button]
  xdotool mousemove "$1" "$2"
  zv_settle
  xdotool click "${3:-1}"
  zv_settle
}
centre() {  # CHILD -> x y of a panel control's middle
  local x y w h
  read -r x y w h < <(rect Zentrovue "$ANY" "$1") || zv_fail "no control $1 in the panel"
  echo $((x + w / 2)) $((y + h / 2))
}
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() { zv_wait_output "the undo step \"$1\"" "$1" newest_undo; }
save() {
  local stamp
  zv_wait_tick "$TMP/lens.zvj"
  stamp=$(zv_stamp "$TMP/lens.zvj")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/lens.zvj" "$stamp" "the save of lens.zvj"
  tool dump "$TMP/lens.zvj" >"$TMP/values.txt" || zv_fail "cannot read the saved scene"
}
value() { awk -v k="$1" '$1 == k { print $2 }' "$TMP/values.txt"; }
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
pixel() { convert "$TMP/screen.ppm" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
crop() {  # X Y W H FILE
  convert "$TMP/screen.png" -crop "${3}x$4+$1+$2" "$5" 9>&- || true
}
spin_text() { probe text Zentrovue "$ANY" "Spinner#$1"; }
fov_is() { [ "$(spin_text 1130)" = "$1" ]; }
# A dialog's controls lie where its template puts them: every listed control's
# left and top, mapped from dialog units by the scale the first two give.
# Lines of the template: ID X Y.
at_template() {  # TITLE "ID X Y;ID X Y;..."
  dlg children "$1" >"$TMP/children.txt" || zv_fail "no dialog \"$1\""
  python3 - "$TMP/children.txt" "$2" <<'PY' || zv_fail "controls of \"$1\" are not at their template places"
import sys
rows = {}
for line in open(sys.argv[1]):
    p = line.split()
    if len(p) >= 7: rows.setdefault(int(p[0]), (int(p[2]), int(p[3]), int(p[6])))
want = [tuple(map(int, t.split())) for t in sys.argv[2].split(";") if t.strip()]
(a, ax, ay), (b, bx, by) = want[0], want[1]
sx = (rows[b][0] - rows[a][0]) / (bx - ax)
(c, cx, cy) = want[-1]
sy = (rows[c][1] - rows[a][1]) / (cy - ay)
bad = 0
for i, x, y in want:
    if i not in rows: print("missing", i); bad += 1; continue
    gx, gy, vis = rows[i]
    ex, ey = rows[a][0] + (x - ax) * sx, rows[a][1] + (y - ay) * sy
    if abs(gx - ex) > 2 or abs(gy - ey) > 2 or not vis:
        print("control", i, "at", gx, gy, "wanted", round(ex), round(ey), "visible", vis); bad += 1
print("%d controls at their template places (%.3f x %.3f pixels per unit)" % (len(want) - bad, sx, sy))
sys.exit(1 if bad else 0)
PY
}
dialog_shot() {  # TITLE FILE: screenshot; the dialog's background (below its model list) is colour 88
  local l t r b
  xdotool mousemove 5 1015
  zv_settle
  shot
  read -r l t r b < <(dlg rect "$1") || zv_fail "no rectangle of \"$1\""
  crop "$l" "$t" $((r - l)) $((b - t)) "$2"
  read -r x y w h < <(rect "#32770" "$1" "Boxer#2414") || zv_fail "no model list in \"$1\""
  zv_expect "\"$1\" background is colour 88" "$(pixel $((x + 2)) $((y + h + 2)))" "$(colour 88)"
}
same_place() {  # LEFT TOP TITLE
  local l t r b
  read -r l t r b < <(dlg rect "$3") || zv_fail "no rectangle of \"$3\""
  zv_expect "\"$3\" opens where the last one was" "$l $t" "$1 $2"
}

# ---- the panel
zv_command IDM_WINDOW_LENS
zv_wait_for "the Lens panel" zv_quiet rect Zentrovue "$ANY" "Spinner#1130"
zv_settle
shot
read -r px py pw ph < <(rect Zentrovue "$ANY" "Spinner#1130")
read -r ax ay aw ah < <(rect Zentrovue "$ANY" "Butt#1610")
crop $((px - 110)) $((py - 10)) 230 $((ay + ah - py + 20)) "$ROOT/build/lenspanel-108.png"
read -r kx ky kw kh < <(rect Zentrovue "$ANY" "Butt#1136")
zv_expect "the panel's background is colour 88" "$(pixel $((kx - 3)) $((ky + kh + 3)))" "$(colour 88)"
zv_wait_output "the model list shows Classic" "Classic" probe text Zentrovue "$ANY" "Boxer#2414"
save
PLATE=$(value platew) REFASP=$(value refasp)
SENSOR=$(python3 -c "import sys; w = float(sys.argv[1]); print('%.3f x %.3f mm' % (w, w / float(sys.argv[2])))" "$PLATE" "$REFASP")
zv_wait_output "the sensor button" "$SENSOR" probe text Zentrovue "$ANY" "Butt#2518"

# ---- the field of view typed as 60
read -r fx fy < <(centre "Spinner#1130")
click_at "$fx" "$fy"
xdotool type --delay 50 "60"
zv_settle
xdotool key Return
zv_settle
expect_undo "Field of View"
zv_wait_for "the field of view to show 60" fov_is "60.000"
FOCAL=$(python3 -c "import math, sys; print('%.3f' % (float(sys.argv[1]) / 2 / math.tan(math.radians(30))))" "$PLATE")
zv_expect "the focal length follows" "$(spin_text 1131)" "$FOCAL"
shot
crop $((px - 110)) $((py - 10)) 230 $((ay + ah - py + 20)) "$ROOT/build/lenspanel-108-fov60.png"
save
zv_expect "the scene's field of view" "$(value fov)" "60.000000"

# ---- a drag: one more step, one undo takes it back
drag() {  # DX [cancel|destroy]
  xdotool mousemove "$fx" "$fy"
  zv_settle
  xdotool mousedown 1
  for step in 1 2 3 4; do xdotool mousemove $((fx + $1 * step / 4)) "$fy"; zv_settle; done
  case "${2:-}" in
    cancel) xdotool key Escape; zv_settle ;;
    # Menu commands wait for the drag's group: the panel's carrier is closed at once.
    destroy) probe post Zentrovue "$ANY" "^^Spinner#1130" 0x0010 0 0 || zv_fail "cannot close the panel's carrier"
      zv_settle ;;
  esac
  xdotool mouseup 1
  zv_settle
}
drag 40
expect_undo "Field of View"
[ "$(spin_text 1130)" != "60.000" ] || zv_fail "the drag did not change the field of view"
echo "ok: the drag shows $(spin_text 1130)"
zv_command IDM_EDIT_UNDO
zv_wait_for "one undo to take the drag back" fov_is "60.000"
# The first change after an undo asks whether undone work is kept as a branch: No.
click_at "$fx" "$fy"
xdotool type --delay 50 "61"
xdotool key Return
box=$(dlg box Zentrovue "$ZV_GUI_TIMEOUT" no) || { shot; zv_fail "no undo-branching question"; }
case "$box" in "Enable branching undo capability?"*) ;; *) zv_fail "the box says \"$box\"" ;; esac
zv_settle
zv_wait_for "the field of view to show 61" fov_is "61.000"
zv_command IDM_EDIT_UNDO
zv_wait_for "the undo back to 60" fov_is "60.000"
drag 40 cancel
zv_wait_for "the cancelled drag to show 60 again" fov_is "60.000"
save
zv_expect "the cancelled drag left the scene" "$(value fov)" "60.000000"
drag 40 destroy
panel_gone() { ! rect Zentrovue "$ANY" "Spinner#1130" >/dev/null 2>&1; }
zv_wait_for "the panel to close in the drag" panel_gone
zv_command IDM_WINDOW_LENS
zv_wait_for "the Lens panel again" zv_quiet rect Zentrovue "$ANY" "Spinner#1130"
zv_settle
zv_wait_for "the closed drag to leave 60" fov_is "60.000"
read -r fx fy < <(centre "Spinner#1130")
click_at "$fx" "$fy"
xdotool type --delay 50 "50"
xdotool key Return
zv_settle
zv_wait_for "the field of view to show 50" fov_is "50.000"
expect_undo "Field of View"
zv_command IDM_EDIT_UNDO
zv_wait_for "one undo after the closed drag to show 60" fov_is "60.000"
save
zv_expect "the scene's field of view after the closed drag" "$(value fov)" "60.000000"
# Typed focal length and distortion: one step each, under their names.
typed() {  # SPINNER TEXT UNDO
  local x y
  read -r x y < <(centre "Spinner#$1")
  click_at "$x" "$y"
  xdotool type --delay 50 "$2"
  xdotool key Return
  zv_settle
  expect_undo "$3"
}
typed 1131 30 "Focal Length"
zv_expect "the field of view follows the focal length" "$(spin_text 1130)" \
  "$(python3 -c "import math, sys; print('%.3f' % math.degrees(2 * math.atan(float(sys.argv[1]) / 2 / 30)))" "$PLATE")"
typed 1134 0.01 "Lens Distort"
save
zv_expect "the scene's distortion" "$(value distort)" "0.010000"
panel_at_template() {
  local ids="1130:56:4 1131:56:19 1669:7:35 1672:7:68 1136:66:33 2518:5:82 1134:56:115 1128:7:131 2270:79:130 1895:5:146 2005:62:162 1081:7:189 1084:56:189 1611:85:205 1608:40:222 1609:7:240 1610:56:240"
  local line=""
  for t in $ids; do
    IFS=: read -r id x y <<<"$t"
    local cls=Spinner
    case $id in 1669|1672|1128) cls=Chekr ;; 1136|2518|2270|1895|1081|1084|1611|1609|1610) cls=Butt ;; esac
    read -r cx cy cw ch < <(rect Zentrovue "$ANY" "$cls#$id") || zv_fail "no control $cls#$id"
    line+="$id $x $y $cx $cy;"
  done
  python3 - "$line" <<'PY' || zv_fail "the panel's controls are not at their template places"
import sys
rows = [tuple(map(int, t.split())) for t in sys.argv[1].split(";") if t.strip()]
a, b = rows[0], rows[-1]
sx = (rows[6][3] - rows[5][3]) / (rows[6][1] - rows[5][1])
sy = (b[4] - a[4]) / (b[2] - a[2])
bad = 0
for i, x, y, gx, gy in rows:
    ex, ey = a[3] + (x - a[1]) * sx, a[4] + (y - a[2]) * sy
    if abs(gx - ex) > 2 or abs(gy - ey) > 2:
        print("control", i, "at", gx, gy, "wanted", round(ex), round(ey)); bad += 1
print("%d panel controls at their template places (%.3f x %.3f pixels per unit)" % (len(rows) - bad, sx, sy))
sys.exit(1 if bad else 0)
PY
}
panel_at_template

# ---- command 40615: the Classic dialog
ADV="Advanced Lens Controls"
zv_command IDM_LAUNCH_ADVLENS
dlg wait "$ADV" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "no \"$ADV\" dialog"; }
dlg idle "$ADV"
dialog_shot "$ADV" "$ROOT/build/lenspanel-232.png"
at_template "$ADV" "2414 7 7;2294 130 6;2271 7 39;2280 113 38;2274 7 84;2283 113 83;2284 154 83;2279 7 144;2288 113 143;2278 7 159;2289 143 158"
read -r AL AT AR AB < <(dlg rect "$ADV")
# READ OR CRY: the workflow warning.
read -r rx ry rw rh < <(rect "#32770" "$ADV" "Butt#2294")
xdotool mousemove $((rx + rw / 2)) $((ry + rh / 2))
zv_settle "#32770" "$ADV"
xdotool click 1 &
CLICKPID=$!
box=$(dlg box "ADVANCED DIDA DAVAZORO WARNING!" "$ZV_GUI_TIMEOUT" ok) || zv_fail "no workflow warning"
wait "$CLICKPID" || true
case "$box" in "This panel allows camera matches with more complex lens parameters."*) echo "ok: the workflow warning" ;;
  *) zv_fail "the warning says \"$box\"" ;; esac
# The dialog moves; the next one opens where this one is.
xdotool mousemove $((AL + 60)) $((AT + 8)) mousedown 1 mousemove $((AL + 100)) $((AT + 38)) mouseup 1
zv_settle "#32770" "$ADV"
read -r AL AT AR AB < <(dlg rect "$ADV")

# ---- models 10, then 3, from the dialogs' own lists
FISH="Equidistant Fisheye Solver Controls"
ANA="Anamorphic-6th Solver Controls"
dlg select "$ADV" 2414 "Fisheye, Equidistant" || zv_fail "no fisheye model in the list"
dlg gone "$ADV" "$ZV_GUI_TIMEOUT" || zv_fail "the model change left \"$ADV\" open"
dlg wait "$FISH" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "no \"$FISH\" dialog"; }
dlg idle "$FISH"
expect_undo "Change adv lens type"
same_place "$AL" "$AT" "$FISH"
dialog_shot "$FISH" "$ROOT/build/lenspanel-262.png"
zv_expect_text "the fisheye's row 4" "$FISH" 2419 "Scale"
zv_expect_text "the fisheye's shutter row" "$FISH" 2423 "Rolling shutter"
zv_wait_output "the panel's model list" "Fisheye, Equidistant" probe text Zentrovue "$ANY" "Boxer#2414"
dlg select "$FISH" 2414 "Anamorphic 6th-order" || zv_fail "no anamorphic model in the list"
dlg gone "$FISH" "$ZV_GUI_TIMEOUT" || zv_fail "the model change left \"$FISH\" open"
dlg wait "$ANA" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "no \"$ANA\" dialog"; }
dlg idle "$ANA"
same_place "$AL" "$AT" "$ANA"
at_template "$ANA" "2414 7 7;2294 130 6;2511 7 25;2512 37 25;2513 67 25;2514 100 24;2415 7 44;2447 68 42;2479 131 42;2423 7 164;2455 68 162;2487 131 162;2516 7 181;2515 30 181;2517 73 181;2289 143 181"
# The three pages: parameters 0-8, 9-17, then 18-22 with the distance and shutter rows.
row7_shown() { dlg children "$ANA" | awk '$1 == 2422 { print $7 }'; }
page() {  # BUTTON N ROW0 ROW5 ROW6 ROW7SHOWN ROW2VALUE
  dlg press "$ANA" "$1" || zv_fail "no page button $1"
  dlg idle "$ANA"
  zv_expect_text "page $2 row 2 value" "$ANA" 2449 "$7"
  zv_expect_text "page $2 row 0" "$ANA" 2415 "$3"
  zv_expect_text "page $2 row 5" "$ANA" 2420 "$4"
  zv_expect_text "page $2 row 6" "$ANA" 2421 "$5"
  zv_wait_output "page $2 row 7 shown" "$6" row7_shown
  dialog_shot "$ANA" "$ROOT/build/lenspanel-256-page$2.png"
}
page 2511 0 CX02 CX06 CX26 1 0.000000
page 2512 1 CY02 CY06 CY26 1 0.000000
page 2513 2 HCTR "Anam.Distance" "Rolling shutter" 0 1.000
page 2511 0 CX02 CX06 CX26 1 0.000000

# ---- undo and redo swap the dialogs
zv_command IDM_EDIT_UNDO
dlg wait "$FISH" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "undo did not bring back \"$FISH\""; }
dlg gone "$ANA" "$ZV_GUI_TIMEOUT" || zv_fail "undo left \"$ANA\" open"
zv_command IDM_EDIT_UNDO
dlg wait "$ADV" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "undo did not bring back \"$ADV\""; }
zv_command IDM_EDIT_REDO
dlg wait "$FISH" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "redo did not bring back \"$FISH\""; }
zv_command IDM_EDIT_REDO
dlg wait "$ANA" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "redo did not bring back \"$ANA\""; }
dlg idle "$ANA"
save
zv_expect "the scene's model after redo" "$(value model)" "3"
echo "ok: undo and redo swap 256, 262 and 232"

# ---- the other members: 255 (model 2), 257 (model 5), 258 (model 4)
next_member() {  # FROM MODELTEXT TITLE FILE
  dlg select "$1" 2414 "$2" || zv_fail "no model \"$2\""
  dlg wait "$3" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "no \"$3\" dialog"; }
  dlg idle "$3"
  same_place "$AL" "$AT" "$3"
  dialog_shot "$3" "$4"
}
next_member "$ANA" "Radial 4th-order" "Radial-4th Solver Controls" "$ROOT/build/lenspanel-255.png"
next_member "Radial-4th Solver Controls" "Anamorphic, Merged 6th-order" "Anamorphic-6th-Merged Solver Controls" \
  "$ROOT/build/lenspanel-257.png"
next_member "Anamorphic-6th-Merged Solver Controls" "Radial+Squash" "Radial + Squash Solver Controls" \
  "$ROOT/build/lenspanel-258.png"
# The dialog is idle, so its child list is complete (asking for the missing
# control itself would wait the whole time-out for it).
zv_expect "258 has no row 8" "$(dlg children "Radial + Squash Solver Controls" | awk '$1 == 2423 { print "row 8"; f = 1 } END { if (!f) print "none" }')" "none"
# 40615 closes the open dialog.
zv_command IDM_LAUNCH_ADVLENS
dlg gone "Radial + Squash Solver Controls" "$ZV_GUI_TIMEOUT" || zv_fail "40615 left the dialog open"
# The panel's own list with no dialog open: one wheel step up from
# "Radial+Squash" is "Classic", and its dialog opens.
read -r mx my < <(centre "Boxer#2414")
click_at "$mx" "$my" 4
dlg wait "$ADV" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "the panel's model change opened no \"$ADV\""; }
expect_undo "Change adv lens type"
zv_wait_output "the panel's model list after the wheel" "Classic" probe text Zentrovue "$ANY" "Boxer#2414"
save
zv_expect "the scene's model at the end" "$(value model)" "1"

zv_gui_close_program
echo "lenspanel: all checks passed"
