#!/usr/bin/env bash
# Clicks, renames and a drag in the hierarchy view, with real input, in a
# view-area pane over the generated scene of hierview.sh. On the rows the row
# model lays out: the eye of the hidden mesh "Floor" shows it ("Set
# visibility"), its padlock opens ("Set locked"), Control on the eye of the
# GeoH object "Root" hides it and its child "arm", the expander of "walker"
# closes it without an undo step, a double-click on "extra1" renames it
# through the "Set Name" dialog ("Change name"), and dragging the mesh "Box"
# onto "Root" shows the status text and gives it a new owner ("Change
# ownership"). Each change shows on screen; every step is undone from the Edit
# menu, after which the saved scene lists the same rows as the one opened.
# Leaves no process behind.
#   tests/app/hierclicks.sh     (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
source "$ROOT/tests/support/paneltest.sh"
source "$ROOT/tests/support/hiertest.sh"
PREFIX=$ROOT/build/wineprefix-hierclicks
zv_gui_need hierclicks "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin hierclicks "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :441 :442 :443 :444"
zv_gui_on_exit() {
  xdotool keyup ctrl shift 2>/dev/null || true
  import -window root "$ROOT/build/hierclicks-last.png" 2>/dev/null || true
}
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
W=640 H=360 FRAMES=4

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
hier() { "$TMP/zvhierscene" "$@" 9>&-; }

hier_scene
C88=$(hier colour 88)
zv_program_open "hier*" "$TMP/hier.zvj"

# The pane: a perspective pane's pane-type button, then Hierarchy View.
P=$(hier_pane) || zv_fail "no hierarchy pane"
read -r PX PY PW PH <<<"$P"
hier rows "$TMP/hier.zvj" "$PW" "$PH" 0 0 >"$TMP/rows.txt" || zv_fail "no rows"
R=$(awk 'NR == 1 { print $2 }' "$TMP/rows.txt")
# The top and depth of the row whose text begins with NAME.
row_of() {
  local i top depth rest
  while read -r i top depth _ _ _ _ _ _ _ rest; do
    case "$rest" in "$1"*) echo "$top $depth"; return 0 ;; esac
  done < <(tail -n +2 "$TMP/rows.txt")
  return 1
}
read -r FLOOR_Y _ < <(row_of Floor) || zv_fail "no Floor row"
read -r ROOT_Y _ < <(row_of "Root") || zv_fail "no Root row"
read -r ARM_Y _ < <(row_of "arm") || zv_fail "no arm row"
read -r WALK_Y WALK_D < <(row_of "walker") || zv_fail "no walker row"
read -r BOX_Y BOX_D < <(row_of "Box") || zv_fail "no Box row"
read -r EXTRA_Y EXTRA_D < <(row_of "extra1") || zv_fail "no extra1 row"

at() { shot; pixel $((PX + $1)) $((PY + $2)); }
is() { near "$(at "$1" "$2")" "$3" "${4:-12}"; }
wait_is() {  # X Y RRGGBB WHAT
  zv_poll "$ZV_GUI_TIMEOUT" is "$1" "$2" "$3" || zv_fail "$4 (the pixel is $(at "$1" "$2"), wanted $3)"
  echo "ok: $4"
}
eye() { echo $((R - 64 + 8)) $(($1 + 8)); }
undo() { zv_command IDM_EDIT_UNDO; }

START_UNDO=$(newest_undo || true)

# ---- the eye of the hidden mesh: shown, then undone
wait_is $(eye "$FLOOR_Y") "$C88" "Floor's eye is closed at the start"
click_at $((PX + R - 64 + 8)) $((PY + FLOOR_Y + 8))
expect_undo "Set visibility"
wait_is $(eye "$FLOOR_Y") E0E0E0 "a click on Floor's eye opens it"
undo
wait_is $(eye "$FLOOR_Y") "$C88" "undo closes Floor's eye again"

# ---- the padlock of the locked mesh: opened, then undone
click_at $((PX + R - 16 + 8)) $((PY + FLOOR_Y + 8))
# The first change after an undo asks once whether undo should branch: No.
probe answer Zentrovue 7 "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "no question about branching undo"
expect_undo "Set locked"
wait_is $((R - 16 + 8)) $((FLOOR_Y + 11)) "$C88" "a click on Floor's padlock opens it"
undo
wait_is $((R - 16 + 8)) $((FLOOR_Y + 11)) D83030 "undo locks Floor again"

# ---- Control on the eye of a GeoH object: it and its child hide
xdotool keydown ctrl
click_at $((PX + R - 64 + 8)) $((PY + ROOT_Y + 8))
xdotool keyup ctrl
expect_undo "Set visibility"
wait_is $(eye "$ROOT_Y") "$C88" "Control-click closes Root's eye"
wait_is $(eye "$ARM_Y") "$C88" "and arm's below it"
undo
wait_is $(eye "$ARM_Y") E0E0E0 "undo opens arm's eye again"

# ---- the expander: walker closes without an undo step
before=$(newest_undo || true)
click_at $((PX + WALK_D * 16 + 8)) $((PY + WALK_Y + 8))
wait_is $((WALK_D * 16 + 6)) $((WALK_Y + 10)) C8C8C8 "walker's chevron points right"
zv_expect "the expander adds no undo step" "$(newest_undo || true)" "$before"
click_at $((PX + WALK_D * 16 + 8)) $((PY + WALK_Y + 8))
wait_is $((WALK_D * 16 + 10)) $((WALK_Y + 6)) C8C8C8 "walker's chevron points down again"

# ---- rename through the name dialog
xdotool mousemove $((PX + EXTRA_D * 16 + 24)) $((PY + EXTRA_Y + 8))
zv_settle
xdotool click --repeat 2 --delay 80 1
dlg wait "Set Name" "$ZV_GUI_TIMEOUT" || zv_fail "no name dialog on a double-click"
zv_expect_text "the name dialog holds the item's name" "Set Name" 1354 "extra1"
dlg settext "Set Name" 1354 "Point9"
dlg notify "Set Name" 1 0
expect_undo "Change name"
echo "ok: a double-click renames extra1 through the name dialog"

# ---- dragging Box onto Root: the status text, then the new owner
xdotool mousemove $((PX + BOX_D * 16 + 24)) $((PY + BOX_Y + 8))
zv_settle
xdotool mousedown 1
zv_settle
for step in 1 2 3 4; do
  xdotool mousemove $((PX + BOX_D * 16 + 24)) $((PY + BOX_Y + 8 + (ROOT_Y - BOX_Y) * step / 4))
  zv_settle
done
xdotool mouseup 1
expect_undo "Change ownership"
zv_command IDM_FILE_SAVE
hier rows "$TMP/hier.zvj" "$PW" "$PH" 0 0 >"$TMP/rows-drop.txt" || zv_fail "no rows after the drop"
awk 'NR > 1 { t = $0; for (i = 0; i < 10; i++) sub(/^[^ ]+ /, "", t); print t }' "$TMP/rows-drop.txt" |
  grep -A1 "^Root" | tail -1 | grep -qx "Box" || zv_fail "Box is not listed under Root after the drop: $(cat "$TMP/rows-drop.txt")"
echo "ok: dragging Box onto Root is one step \"Change ownership\" and lists Box under Root"

# ---- everything undone: the saved scene lists the rows it was opened with
for _ in $(seq 30); do
  [ "$(newest_undo || true)" = "$START_UNDO" ] && break
  undo
done
zv_expect "every step undone" "$(newest_undo || true)" "$START_UNDO"
zv_command IDM_FILE_SAVE
hier rows "$TMP/hier.zvj" "$PW" "$PH" 0 0 >"$TMP/rows-after.txt" || zv_fail "no rows after"
diff "$TMP/rows.txt" "$TMP/rows-after.txt" >&2 || zv_fail "the undone scene lists other rows"
echo "ok: after the undos the saved scene lists the rows it was opened with"
zv_gui_close_unsaved
echo "hierclicks: eye, padlock, Control on a GeoH eye, the expander, a rename through the dialog and a drag onto a new owner, each undone"
