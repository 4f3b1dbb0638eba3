#!/usr/bin/env bash
# The hierarchy view's mesh replacement, with real input, in a Hierarchy View
# pane of the program under its own Xvfb and Wine prefix: the GeoH object
# "Root" holds the mesh "Ball", and dragging the mesh "Box" (under "walker")
# onto Root asks "Replace existing mesh Ball on Root with dragged mesh Box?
# ..." in a box titled "Zentrovue" with Yes, No and Cancel. Cancel keeps
# Ball under Root and Box under walker; No parents Box under Root beside
# Ball; Yes replaces Ball by Box (Root lists Box alone, Ball is parentless).
# Each answer is a real click on the box's button. Screenshots in
# build/hierreplace-*.png.
#   tests/app/hierreplace.sh    (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
source "$ROOT/tests/support/paneltest.sh"
source "$ROOT/tests/support/hiertest.sh"
PREFIX=$ROOT/build/wineprefix-hierreplace
zv_gui_need hierreplace "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin hierreplace "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :445 :446 :447 :448"
zv_gui_on_exit() {
  import -window root "$ROOT/build/hierreplace-last.png" 2>/dev/null || true
}
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
W=640 H=360 FRAMES=4
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
hier() { "$TMP/zvhierscene" "$@" 9>&-; }
QUESTION="Replace existing mesh Ball on Root with dragged mesh Box? This will avoid clobbering vertex weights on Root and all its children."

hier_scene ball
zv_program_open "hier*" "$TMP/hier.zvj"
P=$(hier_pane) || zv_fail "no hierarchy pane"
read -r PX PY PW PH <<<"$P"

# The rows as the saved scene lists them: "text" after ten fields.
rows() {  # FILE
  zv_command IDM_FILE_SAVE
  hier rows "$TMP/hier.zvj" "$PW" "$PH" 0 0 >"$1" || zv_fail "no rows"
}
names() { awk 'NR > 1 { t = $0; for (i = 0; i < 10; i++) sub(/^[^ ]+ /, "", t); print $3, t }' "$1"; }
# The meshes listed right below an object row (one level deeper).
under() {  # FILE OBJECT
  names "$1" | awk -v o="$2" '$2 == o && !d { d = $1 + 1; next } d && $1 == d { print $2; next } d && $1 < d { exit }'
}
row_top() {  # FILE NAME
  names "$1" >/dev/null
  awk -v n="$2" 'NR > 1 { t = $0; for (i = 0; i < 10; i++) sub(/^[^ ]+ /, "", t); if (index(t, n) == 1) { print $2, $3; exit } }' "$1"
}
drag_box_onto_root() {
  local file=$TMP/rows-now.txt box_y box_d root_y
  rows "$file"
  read -r box_y box_d < <(row_top "$file" Box) || zv_fail "no Box row"
  read -r root_y _ < <(row_top "$file" Root) || zv_fail "no Root row"
  xdotool mousemove $((PX + box_d * 16 + 24)) $((PY + box_y + 8))
  zv_settle
  xdotool mousedown 1
  zv_settle
  for step in 1 2 3 4; do
    xdotool mousemove $((PX + box_d * 16 + 24)) $((PY + box_y + 8 + (root_y - box_y) * step / 4))
    zv_settle
  done
  xdotool mouseup 1
  dlg wait Zentrovue "$ZV_GUI_TIMEOUT" || { shot; cp "$TMP/screen.png" "$ROOT/build/hierreplace-fail.png"; zv_fail "no question"; }
  zv_settle "#32770" Zentrovue
}
answer() {  # BUTTON-ID NAME
  local x y w h
  read -r x y w h < <(probe child "#32770" Zentrovue "Button#$1") || zv_fail "no $2 button"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle "#32770" Zentrovue
  xdotool click 1
  # The first change after undos asks once whether undo should branch: No.
  if ! dlg gone Zentrovue 5 && dlg text Zentrovue 65535 2>/dev/null | grep -q "^Enable branching undo"; then
    read -r x y w h < <(probe child "#32770" Zentrovue "Button#7") || zv_fail "no No button in the branching question"
    xdotool mousemove $((x + w / 2)) $((y + h / 2))
    zv_settle "#32770" Zentrovue
    xdotool click 1
  fi
  if ! dlg gone Zentrovue "$ZV_GUI_TIMEOUT"; then
    shot
    cp "$TMP/screen.png" "$ROOT/build/hierreplace-fail.png"
    zv_fail "a box stayed after $2: \"$(dlg text Zentrovue 65535 2>/dev/null || true)\""
  fi
  zv_settle
}
undo_to() {  # STEP
  for _ in $(seq 10); do
    [ "$(newest_undo || true)" = "$1" ] && return 0
    zv_command IDM_EDIT_UNDO
  done
  zv_fail "the undo history does not come back to \"$1\""
}

rows "$TMP/rows-start.txt"
[ "$(under "$TMP/rows-start.txt" Root | tr '\n' ' ')" = "Ball arm " ] || [ "$(under "$TMP/rows-start.txt" Root | grep -c Ball)" = 1 ] ||
  zv_fail "Root does not hold Ball at the start: $(names "$TMP/rows-start.txt")"
START_UNDO=$(newest_undo || true)

# ---- Cancel: the old mesh stays
drag_box_onto_root
zv_expect "the question" "$(dlg text Zentrovue 65535 2>/dev/null || dlg text Zentrovue 0xFFFF)" "$QUESTION"
for b in 6:Yes 7:No 2:Cancel; do probe child "#32770" Zentrovue "Button#${b%%:*}" >/dev/null || zv_fail "no ${b#*:} button"; done
shot
cp "$TMP/screen.png" "$ROOT/build/hierreplace-question.png"
answer 2 Cancel
rows "$TMP/rows-cancel.txt"
under "$TMP/rows-cancel.txt" Root | grep -qx Ball || zv_fail "Cancel took Ball from Root"
under "$TMP/rows-cancel.txt" Root | grep -qx Box && zv_fail "Cancel put Box under Root"
under "$TMP/rows-cancel.txt" walker | grep -qx Box || zv_fail "Cancel moved Box from walker"
echo "ok: the question asks to replace Ball on Root by Box; Cancel keeps Ball and leaves Box under walker"

# ---- No: a plain drop, Box under Root beside Ball
drag_box_onto_root
answer 7 No
expect_undo "Change ownership"
rows "$TMP/rows-no.txt"
under "$TMP/rows-no.txt" Root | grep -qx Box || zv_fail "No did not put Box under Root: $(names "$TMP/rows-no.txt")"
under "$TMP/rows-no.txt" Root | grep -qx Ball || zv_fail "No took Ball from Root"
echo "ok: No parents Box under Root beside Ball"
undo_to "$START_UNDO"

# ---- Yes: Box replaces Ball
drag_box_onto_root
answer 6 Yes
expect_undo "Change ownership"
rows "$TMP/rows-yes.txt"
shot
cp "$TMP/screen.png" "$ROOT/build/hierreplace-yes.png"
under "$TMP/rows-yes.txt" Root | grep -qx Box || zv_fail "Yes did not attach Box to Root: $(names "$TMP/rows-yes.txt")"
under "$TMP/rows-yes.txt" Root | grep -qx Ball && zv_fail "Yes left Ball on Root"
echo "ok: Yes replaces Ball by Box on Root"
zv_gui_close_unsaved
echo "hierreplace: the replacement question with Cancel, No and Yes"
