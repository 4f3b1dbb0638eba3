#!/usr/bin/env bash
# Planar trackers in the camera view with the real mouse, under its own Xvfb and
# Wine prefix: File > New on a generated 640 x 360 grey sequence, the planar panel
# from the Window menu, its "Create" latched.
# - Four clicks in the camera view make one planar tracker, selected alone, its
#   corner keys at frame 0 on the clicked shot points in the order 0, 1, 3, 2
#   (u = (px - panX) / scaleX * 2 / 640 - 1, v = (py - panY) / scaleY * 2 / 360 - 1,
#   within half a pixel), one undo step "Create planar tracker".
# - The screen shows the selected tracker's outline in colour 9 in the middle of
#   its first edge, and a corner handle in colour 294 away from the key frame.
# - The planar panel's tracker view shows the region flattened (the plate's grey by the
#   conversion formula) with the nominal-centre crosshair in colour 68.
# - The new tracker has the panel's motion type with nothing selected ("3D
#   Perspective"); a corner drag is one step "Move planar tracker corner" whose Undo
#   restores the keys.
# - A drag in the tracker view is one step "Move planar tracker".
# - With the options panel's "Create" latched, four clicks inside the tracker and a
#   right click make one in-plane mask of four points, one step "Create in-plane mask".
# - GDI and OpenGL paint the tracker alike: at frame 0 the keyed corner handles in colour
#   295 within a pixel of where the view mapping puts the corners, the selected outline
#   in colour 9, the in-plane mask in colour 290 and, after its polarity is toggled, in
#   291 (the grey plate cannot be tracked, so no frame shows unkeyed handles here).
# - A Shift drag from the mask's first edge inserts point 1 at the pointer, the others
#   kept, one step "Add in-plane mask point" that Undo takes back.
# - Undo removes the mask, then the tracker.
# Leaves no process behind.
#   tests/app/planarview.sh     (ZV_PLANARVIEW_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
source "$ROOT/tests/support/paneltest.sh"
PREFIX=$ROOT/build/wineprefix-planarview
PYTHON=/usr/bin/python3
zv_gui_need planarview "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import "$PYTHON"
zv_gui_on_exit() {
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/planarview-last.png" 2>/dev/null || true
}
zv_gui_begin planarview "$PREFIX" "${ZV_PLANARVIEW_DISPLAYS:-:741 :742 :743 :744}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_TEST_DOORS=1
ANY="*"
W=640 H=360 FRAMES=5

probe() { "$PROBE" "$@" 9>&-; }
tool() { "$TMP/zvplanarview" "$@" 9>&-; }
colour() { tool colour "$1"; }
calc() { "$PYTHON" -c "import math, sys; print($1)"; }

zv_engine_tool zvprefs
zv_engine_tool zvplanarview
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 9>&- || zv_fail "cannot set the preferences"
for ((f = 1; f <= FRAMES; f++)); do
  convert -size ${W}x$H xc:gray40 -depth 8 "PNG24:$TMP/plates/grey.$(printf %04d $f).png" 9>&- ||
    zv_fail "cannot make frame $f"
done
zv_program_open "*"
zv_new_scene_on "$TMP/plates/grey.0001.png" $FRAMES "$TMP/planar.zvj"

save() {
  local stamp
  zv_wait_tick "$TMP/planar.zvj"
  stamp=$(zv_stamp "$TMP/planar.zvj")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/planar.zvj" "$stamp" "the save of planar.zvj"
  tool dump "$TMP/planar.zvj" >"$TMP/rows.txt" || zv_fail "cannot read the saved scene"
}

# ---- the panel and the view
zv_command IDM_WINDOW_PLANAR
zv_wait_for "the planar panel" zv_quiet panel_rect "Butt#1052"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" CamVu) || zv_fail "no camera view"
fitted() { probe camgeom Zentrovue "$ANY" CamVu | awk -v w="$W" -v h="$H" '$5 == w && $6 == h { ok = 1 } END { exit !ok }'; }
zv_poll "$ZV_GUI_TIMEOUT" fitted || zv_fail "the view does not fit the ${W}x$H image: $(probe camgeom Zentrovue "$ANY" CamVu)"
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "$ANY" CamVu) || zv_fail "no camera view geometry"
echo "ok: the planar panel is open beside the camera view (${PW}x$PH, scale $SX, pan $PANX $PANY)"
cx() { calc "int(round($PANX + $1 * $W * $SX))"; }
cy() { calc "int(round($PANY + $1 * $H * $SY))"; }
u_of() { calc "($1 - $PANX) / $SX * 2 / $W - 1"; }
v_of() { calc "($1 - $PANY) / $SY * 2 / $H - 1"; }
click_view() {  # X Y (client)
  xdotool mousemove $((PX + $1)) $((PY + $2)); zv_settle
  xdotool mousedown 1; zv_settle
  xdotool mouseup 1; zv_settle
}

# ---- four clicks make a tracker
click "Butt#1052"
XS=("$(cx 0.25)" "$(cx 0.65)" "$(cx 0.7)" "$(cx 0.3)")
YS=("$(cy 0.3)" "$(cy 0.25)" "$(cy 0.7)" "$(cy 0.75)")
for i in 0 1 2 3; do click_view "${XS[$i]}" "${YS[$i]}"; done
expect_undo "Create planar tracker"
save
zv_expect "one planar tracker, selected" "$(grep -c '^planar .* sel 1 ' "$TMP/rows.txt")" 1
ORDER=(0 1 3 2)
for i in 0 1 2 3; do
  c=${ORDER[$i]}
  read -r u v < <(awk -v c="$c" '$1 == "key" && $3 == c { print $4, $5 }' "$TMP/rows.txt")
  [ -n "${u:-}" ] || zv_fail "corner $c has no key at frame 0: $(cat "$TMP/rows.txt")"
  calc "abs($u - $(u_of "${XS[$i]}")) * $W / 2 <= 0.5 and abs($v - $(v_of "${YS[$i]}")) * $H / 2 <= 0.5" |
    grep -q True || zv_fail "corner $c at ($u, $v), clicked at (${XS[$i]}, ${YS[$i]})"
done
echo "ok: four clicks keyed corners 0, 1, 3, 2 on the clicked points, one step \"Create planar tracker\""

# ---- the outline on the screen
near_any() {  # X Y RRGGBB: some pixel within one of the client point shows the colour
  shot
  local dx dy
  for dx in -1 0 1; do
    for dy in -1 0 1; do
      near "$(pixel $((PX + $1 + dx)) $((PY + $2 + dy)))" "$3" 12 && return 0
    done
  done
  return 1
}
MX=$(((XS[0] + XS[1]) / 2)) MY=$(((YS[0] + YS[1]) / 2))
zv_poll "$ZV_GUI_TIMEOUT" near_any "$MX" "$MY" "$(colour 9)" ||
  zv_fail "the selected tracker's first edge is not in colour 9 at ($MX, $MY)"
convert "$TMP/screen.png" -crop "${PW}x$PH+$PX+$PY" "$ROOT/build/planarview-view.png" 9>&- || true
echo "ok: the selected tracker's outline in colour 9"
zv_expect "the new tracker's motion type is the panel's \"3D Perspective\"" \
  "$(awk '$1 == "planar" { print $8 }' "$TMP/rows.txt")" 1


# ---- the tracker view's planar mode: the flattened region and the crosshair
read -r VX VY VW VH < <(probe child Zentrovue "$ANY" TrackerView) || zv_fail "no tracker view in the planar panel"
# Grey 0x66 plate, weight 1, gain 1, brightness 0: 255 * 0.4 = 102 = 0x66 everywhere away
# from the crosshair; the crosshair's right tick from cx + 4 to cx + 8 in colour 68.
TCX=$(calc "int(round(($VW - 1) * 0.5))") TCY=$(calc "int(round(($VH - 1) * 0.5))")
flat_ok() {
  shot
  near "$(pixel $((VX + 3)) $((VY + 3)))" 666666 2 && near "$(pixel $((VX + VW - 4)) $((VY + VH - 4)))" 666666 2 &&
    near "$(pixel $((VX + TCX + 6)) $((VY + TCY)))" "$(colour 68)" 8
}
zv_poll "$ZV_GUI_TIMEOUT" flat_ok ||
  zv_fail "the tracker view shows $(pixel $((VX + 3)) $((VY + 3))) at its corner and $(pixel $((VX + TCX + 6)) $((VY + TCY))) on the crosshair"
convert "$TMP/screen.png" -crop "${VW}x$VH+$VX+$VY" "$ROOT/build/planarview-trkview.png" 9>&- || true
echo "ok: the tracker view shows the flattened region (0x66) and the crosshair in colour 68"

# ---- a drag in the tracker view moves the region: one step "Move planar tracker"
xdotool mousemove $((VX + VW / 2)) $((VY + VH / 4)); zv_settle
xdotool mousedown 1; zv_settle
for k in 1 2 3 4; do xdotool mousemove $((VX + VW / 2 + 5 * k)) $((VY + VH / 4)); zv_settle; done
xdotool mouseup 1; zv_settle
expect_undo "Move planar tracker"
echo "ok: a drag in the tracker view is one step \"Move planar tracker\""

# ---- a corner drag: one step, and Undo gives back the keys of the creation
save
KEYS0=$(grep '^key ' "$TMP/rows.txt")
read -r U1 V1 < <(awk '$1 == "key" && $3 == 1 { print $4, $5 }' "$TMP/rows.txt")
K1X=$(cx "($U1 + 1) / 2") K1Y=$(cy "($V1 + 1) / 2")
xdotool mousemove $((PX + K1X)) $((PY + K1Y)); zv_settle
xdotool mousedown 1; zv_settle
for k in 1 2 3 4 5 6; do xdotool mousemove $((PX + K1X + 8 * k)) $((PY + K1Y + 4 * k)); zv_settle; done
xdotool mouseup 1; zv_settle
expect_undo "Move planar tracker corner"
save
[ "$(grep '^key ' "$TMP/rows.txt")" != "$KEYS0" ] || zv_fail "the corner drag left the keys as they were"
zv_command IDM_EDIT_UNDO
zv_settle
expect_undo "Move planar tracker"
save
zv_expect "the keys after undoing the corner drag" "$(grep '^key ' "$TMP/rows.txt")" "$KEYS0"
echo "ok: a corner drag is one step \"Move planar tracker corner\", Undo restores the keys"

# ---- an in-plane mask: the options panel's "Create", four clicks, a right click
# (the options panel comes with the planar panel; "More" only when it is not there)
zv_quiet panel_rect "Butt#2151" || click "Butt#2169"
zv_wait_for "the planar options panel" zv_quiet panel_rect "Butt#2151"
zv_settle
zv_poll "$ZV_GUI_TIMEOUT" fitted || zv_fail "the view lost its image beside the options panel"
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" CamVu) || zv_fail "no camera view"
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "$ANY" CamVu) || zv_fail "no camera view geometry"
click "Butt#1277"
wait_lit "Butt#1277" "the options panel's mask \"Create\" is latched"
save
zv_expect "the planar tracker still selected alone" "$(grep -c '^planar .* sel 1 ' "$TMP/rows.txt")" 1
# Four points in the middle of the grid's corner cells, away from every line.
MXS=() MYS=()
while read -r u v; do MXS+=("$(cx "($u + 1) / 2")"); MYS+=("$(cy "($v + 1) / 2")"); done < <(tool cells "$TMP/planar.zvj")
[ "${#MXS[@]}" = 4 ] || zv_fail "no grid cells of the tracker"
for i in 0 1 2 3; do click_view "${MXS[$i]}" "${MYS[$i]}"; done
xdotool click 3; zv_settle
# The first new work after an undo asks once whether undo may branch: No.
probe answer Zentrovue 7 "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "no question about branching undo"
zv_settle
expect_undo "Create in-plane mask"
save
zv_expect "the mask's points" "$(grep -c '^mask ' "$TMP/rows.txt" || true)" 4
zv_expect "the mask's first point starts it" "$(awk '$1 == "mask" && $3 == 0 { print $6 }' "$TMP/rows.txt")" 3
echo "ok: four clicks and a right click make one in-plane mask of four points, one step \"Create in-plane mask\""

# ---- GDI against OpenGL: the tracker's handles, outline and masks at the pixels the
# view mapping gives, the same in both painters
# Checks "LABEL X Y RRGGBB KIND" (client pixels): a handle is the box of its colour's
# pixels (within 3 levels: the selected outline's colour 9 is 8 from the keyed
# handles' 295) within 6 of the point, its centre printed; a line is the nearest colour
# within 2 pixels, its difference printed.
measure() {  # OUT: the checks of $TMP/checks.txt on a fresh screenshot
  shot
  PYTHONPATH="$ROOT/tests/support" "$PYTHON" - "$TMP/screen.ppm" "$PX" "$PY" "$TMP/checks.txt" >"$1" <<'PY'
import sys
from ppm import read_ppm
w, _, pix = read_ppm(sys.argv[1])
ox, oy = int(sys.argv[2]), int(sys.argv[3])
def at(x, y):
    i = 3 * ((oy + y) * w + ox + x)
    return pix[i:i + 3]
def dist(p, c):
    return max(abs(p[k] - int(c[2 * k:2 * k + 2], 16)) for k in range(3))
for line in open(sys.argv[4]):
    label, x, y, c, kind = line.split()
    x, y = int(x), int(y)
    if kind == "handle":
        hits = [(i, j) for i in range(x - 6, x + 7) for j in range(y - 6, y + 7) if dist(at(i, j), c) <= 3]
        if not hits:
            print(label, "missing"); continue
        xs, ys = [h[0] for h in hits], [h[1] for h in hits]
        print(label, "%.1f %.1f %d %d" % ((min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2, max(xs) - min(xs) + 1, max(ys) - min(ys) + 1))
    else:
        print(label, min(dist(at(i, j), c) for i in range(x - 2, x + 3) for j in range(y - 2, y + 3)))
PY
}
px_of() { echo "$(cx "($1 + 1) / 2") $(cy "($2 + 1) / 2")"; }
# The handles, the outline's edge middles and the mask's edge middles at FRAME in the
# mask colour MASK.
checks() {  # FRAME MASK
  save
  tool at "$TMP/planar.zvj" 0 "$1" >"$TMP/at.txt" || zv_fail "cannot read the tracker at frame $1"
  read -r _ valid _ keyed < <(grep '^valid ' "$TMP/at.txt")
  local hc
  hc=$([ "$keyed" = 1 ] && colour 295 || colour 294)
  : >"$TMP/checks.txt"
  local -a C=() M=()
  while read -r _ i u v; do C+=("$(px_of "$u" "$v")"); done < <(grep '^corner ' "$TMP/at.txt")
  while read -r _ i u v; do M+=("$(px_of "$u" "$v")"); done < <(grep '^mask ' "$TMP/at.txt")
  if [ "$valid" = 1 ]; then
    local i a b
    for i in 0 1 2 3; do echo "corner$i ${C[$i]} $hc handle" >>"$TMP/checks.txt"; done
    for e in "0 1" "1 3" "3 2" "2 0"; do
      read -r a b <<<"$e"
      read -r ax ay <<<"${C[$a]}"; read -r bx by <<<"${C[$b]}"
      echo "edge$a$b $(((ax + bx) / 2)) $(((ay + by) / 2)) $(colour 9) line" >>"$TMP/checks.txt"
    done
    for i in 0 1 2 3; do
      read -r ax ay <<<"${M[$i]}"; read -r bx by <<<"${M[$(((i + 1) % 4))]}"
      echo "mask$i $(((ax + bx) / 2)) $(((ay + by) / 2)) $(colour "$2") line" >>"$TMP/checks.txt"
    done
  fi
  if grep -q '^searchkeyed ' "$TMP/at.txt"; then
    read -r _ sk < <(grep '^searchkeyed ' "$TMP/at.txt")
    while read -r _ i u v; do
      echo "search$i $(px_of "$u" "$v") $([ "$sk" = 1 ] && colour 295 || colour 294) handle" >>"$TMP/checks.txt"
    done < <(grep '^search ' "$TMP/at.txt")
  fi
}
# Every handle found within a pixel of its point and a line pixel within 60 levels (the
# OpenGL lines are smoothed, blended with the picture), in both painters, the handles' boxes within a pixel of
# each other.
compare_painters() {  # GDI GL
  "$PYTHON" - "$TMP/checks.txt" "$1" "$2" <<'PY'

import sys
checks = {l.split()[0]: l.split() for l in open(sys.argv[1])}
gdi = {l.split()[0]: l.split()[1:] for l in open(sys.argv[2])}
gl = {l.split()[0]: l.split()[1:] for l in open(sys.argv[3])}
bad, worst, lines = [], 0.0, 0
for label, c in checks.items():
    x, y = int(c[1]), int(c[2])
    for name, got in (("GDI", gdi[label]), ("OpenGL", gl[label])):
        if got[0] == "missing": bad.append("%s %s missing" % (name, label)); continue
        if c[4] == "handle":
            off = max(abs(float(got[0]) - x), abs(float(got[1]) - y))
            worst = max(worst, off)
            if off > 1.0: bad.append("%s %s at %s %s, the mapping gives %d %d" % (name, label, got[0], got[1], x, y))
        else:
            lines = max(lines, int(got[0]))
            if int(got[0]) > 60: bad.append("%s %s %s levels from its colour" % (name, label, got[0]))
    if c[4] == "handle" and gdi[label][0] != "missing" and gl[label][0] != "missing":
        if max(abs(float(a) - float(b)) for a, b in zip(gdi[label][:2], gl[label][:2])) > 1.0:
            bad.append("%s: GDI %s, OpenGL %s" % (label, gdi[label], gl[label]))
if bad: print("; ".join(bad)); sys.exit(1)
print("%d checks, handles at most %.1f pixel from the mapping, lines within %d levels" % (len(checks), worst, lines))
PY
}
painted() {  # OUT: a screenshot where every check holds
  measure "$1"
  compare_painters "$1" "$1" >/dev/null
}
gl_state() { probe ask Zentrovue "$ANY" CamVu ZvCamViewGL 0; }
both_painters() {  # FRAME MASK WHAT
  checks "$1" "$2"
  local r
  zv_poll "$ZV_GUI_TIMEOUT" painted "$TMP/gdi.txt" ||
    { cp "$TMP/screen.png" "$ROOT/build/planarview-gdi.png"; zv_fail "$3: GDI: $(compare_painters "$TMP/gdi.txt" "$TMP/gdi.txt")"; }
  cp "$TMP/screen.png" "$ROOT/build/planarview-gdi-$1-$2.png" 2>/dev/null || true
  zv_command IDM_VIEW_OGLCAM
  zv_wait_output "the camera view painting with OpenGL" 1 gl_state || zv_fail "no OpenGL camera view"
  zv_settle
  zv_poll "$ZV_GUI_TIMEOUT" fitted || zv_fail "the OpenGL view does not fit the image"
  [ "$(probe camgeom Zentrovue "$ANY" CamVu)" = "$PANX $PANY $SX $SY $IW $IH" ] ||
    zv_fail "the OpenGL view maps the image otherwise: $(probe camgeom Zentrovue "$ANY" CamVu)"
  zv_poll "$ZV_GUI_TIMEOUT" painted "$TMP/gl.txt" ||
    { cp "$TMP/screen.png" "$ROOT/build/planarview-gl.png"; zv_fail "$3: OpenGL: $(compare_painters "$TMP/gl.txt" "$TMP/gl.txt")"; }
  cp "$TMP/screen.png" "$ROOT/build/planarview-gl-$1-$2.png" 2>/dev/null || true
  r=$(compare_painters "$TMP/gdi.txt" "$TMP/gl.txt") || zv_fail "$3: the painters disagree: $r"
  zv_command IDM_VIEW_OGLCAM
  zv_wait_output "the camera view painting with GDI again" 0 gl_state || zv_fail "the view kept OpenGL"
  zv_settle
  echo "ok: $3: GDI and OpenGL agree ($r)"
}
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" CamVu) || zv_fail "no camera view"
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "$ANY" CamVu) || zv_fail "no camera view geometry"
both_painters 0 290 "frame 0: keyed handles in colour 295, the selected outline in 9, the mask in 290"
click "Butt#2149"
expect_undo "Toggle in-plane mask polarity"
both_painters 0 291 "frame 0: the excluding mask in 291"

# ---- a Shift press on the mask's first edge inserts a point there that follows the
# pointer: point 1 at the release point, the others where they were
save
tool at "$TMP/planar.zvj" 0 0 | grep '^mask ' >"$TMP/mask0.txt"
zv_expect "the mask's points" "$(wc -l <"$TMP/mask0.txt")" 4
read -r X0 Y0 < <("$PYTHON" -c "
m = [tuple(map(float, l.split()[2:4])) for l in open('$TMP/mask0.txt')]
u, v = (m[0][0] + m[1][0]) / 2, (m[0][1] + m[1][1]) / 2
print(round($PANX + (u + 1) / 2 * $W * $SX), round($PANY + (v + 1) / 2 * $H * $SY))")
xdotool keydown shift; zv_settle
xdotool mousemove $((PX + X0)) $((PY + Y0)); zv_settle
xdotool mousedown 1; zv_settle
for k in 1 2 3 4; do xdotool mousemove $((PX + X0 + k)) $((PY + Y0 + 3 * k)); zv_settle; done
xdotool mouseup 1; zv_settle
xdotool keyup shift; zv_settle
expect_undo "Add in-plane mask point"
save
tool at "$TMP/planar.zvj" 0 0 | grep '^mask ' >"$TMP/mask1.txt"
INS=$("$PYTHON" - "$TMP/mask0.txt" "$TMP/mask1.txt" "$(u_of $((X0 + 4)))" "$(v_of $((Y0 + 12)))" <<'PY'
import sys
a = [tuple(map(float, l.split()[2:4])) for l in open(sys.argv[1])]
b = [tuple(map(float, l.split()[2:4])) for l in open(sys.argv[2])]
want = (float(sys.argv[3]), float(sys.argv[4]))
if len(b) != 5: print("%d points" % len(b)); sys.exit(1)
off = max(abs(b[1][k] - want[k]) for k in range(2))
kept = max(abs(p[k] - q[k]) for p, q in zip(a, b[:1] + b[2:]) for k in range(2))
print("point 1 %.2e from the pointer, the others within %.2e" % (off, kept))
sys.exit(0 if off <= 1e-6 and kept <= 1e-9 else 1)
PY
) || zv_fail "the inserted mask point: $INS"
echo "ok: a Shift drag from the mask's first edge inserts point 1 at the pointer ($INS), one step \"Add in-plane mask point\""
zv_command IDM_EDIT_UNDO
zv_settle
expect_undo "Toggle in-plane mask polarity"
save
zv_expect "the mask after Undo" "$(tool at "$TMP/planar.zvj" 0 0 | grep '^mask ')" "$(cat "$TMP/mask0.txt")"

# ---- undo
zv_command IDM_EDIT_UNDO
zv_settle
expect_undo "Create in-plane mask"
zv_command IDM_EDIT_UNDO
zv_settle
expect_undo "Move planar tracker"
zv_command IDM_EDIT_UNDO
zv_settle
expect_undo "Create planar tracker"
zv_command IDM_EDIT_UNDO
zv_settle
save
zv_expect "no planar tracker after Undo" "$(grep -c '^planar ' "$TMP/rows.txt" || true)" 0
echo "ok: Undo removes the new tracker"
zv_gui_close_program
echo "planarview: all checks passed"
