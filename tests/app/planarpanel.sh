#!/usr/bin/env bash
# The planar panel and the planar options panel in the program under its own
# Xvfb and Wine prefix, with real input, on a generated scene (File > New on a
# 10-frame noise sequence with four ordinary trackers). The planar panel opens
# from the Window menu docked, in the panel colours, its lists showing the
# next tracker's "3D Perspective", "Low" and "None" with nothing selected;
# "Create" latches and lights; "Delete" with nothing selected toggles
# delete-tracker mode and releases "Create"; "More" opens the options panel
# floating in a carrier of its own, clear of the docked panel, its alpha list
# showing "Ignore"; Ctrl+"More" opens the "Planar Tracking" script bar and
# leaves the options panel; another room closes the planar panel, ends
# delete-tracker mode, and a camera-view click selects a tracker again; the
# planar panel opened docked again brings the wanted options panel back
# floating; "More" closes it, and again opens it. With two
# planar trackers: a row of the options list selects its tracker ("Select planar
# tracker"), the motion list shows and sets its type ("Planar motion type"), and
# the Delete key in the list deletes it in one step ("Delete tracker"). "Create"
# and four clicks make a planar tracker ("Create planar tracker"); the panel's
# Play tracks to the end of the play range as a job ("Run Trackers"), and the
# next run's progress dialog "Planar Tracking" stops at its Cancel.
# Screenshots are kept in build/planarpanel-*.png. Leaves no process behind.
#   tests/app/planarpanel.sh     (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
source "$ROOT/tests/support/paneltest.sh"
PREFIX=$ROOT/build/wineprefix-planarpanel
zv_gui_need planarpanel "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin planarpanel "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :385 :386 :387 :388"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvcoordpanel" "$@" 9>&-; }

panel_tracker_scene "$TMP/pln.zvj"
# The script bar Ctrl+"More" opens, in the user's script folder.
mkdir -p "$ZENTROVUE_USER_FOLDER/scripts"
printf '//TOOLBAR Planar Tracking\n"Undo" "Edit|Undo"\n' >"$ZENTROVUE_USER_FOLDER/scripts/planar.tbi"
zv_program_open "pln*" "$TMP/pln.zvj"

rect() { panel_rect "$1"; }
absent() { ! rect "$1" >/dev/null 2>&1; }
colour() { tool colour "$1"; }
# A control's text, in the main window or a floating carrier.
ctl_text() { probe text Zentrovue "$ANY" "$1" 2>/dev/null || probe text Carrier "*" "$1"; }
expect_text() { zv_wait_output "$1 shows \"$3\"" "$3" ctl_text "$2"; }
unlit() { shot; ! near "$(face "$1")" "$(colour 0)" 8; }
wait_unlit() {  # CHILD WHAT
  zv_poll "$ZV_GUI_TIMEOUT" unlit "$1" || zv_fail "$2 (waited ${ZV_GUI_TIMEOUT}s)"
  echo "ok: $2"
}
crop_panel() {  # FILE
  local x y w h
  read -r x y w h < <(rect "Butt#1052") || return 0
  convert "$TMP/screen.png" -crop "220x760+$((x - 14))+$((y - 100))" "$1" 9>&- || true
}

# A pixel of a button's icon: DX DY in its 16-pixel cell, centred in the button.
icon_px() {  # CHILD DX DY
  local x y w h
  read -r x y w h < <(rect "$1") || zv_fail "no control $1"
  pixel $((x + (w - 16) / 2 + $2)) $((y + (h - 16) / 2 + $3))
}
expect_icons() {  # WHAT CHILD DX DY RRGGBB ...
  local what=$1 c dx dy want got
  shift
  while [ $# -ge 4 ]; do
    c=$1 dx=$2 dy=$3 want=$4
    shift 4
    got=$(icon_px "$c" "$dx" "$dy")
    near "$got" "$want" 10 || zv_fail "$what: $c at ($dx, $dy) of its icon is $got, not $want"
  done
  echo "ok: $what"
}
GREEN=38c848 RED=e03838 GREY=d8d8d8

# ---- the planar panel from the Window menu, nothing selected
zv_command IDM_WINDOW_PLANAR
zv_wait_for "the planar panel" zv_quiet rect "Butt#1052"
zv_settle
expect_text "the motion-type list" "Boxer#2150" "3D Perspective"
expect_text "the detail list" "Boxer#2157" "Low"
expect_text "the lighting list" "Boxer#2156" "None"
shot
read -r cx cy cw ch < <(rect "Butt#1052")
read -r dx dy dw dh < <(rect "Butt#1062")
zv_expect "the panel's background between Create and Delete is colour 88" \
  "$(near "$(pixel $(((cx + cw + dx) / 2)) $((cy + ch / 2)))" "$(colour 88)" 4 && echo yes)" yes
unlit "Butt#1052" || zv_fail "\"Create\" is lit before it is clicked"
crop_panel "$ROOT/build/planarpanel-empty.png"
# Create's plus, Delete's cross, Enable's disk, More's middle dot, the padlock's body
expect_icons "the planar panel's button icons" "Butt#1052" 8 8 $GREEN "Butt#1062" 8 8 $RED \
  "Butt#1049" 8 8 $GREEN "Butt#2169" 8 8 $GREY "Butt#1054" 8 11 $GREY

# ---- Create latches; Delete with nothing selected toggles delete-tracker mode
click "Butt#1052"
wait_lit "Butt#1052" "\"Create\" is latched and lit"
expect_text "the motion-type list after Create" "Boxer#2150" "3D Perspective"
click "Butt#1062"
wait_lit "Butt#1062" "\"Delete\" with nothing selected lights delete-tracker mode"
wait_unlit "Butt#1052" "\"Create\" is released by delete-tracker mode"
shot
crop_panel "$ROOT/build/planarpanel-delete.png"
click "Butt#1062"
wait_unlit "Butt#1062" "a second \"Delete\" ends delete-tracker mode"

# ---- More opens the options panel: nothing selected, everything disabled
click "Butt#1062"
wait_lit "Butt#1062" "delete-tracker mode on again"
click "Butt#2169"
zv_wait_for "the planar options panel" zv_quiet rect "Butt#2151"
zv_settle
# Floating in its own carrier, to the right of the docked planar panel.
floats() { probe child Carrier "Planar Options" - >/dev/null 2>&1; }
floats || zv_fail "the options panel is not in a floating carrier of its own"
read -r ox _ _ _ < <(probe child Carrier "Planar Options" -)
read -r px _ pw _ < <(rect "^Butt#1052") || zv_fail "no planar panel"
[ "$ox" -ge $((px + pw)) ] || zv_fail "the floating options panel (x $ox) covers the planar panel (x $px to $((px + pw)))"
echo "ok: \"More\" opens the options panel floating beside the docked planar panel"
expect_text "the alpha list" "Boxer#2160" "Ignore"
shot
convert "$TMP/screen.png" -crop "240x500+$(($(rect "Butt#2151" | cut -d' ' -f1) - 160))+$(($(rect "Butt#2151" | cut -d' ' -f2) - 60))" \
  "$ROOT/build/planarpanel-options.png" 9>&- || true
# the stack arrows, Create's plus, Circle's ring, Delete's cross, the mask moves,
# the polarity's plus (its upright bar: state 0)
expect_icons "the options panel's button icons" "Butt#2151" 8 8 $GREY "Butt#2152" 8 8 $GREY \
  "Butt#1277" 8 8 $GREEN "Butt#1278" 8 3 $GREY "Butt#1275" 8 8 $RED "Butt#1263" 8 8 $GREY \
  "Butt#1265" 8 8 $GREY "Butt#2149" 8 8 $GREY "Butt#2149" 8 4 $GREY

# ---- Ctrl+"More" opens the "Planar Tracking" script bar, the options panel stays
read -r mx my mw mh < <(rect "Butt#2169") || zv_fail "no More button"
xdotool mousemove $((mx + mw / 2)) $((my + mh / 2)); zv_settle
xdotool keydown ctrl; zv_settle
xdotool click 1; zv_settle
xdotool keyup ctrl; zv_settle
dlg wait "Planar Tracking" "$ZV_GUI_TIMEOUT" || zv_fail "Ctrl+\"More\" opened no \"Planar Tracking\" script bar"
zv_expect "the script bar's button" "$(dlg children "Planar Tracking" | awk '$2 == "Butt" { t = $0; sub(/.*\[/, "", t); sub(/\]$/, "", t); print t }')" "Undo"
floats || zv_fail "Ctrl+\"More\" closed the options panel"
echo "ok: Ctrl+\"More\" opens the \"Planar Tracking\" script bar and leaves the options panel open"
probe close "#32770" "Planar Tracking" || zv_fail "cannot close the script bar"
dlg gone "Planar Tracking" "$ZV_GUI_TIMEOUT" || zv_fail "the script bar stays"

# ---- another room closes the planar panel and ends delete-tracker mode: camera-view
# clicks select trackers again
zv_command IDM_WINDOW_SUMM
zv_wait_for "the planar panel to close" absent "Butt#1052"
read -r vx vy vw vh < <(rect CamVu) || zv_fail "no camera view"
shot
read -r ax ay < <(image_centre $vx $vy $vw $vh) || zv_fail "no image in the camera view"
click_at "$ax" "$ay"
expect_undo "Select Tracker"

# ---- the Planar room again: the wanted options panel floats again beside the docked
# planar panel, delete-tracker mode off; "More" closes it, and again opens it
zv_command IDM_WINDOW_PLANAR
zv_wait_for "the planar panel again" zv_quiet rect "Butt#1052"
zv_wait_for "the wanted options panel floating again" floats
wait_unlit "Butt#1062" "delete-tracker mode ended with the panel"
shot
crop_panel "$ROOT/build/planarpanel-final.png"
click "Butt#2169"
zv_wait_for "\"More\" to close the floating options panel" absent "Butt#2151"
click "Butt#2169"
zv_wait_for "\"More\" to open the options panel again" floats
echo "ok: the wanted options panel came back floating with the docked planar panel; \"More\" closes it and opens it"
# ---- two planar trackers: the options list in stacking order, a row selects its
# tracker, the motion list shows its type and sets it, the Delete key deletes it
zv_gui_close_unsaved
zv_engine_tool zvplanarpanel
"$TMP/zvplanarpanel" planar "$TMP/pln.zvj" "$TMP/pln2.zvj" 9>&- || zv_fail "cannot make the planar trackers"
# Without the second panel the room shows the planar panel alone: the options
# panel comes by "More", and the wanted flag brings it back with the docked panel.
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" secondPan=0 9>&- || zv_fail "cannot set the preferences"
# The second tracking run waits at its start until its Cancel is pressed.
ZENTROVUE_TEST_DOORS=1 ZENTROVUE_HOLD_JOB=2 zv_program_open "pln2*" "$TMP/pln2.zvj"
zv_command IDM_WINDOW_PLANAR
zv_wait_for "the planar panel" zv_quiet rect "Butt#1052"
zv_settle
absent "Butt#2151" || zv_fail "the options panel opened without the second panel or \"More\""
click "Butt#2169"
zv_wait_for "the options panel from \"More\"" floats
zv_command IDM_WINDOW_SUMM
zv_wait_for "the planar panel to close" absent "Butt#1052"
absent "Butt#2151" || zv_fail "the options panel stayed after its planar panel closed"
zv_command IDM_WINDOW_PLANAR
zv_wait_for "the planar panel" zv_quiet rect "Butt#1052"
zv_wait_for "the wanted options panel floating again with the docked planar panel" floats
zv_wait_for "the options panel" zv_quiet rect "Lister#1261"
zv_settle
read -r lx ly lw lh < <(rect "Lister#1261") || zv_fail "no tracker list"
click_at $((lx + lw / 3)) $((ly + 8))
expect_undo "Select planar tracker"
expect_text "the motion list of the selected planar tracker" "Boxer#2150" "3D Perspective"
read -r mx my mw mh < <(rect "Boxer#2150") || zv_fail "no motion list"
click_at $((mx + mw / 2)) $((my + mh / 2)) 4
expect_undo "Planar motion type"
expect_text "the motion list after one wheel step up" "Boxer#2150" "2D TRSA"
shot
crop_panel "$ROOT/build/planarpanel-planar.png"
click_at $((lx + lw / 3)) $((ly + 8))
zv_settle
xdotool key Delete
expect_undo "Delete tracker"

# ---- "Create" and four clicks round a quadrilateral make a planar tracker
click "Butt#1052"
wait_lit "Butt#1052" "\"Create\" is latched for the new tracker"
read -r vx vy vw vh < <(rect CamVu) || zv_fail "no camera view"
shot
read -r ax ay < <(image_centre $vx $vy $vw $vh) || zv_fail "no image in the camera view"
# corners 0, 1, 3 and 2: top left, top right, bottom right, bottom left
for c in "-60 -40" "60 -40" "60 40" "-60 40"; do
  set -- $c
  xdotool mousemove $((ax + $1)) $((ay + $2)); zv_settle
  xdotool click 1; zv_settle
done
expect_undo "Create planar tracker"
wait_unlit "Butt#1052" "the fourth click ends the creation and releases \"Create\""
shot
convert "$TMP/screen.png" -crop "${vw}x${vh}+$vx+$vy" "$ROOT/build/planarpanel-created.png" 9>&- || true
# Its outline is drawn along the top edge between the clicked corners.
outline=$(python3 - "$TMP/screen.ppm" $ax $((ay - 40)) <<'PY'
import sys
d = open(sys.argv[1], "rb").read().split(maxsplit=4)
w = int(d[1]); pix = d[4]
x, y = int(sys.argv[2]), int(sys.argv[3])
grey = lambda p: max(p) - min(p) <= 12
print(sum(1 for dy in range(-3, 4) if not grey(pix[((y + dy) * w + x) * 3:((y + dy) * w + x) * 3 + 3])))
PY
)
[ "$outline" -gt 0 ] || zv_fail "no coloured outline on the new tracker's top edge at ($ax, $((ay - 40)))"
echo "ok: \"Create\" and four clicks made a planar tracker in one step \"Create planar tracker\", its outline drawn"

# ---- the panel's Play tracks to the end of the play range as a job with progress:
# the window answers at once after it, and the next run's Cancel stops it
frame_shown() { probe text Zentrovue "$ANY" "REdit#1067" 2>/dev/null; }
click "Butt#1057"
expect_undo "Run Trackers"
zv_wait_output "the frame after the run" "$((FRAMES - 1))" frame_shown
zv_command IDM_VIEW_REWIND
zv_wait_output "the frame after Rewind" "0" frame_shown
echo "ok: Play ran the planar trackers to the end of the play range in one step \"Run Trackers\"; Rewind answered at once"
PROGRESS="Planar Tracking"
click "Butt#1057"
dlg wait "$PROGRESS" "$ZV_GUI_TIMEOUT" || zv_fail "no progress dialog \"$PROGRESS\" for the second run"
shot
cp "$TMP/screen.png" "$ROOT/build/planarpanel-tracking.png"
read -r BX BY BW BH < <(probe child "#32770" "$PROGRESS" "Button#2") || zv_fail "no Cancel button in the progress dialog"
xdotool mousemove $((BX + BW / 2)) $((BY + BH / 2)); zv_settle
xdotool click 1
dlg gone "$PROGRESS" "$ZV_GUI_TIMEOUT" || zv_fail "Cancel left the planar tracking run going"
zv_wait_output "the frame after the stopped run" "0" frame_shown
echo "ok: the second run's progress dialog \"$PROGRESS\" and its Cancel stopped it at its first frame"
zv_gui_close_unsaved
echo "planarpanel: the panel from the Window menu with the next tracker's lists, Create latched, Delete toggling delete-tracker mode, More with the options panel, delete-tracker mode ended with the panel and camera-view selection again, the options list selecting and deleting a planar tracker, the motion list setting its type"
