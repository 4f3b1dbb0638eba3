#!/usr/bin/env bash
# Scenes, time and panels from a remote client in the real program under its
# own Xvfb and Wine prefix: "NEWSHOT2" of a generated PNG sequence names it in
# the title (xdotool), sets the frame count and fits the time bar to it
# (screenshot); "SETFRAME1" clamps; "PLAY" runs the playback thread until
# "STOP"; "SETCURPANEL1" shows a panel where its window is (screenshots); rooms
# and layouts are chosen by name, the quad layout's gutter crossing the view
# area; "RUNSOLVER" opens the solve dialog (its opening note to a snooping
# client) and the solve ends; the machine's names come from the system;
# "RENDERSHOT1" writes the processed sequence, the frame's timecode burnt in
# while the burn-in is on, else equal to the source; "QUIT" on a changed scene
# brings the save question, answered No, and the program ends with status 0.
#   tests/app/remotescene.sh     (ZV_REMOTESCENE_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-remotescene
zv_gui_need remotescene "$PROGRAM" "$PROBE" "$DLG" xdotool ffmpeg python3 idiff oiiotool import convert compare
zv_gui_begin remotescene "$PREFIX" "${ZV_REMOTESCENE_DISPLAYS:-:631 :632 :633 :634}"
export ZENTROVUE_USER_FOLDER=$TMP/user
SNOOPER_PID=
zv_gui_on_exit() { [ -z "$SNOOPER_PID" ] || zv_end_child "$SNOOPER_PID"; }

PORT=$(zv_free_port)
PIN="pin-$RANDOM-$RANDOM"
mkdir -p "$TMP/plate"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x90:rate=24 -frames:v 12 -start_number 1 \
  "$TMP/plate/remoteplate.%04d.png" 9>&-
# The program keeps Unix paths; clients on this machine send them.
SEQ=$TMP/plate/remoteplate.0001.png

# Lines to the program over one connection, each reply line printed
# ("closed" when it closed).
ask() { python3 "$ROOT/tests/support/listenclient.py" ask "$PORT" "$PIN" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
probe() { "$PROBE" "$@" 9>&-; }
quoted() { local p=${1//\\/\\\\}; printf '"%s"' "$p"; }

zv_program_open "*" -port "$PORT" -pin "$PIN"

zv_expect "a new scene on the sequence" "$(ask "$(quoted "$SEQ") 0.0 NEWSHOT2 UNDOCOUNT SHOT 0 SHOT_FRAMECNT GET3")" "1 0 12 "
zv_wait_until 30 "the title to name the sequence" bash -c "xdotool search --name remoteplate >/dev/null"
echo "title: $(xdotool getwindowname "$(xdotool search --name remoteplate | head -1)")"
zv_expect "frames clamped to the shot" "$(ask "5 SETFRAME1 FRAME 500 SETFRAME1 FRAME 0 SETFRAME1 FRAME")" "5 11 0 "

# The time bar fitted to the shot's 12 frames: the current-frame marker of
# frame 5 spans x(5) to x(6) - 1 with x(f) = round(f * width / 12).
read -r X0 Y0 W H < <("$PROBE" child Zentrovue "*" TimeBar 9>&-) || fail "no time bar"
xof() { awk -v f="$1" -v w="$W" 'BEGIN { v = f * w / 12; r = int(v + 0.5); if (r - v == 0.5 && r % 2 != 0) r--; print r }'; }
marker_at() {  # frame
  import -window root "$TMP/shot.png"
  convert "$TMP/shot.png" -crop "${W}x1+${X0}+$((Y0 + H - 8))" +repage txt:- |
    awk 'index($0, "#40A0FF") { split($1, a, ","); x = a[1] + 0; if (first == "") first = x; last = x }
         END { if (first == "") print "none"; else print first, last }'
}
ask "5 SETFRAME1 REDRAW" >/dev/null
WANT="$(xof 5) $(($(xof 6) - 1))"
fitted() { local got; got=$(marker_at); [ "$got" = "$WANT" ] || [ "$got" = "$(($(xof 5) + 1)) $(($(xof 6) - 1))" ]; }
zv_wait_until 30 "the time bar to show frame 5 of 12 at columns $WANT (marker: $(marker_at))" fitted
cp "$TMP/shot.png" "$ROOT/build/remotescene-timebar.png"
echo "ok: the time bar shows 12 frames, frame 5 at columns $WANT of $W"
ask "0 SETFRAME1" >/dev/null
zv_expect "sizes of the shot" "$(ask "0 SHOTWIDTH1 0 SHOTHEIGHT1 0 0 FRAMEIMAGENAME2")" "160 90 $(quoted "$SEQ") "

# Playback: "PLAY" twice starts one; "STOP" asks it to end, then it is 0.
zv_expect "playing" "$(ask "PLAY PLAY ISPLAYING")" "1 "
playing_stopped() { [ "$(ask "ISPLAYING")" = "0 " ]; }
ask "STOP" >/dev/null
zv_wait_until 30 "the playback thread to end" playing_stopped

# The panel's window (through the window verbs) on the screen before and
# after: its place shows the panel once it is the current one.
shot() { import -window root "$1"; }
hex_at() {  # PNG X Y: the pixel's colour as RRGGBB
  convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6
}
changed_in() {  # BEFORE AFTER X Y W H: pixels that differ in that rectangle
  compare -metric AE -crop "$5x$6+$3+$4" "$1" "$2" null: 2>&1 | cut -d' ' -f1 || true
}
shot "$TMP/before-panel.png"
zv_expect "a panel shown" "$(ask "4 SETCURPANEL1 CURPANEL 16 SETCURPANEL1")" "4 BADARG "
read -r PL PT PR PB < <(ask "4 PANELWINDOW1 WINDOWPOS1")
echo "panel 4 at $PL $PT $PR $PB"
[ $((PR - PL)) -gt 20 ] && [ $((PB - PT)) -gt 20 ] || zv_fail "panel 4 has no window on the screen"
panel_shown() {
  shot "$TMP/after-panel.png"
  [ "$(changed_in "$TMP/before-panel.png" "$TMP/after-panel.png" "$PL" "$PT" $((PR - PL)) $((PB - PT)))" -gt $(((PR - PL) * (PB - PT) / 10)) ]
}
zv_wait_until 30 "panel 4 to show where its window is" panel_shown
cp "$TMP/after-panel.png" "$ROOT/build/remotescene-panel.png" 2>/dev/null || true
zv_expect "a room by name" "$(ask "\"Solver\" SETROOM1 ROOM \"No Such Room\" SETROOM1 ROOM")" "\"Solver\" \"Solver\" "
# The quad layout: the gutter (colour 95) crosses the view area's middle.
read -r VX VY VW VH < <(probe child Zentrovue "*" QuadView) || zv_fail "no view area"
shot "$TMP/before-quad.png"
echo "view area middle before: $(hex_at "$TMP/before-quad.png" $((VX + VW / 2)) $((VY + VH / 4)))"
zv_expect "a layout in other letter case" "$(ask "\"quad\" SETVIEW1 VIEW")" "\"Quad\" "
quad_gutter() {
  shot "$TMP/after-quad.png"
  [ "$(hex_at "$TMP/after-quad.png" $((VX + VW / 2)) $((VY + VH / 4)))" = 303030 ] &&
    [ "$(hex_at "$TMP/after-quad.png" $((VX + VW / 4)) $((VY + VH / 2)))" = 303030 ]
}
zv_wait_until 30 "the quad layout's gutter in the view area's middle" quad_gutter
cp "$TMP/after-quad.png" "$ROOT/build/remotescene-quad.png" 2>/dev/null || true
zv_expect "the platform" "$(ask "ZVPLATFORM ZVVERSION")" "\"PC64\" \"2023.10.1057\" "
NAMES=$(ask "COMPUTERNAME USERNAME")
echo "names: $NAMES"
# Wine gives the host name in capitals, as the system call does on Windows.
WANT_NAMES="\"$(hostname | tr '[:lower:]' '[:upper:]' | cut -c1-15)\" \"$(id -un)\" "
zv_expect "the machine's names" "$NAMES" "$WANT_NAMES"

# "RENDERSHOT1": the processed sequence written at once, one file per frame
# of the source's size. A new scene burns the frame's timecode into saved
# sequences (the burn-in preferences are on): those pixels alone differ from
# the source. With the burn-in turned off through the scene object every
# frame equals its source (idiff, PNG: exact).
mapfile -t SRC < <(ls "$TMP/plate"/*.png | sort)
render() {  # FOLDER
  mkdir -p "$TMP/$1"
  zv_expect "the render file set" "$(ask "BEGIN SHOT 0 SHOT_RENDER_FILE $(quoted "$TMP/$1/rendered.0001.png") SET4 \"out\" ACCEPT1 SHOT 0 SHOT_RENDER_FILE GET3")" "$(quoted "$TMP/$1/rendered.0001.png") "
  zv_expect "the rendering" "$(ask "0 RENDERSHOT1" "9 RENDERSHOT1")" "$(printf '1 \nBADARG 0 ')"
  mapfile -t OUT < <(ls "$TMP/$1"/*.png 2>/dev/null | sort)
  zv_expect "rendered frames" "${#OUT[@]}" "${#SRC[@]}"
  zv_expect "rendered size" "$(oiiotool --info "${OUT[0]}" | sed 's/.*: *//')" "$(oiiotool --info "${SRC[0]}" | sed 's/.*: *//')"
}
zv_expect "burn-in in saved sequences" "$(ask "\"burnInWhen\" \"SCENE\" GETKDVATTRvar")" "\"DBL\" 1.500000000000000e+01 "
render burnt
# Where the burnt frames differ: the box of the burnt text.
BOX=$(python3 - "${SRC[0]}" "${OUT[0]}" <<'PY' 9>&-
import subprocess, sys
def rgb(path):
    out = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return out
w, h = 160, 90
a, b = rgb(sys.argv[1]), rgb(sys.argv[2])
xs, ys = [], []
for i in range(w * h):
    if a[3 * i:3 * i + 3] != b[3 * i:3 * i + 3]:
        xs.append(i % w); ys.append(i // w)
print(len(xs), min(xs), min(ys), max(xs), max(ys)) if xs else print(0)
PY
)
echo "burnt frame 1: differing pixels, box (x0 y0 x1 y1): $BOX"
idiff "${SRC[0]}" "${OUT[0]}" >"$TMP/idiff.txt" 2>&1 || true
grep -m2 -E "Max error|pixels" "$TMP/idiff.txt" | sed 's/^ */  idiff (burnt): /' || true
read -r NDIFF X0 Y0 _ _ <<<"$BOX"
[ "$NDIFF" -gt 0 ] || fail "the burnt frame equals its source: nothing was burnt in"
# The text stands two cell heights above the foot, right of the centre line.
[ "$X0" -ge 40 ] && [ "$Y0" -ge 20 ] || fail "the burnt frame differs outside the burn-in text (box $BOX)"

zv_expect "burn-in turned off" \
  "$(ask "BEGIN 7 \"INT\" \"burnInWhen\" \"SCENE\" SETKDVATTRvar \"no burn-in\" ACCEPT1 \"burnInWhen\" \"SCENE\" GETKDVATTRvar")" \
  "\"DBL\" 7.000000000000000e+00 "
render clean
for i in "${!SRC[@]}"; do
  idiff "${SRC[$i]}" "${OUT[$i]}" >"$TMP/idiff.txt" 2>&1 || { cat "$TMP/idiff.txt"; fail "rendered frame $((i + 1)) differs from its source"; }
done
echo "ok: ${#OUT[@]} rendered frames equal their sources (idiff)"

# "RUNSOLVER": the solve dialog opens and ends: cancelled (it then waits to
# be closed), or done, closing itself with the solve's step on the undo list.
# A snooping client sees the dialog open, whether or not it closes itself.
python3 "$ROOT/tests/support/listenclient.py" snoop "$PORT" "$PIN" "$TMP/notes.txt" 9>&- &
SNOOPER_PID=$!
zv_wait_until 30 "the client to snoop" grep -qx snooping "$TMP/notes.txt"
zv_expect "the solve asked for" "$(ask "0 RUNSOLVER DEPTH")" "0 "
solve_opened() { grep -qE '^[0-9]+ "[0-9a-f]{16}" 4 "(Cranking away\.\.\.|Done solving\.|Cancelled)' "$TMP/notes.txt"; }
zv_wait_until 60 "the solve dialog to open" solve_opened
echo "the solve dialog's opening: $(grep -m1 -E '^[0-9]+ "[0-9a-f]{16}" 4 "(Cranking|Done|Cancelled)' "$TMP/notes.txt")"
solve_ended() {
  dlg wait Cancelled 0 >/dev/null 2>&1 && return 0
  [ "$(ask "TOPUNDONAME")" = '"3-D solver" ' ]
}
zv_wait_until 60 "the solve to end" solve_ended
zv_end_child "$SNOOPER_PID"
SNOOPER_PID=
if dlg wait Cancelled 0 >/dev/null 2>&1; then
  dlg press Cancelled 1 || true
  dlg gone Cancelled 30 || zv_fail "the cancelled solve dialog stays open"
fi

# "QUIT" on a changed scene: the save question, answered No; the program ends.
zv_expect "a change" "$(ask "BEGIN SCENE SCENE_ANIMS 3 SET3 \"remote\" ACCEPT1 HASCHANGED")" "1 "
ask "QUIT" >/dev/null || true
zv_wait_until "${EXIT_TIMEOUT:-$ZV_GUI_TIMEOUT}" "the program to end (the save box answered No)" \
  zv_answering 7 zv_not_running "$PROGRAM_PID"
zv_program_ends
echo "remotescene: a new scene on a sequence named in the title, frames clamped, playback started and stopped, a panel shown, a room and a layout by name, the processed sequence rendered (burnt in, then equal to its source), the machine's names, QUIT through the save question"
