#!/usr/bin/env bash
# Picking, hover tips, the lasso and the flash in the camera view, under its own
# Xvfb and Wine prefix: File > New on a flat 10-frame 640 x 360 PNG sequence,
# saved; a native helper (tests/app/zvcamlasso.cpp) adds 200 trackers at random
# positions, two overlapping trackers of the camera and of a moving object, a
# lone one of the moving object and two notes; the scene is opened again.
# - Resting the real mouse: the note on every shot reads "NoteN, frames 0 to 5,
#   all cameras", the note on the camera's shot names the camera; over the two
#   overlapping trackers the camera's own one answers with its description
#   (the helper's DescribeTrk of the same scene); the moving object's lone
#   tracker with its own; an empty spot has no tip.
# - A lasso dragged with the real mouse over the random trackers selects
#   exactly the set that cv2.pointPolygonTest gives for the polygon the view
#   recorded (its vertices are the points the mouse rested on).
# - "Flash selected" passes the flash phases 0, 1, 0, -1; the screen of phase 1
#   (taken by the program through its test door) shows the flash ring (colour
#   199) 20 pixels around a selected tracker, and the ring is gone afterwards.
# Leaves no process behind.
#   tests/app/campick.sh     (ZV_CAMPICK_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-campick
PANELS=$BUILD/tests/app/zvpanels.exe
STRIP=$BUILD/tests/app/zvstripprobe.exe
PYTHON=/usr/bin/python3
zv_gui_need campick "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$STRIP" "$ENGINE/engine/libzvengine.so" xdotool convert \
  import "$PYTHON"
zv_gui_begin campick "$PREFIX" "${ZV_CAMPICK_DISPLAYS:-:275 :276 :277 :278}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
export ZENTROVUE_FLASH_SHOT=$TMP/flash.bmp
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
strip() { "$STRIP" "$@" 9>&-; }
shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/campick-failed.png"
  zv_fail "$* (screen kept in build/campick-failed.png)"
}

zv_engine_tool zvprefs
zv_engine_tool zvcamlasso
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 9>&- || zv_fail "cannot turn auto-save off"
for ((f = 1; f <= FRAMES; f++)); do
  convert -size ${W}x$H xc:'#404040' -depth 8 "PNG24:$TMP/plates/flat.$(printf %04d $f).png" 9>&- ||
    zv_fail "cannot make frame $f"
done

# ---- the scene
zv_program_open "*"
zv_new_scene_on "$TMP/plates/flat.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
read -r NOTE_A NOTE_B CAMERA < <("$TMP/zvcamlasso" add "$TMP/base.zvj" "$TMP/trk.zvj" 9>&-) ||
  zv_fail "cannot add the items"
zv_program_open "trk*" "$TMP/trk.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "*" CamVu) || zv_fail "no camera pane in the layout"
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "*" CamVu) || zv_fail "no camera view geometry"
[ "$IW" = "$W" ] && [ "$IH" = "$H" ] || zv_fail "the view fits a ${IW}x$IH image"
echo "ok: the camera pane at ${PW}x$PH, scale $SX, pan $PANX $PANY"

# Client point of a normalised point (nearest, ties to even), and back.
client() {  # U V -> X Y
  "$PYTHON" -c "import sys; u, v = eval(sys.argv[1]), eval(sys.argv[2]);
print(round((1 + u) * 0.5 * $IW * $SX + $PANX), round((1 + v) * 0.5 * $IH * $SY + $PANY))" "$1" "$2"
}
rest() {  # U V: the real mouse rests on the client point
  local x y
  read -r x y < <(client "$1" "$2")
  xdotool mousemove $((PX + x)) $((PY + y))
}
# The text of the tip that comes up (the probe waits for it), its lines joined by "|".
tip_text() { strip tip "$ZV_GUI_TIMEOUT" | tail -n +2 | tr -d '\r' | paste -sd '|' -; }
no_tip() { strip notip; }

# ---- hover tips: one table of spots and the texts they show
DESC_OWN=$("$TMP/zvcamlasso" desc "$TMP/trk.zvj" TipOwn 9>&-) || zv_fail "no description of TipOwn"
DESC_LONE=$("$TMP/zvcamlasso" desc "$TMP/trk.zvj" Lone 9>&-) || zv_fail "no description of Lone"
# Notes open towards the middle: 8 pixels left of and below the anchor lie in the box.
note_spot() {  # U V -> U' V' (8 client pixels left and down)
  "$PYTHON" -c "u, v = $1, $2; print(u - 16 / ($IW * $SX), v + 16 / ($IH * $SY))"
}
read -r NAU NAV < <(note_spot 0.6 -0.6)
read -r NBU NBV < <(note_spot 0.85 -0.85)
TIPS=(
  "note on every shot|$NAU|$NAV|Note$NOTE_A, frames 0 to 5, all cameras"
  "note on the camera's shot|$NBU|$NBV|Note$NOTE_B, frames 0 to 3, $CAMERA"
  "own tracker over another object's|0.56|0|$DESC_OWN"
  "another object's tracker|0.56|0.5|$DESC_LONE"
)
for row in "${TIPS[@]}"; do
  IFS='|' read -r what u v _ <<<"$row"
  want=${row#*|*|*|}
  rest 0.95 0.95
  zv_wait_until "$ZV_GUI_TIMEOUT" "the last tip to close" no_tip
  rest "$u" "$v"
  got=$(tip_text) || got=
  zv_expect "tip over the $what" "$got" "$want"
done
rest 0.95 0.95
zv_wait_until "$ZV_GUI_TIMEOUT" "the last tip to close" no_tip
rest 0.6 0.8
zv_settle
# A tip would come within a second of rest; none may in three.
strip tip 3 >/dev/null 2>&1 && zv_fail "a tip over an empty spot"
echo "ok: no tip over an empty spot"

# ---- the lasso: a concave star over the random trackers, its first vertex clear of them
"$TMP/zvcamlasso" pos "$TMP/trk.zvj" 9>&- >"$TMP/pos.txt" || zv_fail "cannot read the positions"
read -r -a VERTS < <("$PYTHON" - "$TMP/pos.txt" "$IW" "$IH" "$SX" "$SY" "$PANX" "$PANY" <<'EOF'
import math, sys
pos = [l.split() for l in open(sys.argv[1])]
pts = [(float(u), float(v)) for _, u, v in pos]
W, H, sx, sy, px, py = map(float, sys.argv[2:8])
def client(u, v):
    return round((1 + u) * 0.5 * W * sx + px), round((1 + v) * 0.5 * H * sy + py)
for turn in range(480):  # the star turned in small steps until its first vertex is clear
    verts = []
    for k in range(12):
        a = 2 * math.pi * (k + turn / 480) / 12
        r = 0.55 if k % 2 == 0 else 0.3
        verts.append(client(-0.35 + r * math.cos(a), 0.75 * r * math.sin(a)))
    x0, y0 = verts[0]
    clear = all(abs(client(u, v)[0] - x0) > 9 or abs(client(u, v)[1] - y0) > 9 for u, v in pts)
    if clear:
        print(" ".join("%d %d" % p for p in verts))
        break
EOF
)
[ "${#VERTS[@]}" -eq 24 ] || zv_fail "no lasso start clear of the trackers"
xdotool mousemove $((PX + VERTS[0])) $((PY + VERTS[1]))
zv_settle
xdotool mousedown 1
zv_settle
for ((k = 2; k < 24; k += 2)); do
  xdotool mousemove $((PX + VERTS[k])) $((PY + VERTS[k + 1]))
  zv_settle
done
xdotool mouseup 1
zv_settle
lasso_logged() { grep -q '^camview: lasso ' "$TMP/program.log"; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the lasso's polygon in the log" lasso_logged
grep '^camview: lasso ' "$TMP/program.log" | tail -n 1 >"$TMP/lasso.txt"
zv_command IDM_FILE_SAVE
selected() { "$TMP/zvcamlasso" sel "$TMP/trk.zvj" 9>&- | sort | paste -sd ' ' -; }
WANT=$("$PYTHON" - "$TMP/lasso.txt" "$TMP/pos.txt" "$IW" "$IH" "$SX" "$SY" "$PANX" "$PANY" "${VERTS[*]}" <<'EOF'
import sys
import numpy as np, cv2
f = open(sys.argv[1]).read().split()
n = int(f[2]); poly = np.array([[float(f[3 + 2 * i]), float(f[4 + 2 * i])] for i in range(n)], np.float32)
W, H, sx, sy, px, py = map(float, sys.argv[3:9])
# The recorded vertices are the points the mouse rested on.
verts = list(map(int, sys.argv[9].split()))
assert n == len(verts) // 2, "the lasso recorded %d points for %d vertices" % (n, len(verts) // 2)
for i in range(n):
    x = (verts[2 * i] - px) / sx * 2 / W - 1
    y = (verts[2 * i + 1] - py) / sy * 2 / H - 1
    assert abs(x - poly[i][0]) < 1e-5 and abs(y - poly[i][1]) < 1e-5, (i, x, y, poly[i])
inside = []
for l in open(sys.argv[2]):
    name, u, v = l.split()
    r = cv2.pointPolygonTest(poly, (float(u), float(v)), False)
    assert r != 0, "a tracker on the lasso's edge: " + name
    if r > 0: inside.append(name)
print(" ".join(sorted(inside)))
EOF
) || zv_fail "no reference set for the lasso"
[ "$(wc -w <<<"$WANT")" -gt 10 ] || zv_fail "the lasso encloses too few trackers: $WANT"
zv_wait_output "the lassoed trackers (cv2.pointPolygonTest over the recorded polygon)" "$WANT" selected
echo "ok: the lasso selected exactly the $(wc -w <<<"$WANT") trackers the peer finds inside"

# ---- Flash selected: phases 0, 1, 0, -1; the ring in phase 1, gone afterwards
FIRST=${WANT%% *}
read -r FU FV < <(awk -v n="$FIRST" '$1 == n { print $2, $3 }' "$TMP/pos.txt")
read -r FX FY < <(client "$FU" "$FV")
zv_command IDM_EDIT_FLASH
zv_wait_file "$TMP/flash.bmp" "the screen of flash phase 1"
phases() { grep '^camview: flash phase' "$TMP/program.log" | awk '{ print $4 }' | paste -sd ' ' -; }
zv_wait_output "the flash phases in order" "0 1 0 -1" phases
# Pixels of colour RRGGBB within 1 pixel of a screen point in a PPM.
near_colour() { zv_near_colour "$@"; }  # PPM X Y RRGGBB
ring_points() {  # PPM -> how many of the ring's four compass points carry colour 199
  local c=0 dx dy
  for d in "20 0" "-20 0" "0 20" "0 -20"; do
    read -r dx dy <<<"$d"
    [ "$(near_colour "$1" $((PX + FX + dx)) $((PY + FY + dy)) FF2020)" -gt 0 ] && c=$((c + 1))
  done
  echo $c
}
convert "$TMP/flash.bmp" -depth 8 "$TMP/flash.ppm" 9>&- || zv_fail "cannot read the flash screen"
cp "$TMP/flash.bmp" "$ROOT/build/campick-flash.bmp"
n=$(ring_points "$TMP/flash.ppm")
[ "$n" -ge 3 ] || zv_fail "the flash ring around $FIRST shows at $n of 4 points in phase 1 (kept in build/campick-flash.bmp)"
echo "ok: phase 1 shows the flash ring around $FIRST at $n of 4 compass points"
ring_gone() {
  import -window root "$TMP/shot.png" 9>&- && convert "$TMP/shot.png" -depth 8 "$TMP/after.ppm" 9>&- &&
    [ "$(ring_points "$TMP/after.ppm")" -eq 0 ]
}
zv_wait_until "$ZV_GUI_TIMEOUT" "the flash ring to go" ring_gone || shot_failed "the flash ring stays after the flash"
echo "ok: the ring is gone once the phase is -1"

zv_gui_close_program
echo "campick: all passed"
