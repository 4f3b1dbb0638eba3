#!/usr/bin/env bash
# The clean-up and coalescing dialogs on a solved scene, in the program under
# its own Xvfb and Wine prefix: File > New on a 10-frame 640 x 360 noise PNG
# sequence; a native helper (tests/app/zvtrkpanel.cpp) adds a camera sliding
# sideways on a solved path, and solved trackers tracked where their points
# project: A1/A2 (frames 0-4 and 5-9, 1e-6 apart), B1/B2 (1e-4 apart) and C,
# 20 hpix off its point at frame 7; two unsolved trackers T and U.
# - "Coalesce Closest in 3-D": its controls are there; a real drag of the
#   distance spinner to the right (one step of 0.00001 per 4 pixels) shows
#   "Would merge away 2 trackers" while held; the release leaves every
#   tracker and frame record as it was; "Coalesce" then merges the two pairs at the distance
#   shown (7 trackers to 5), one undo step.
# - "Coalesce Nearby Trackers": its controls are there; "Cancel" leaves the
#   trackers.
# - "Coalesce Nearby Trackers" after the clean-up: "Examine" counts what
#   "Coalesce" would remove (none with the defaults, which leave out supervised
#   trackers; one of each pair A1/A2 and B1/B2 with supervised ones included), as a native run of the same engine on
#   the same scene counts; "Coalesce" then leaves the trackers of that native
#   run, one undo step "Coalesce trackers" above Examine's "Select trackers to
#   coalesce" (both trackers of each pair selected), whose undo gives back the
#   scene's trackers; opened again it keeps those settings, and "Cancel"
#   after "Examine" gives back the selection.
# - The clean-up dialog: titled without "UNSOLVED", its labels count the
#   trackers and the unsolved ones, its controls are there; "Fix" clears C's
#   bad frame 7 as one undo step "Apply fixes".
# Screenshots of the dialogs are kept in build/trkpanelsolved-*.png.
# Leaves no process behind.
#   tests/app/trkpanelsolved.sh     (ZV_TRKPANELSOLVED_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-trkpanelsolved
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need trkpanelsolved "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import \
  python3
zv_gui_on_exit() { [ -z "${ZV_TRKPANELSOLVED_KEEP:-}" ] || cp "$TMP"/*.zvj "$ROOT/build/" 2>/dev/null || true; }
zv_gui_begin trkpanelsolved "$PREFIX" "${ZV_TRKPANELSOLVED_DISPLAYS:-:299 :300 :301 :302}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/trkpanelsolved-failed.png"
  zv_fail "$* (screen kept in build/trkpanelsolved-failed.png)"
}

zv_engine_tool zvprefs
zv_engine_tool zvtrkpanel
zv_engine_tool zvcamedit
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 wrapcursor=0 9>&- || zv_fail "cannot set the preferences"
for ((f = 1; f <= FRAMES; f++)); do
  convert -seed 5 -size ${W}x$H xc:gray50 +noise Random -colorspace gray -depth 8 \
    "PNG24:$TMP/plates/noise.$(printf %04d $f).png" 9>&- || zv_fail "cannot make frame $f"
done

zv_program_open "*"
zv_new_scene_on "$TMP/plates/noise.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvtrkpanel" add "$TMP/base.zvj" "$TMP/trk.zvj" 9>&- || zv_fail "cannot add the trackers"
"$TMP/zvtrkpanel" solved "$TMP/trk.zvj" "$TMP/solved.zvj" 9>&- || zv_fail "cannot solve the scene"
zv_expect "the helper's scene: 7 trackers, 5 solved" "$("$TMP/zvtrkpanel" count "$TMP/solved.zvj" 9>&-)" "7 5"
# The work file; the helper's own output stays as written.
cp "$TMP/solved.zvj" "$TMP/work.zvj"

zv_program_open "work*" "$TMP/work.zvj"
"$PANELS" tab 3 9>&- || zv_fail "cannot select the Trackers room"
zv_poll "$ZV_GUI_TIMEOUT" zv_quiet probe child Zentrovue "*" TrackerView || shot_failed "no tracker panel"
zv_settle

save() {
  local stamp
  stamp=$(zv_stamp "$TMP/work.zvj")
  zv_wait_tick "$TMP/work.zvj"
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/work.zvj" "$stamp" "the saved scene"
}
save
cp "$TMP/work.zvj" "$TMP/start.zvj"
# The scene's trackers (their solved points, flags and every frame's record);
# the window placements an open dialog saves with the scene are left out.
same_as() {  # FILE WHAT: the saved scene's trackers are FILE's
  "$TMP/zvtrkpanel" facts "$TMP/work.zvj" >"$TMP/facts.now" 9>&- && "$TMP/zvtrkpanel" facts "$1" >"$TMP/facts.then" 9>&- ||
    zv_fail "cannot read the trackers"
  cmp -s "$TMP/facts.now" "$TMP/facts.then" ||
    zv_fail "$2: the trackers differ: $(diff "$TMP/facts.then" "$TMP/facts.now" | head -5 | tr '\n' ';')"
  echo "ok: $2: every tracker and frame record as it was"
}
has_controls() {  # TITLE WHAT ID:CLASS...: each control is there and shown
  local title=$1 what=$2 c list
  list=$(dlg children "$title") || zv_fail "cannot list the controls of $what"
  shift 2
  for c in "$@"; do
    awk -v id="${c%%:*}" -v cls="${c#*:}" '$1 == id && $2 == cls && $7 == 1 { found = 1 } END { exit !found }' \
      <<<"$list" || zv_fail "$what has no shown control $c: $(tr '\n' ';' <<<"$list")"
  done
  echo "ok: $what shows its controls ($*)"
}
keep_shot() {  # TITLE NAME
  import -window root "$TMP/shot.png" 9>&- || return 0
  dlg rect "$1" | awk '{printf "%dx%d+%d+%d\n", $3 - $1, $4 - $2, $1, $2}' >"$TMP/crop.txt" &&
    convert "$TMP/shot.png" -crop "$(cat "$TMP/crop.txt")" "$ROOT/build/trkpanelsolved-$2.png" 9>&- || true
}

# ---- "Coalesce Closest in 3-D": a spinner drag previews, the release restores, Coalesce applies
zv_command IDM_LAUNCH_COACLOSE
CLOSE="Coalesce Closest in 3-D (Mainly 360VR)"
dlg wait "$CLOSE" "$ZV_GUI_TIMEOUT" || shot_failed "no dialog titled \"$CLOSE\""
has_controls "$CLOSE" "the closest-in-3-D dialog" 2339:Spinner 2340:Spinner 2341:Chekr 2342:Textr 6:Butt
zv_expect "the result line" "$(dlg text "$CLOSE" 2342)" "(no results yet)"
keep_shot "$CLOSE" coaclose
read -r SX SY SW SH < <(probe child "#32770" "$CLOSE" "Spinner#2339") || zv_fail "no distance spinner"
result() { dlg text "$CLOSE" 2342 | sed 's/ (.*//'; }
xdotool mousemove $((SX + SW / 2)) $((SY + SH / 2))
zv_settle
xdotool mousedown 1
# 1e-4 apart needs 10 steps past the start's 1e-5: 4 pixels each, after the drag threshold.
for s in 8 16 24 32 40 48 56 64; do xdotool mousemove $((SX + SW / 2 + s)) $((SY + SH / 2)); done
zv_wait_output "while the spinner is held the dialog shows the preview" "Would merge away 2 trackers" result
xdotool mouseup 1
zv_settle
save
same_as "$TMP/start.zvj" "the spinner's release"
dlg notify "$CLOSE" 6 0
zv_wait_output "Coalesce merges the two pairs at the distance shown" "Merged away 2 trackers" result
save
zv_expect "Coalesce left 5 trackers, 3 solved" "$("$TMP/zvtrkpanel" count "$TMP/work.zvj" 9>&-)" "5 3"
zv_command IDM_EDIT_UNDO
zv_settle
save
same_as "$TMP/start.zvj" "one undo of Coalesce"
zv_command IDM_LAUNCH_COACLOSE
dlg gone "$CLOSE" "$ZV_GUI_TIMEOUT" || zv_fail "the command left the dialog open"
echo "ok: the command closes the open dialog"

# ---- "Coalesce Nearby Trackers": its controls; Cancel changes nothing
probe command Zentrovue "*" "$(zv_cmd IDM_TRACK_COALESCE)" &
CMDPID=$!
NEAR="Coalesce Nearby Trackers (2-D + 3-D)"
dlg wait "$NEAR" "$ZV_GUI_TIMEOUT" || shot_failed "no dialog titled \"$NEAR\""
has_controls "$NEAR" "the nearby-trackers dialog" 1617:Spinner 1619:Spinner 1621:Spinner 1625:Chekr 1623:Chekr \
  1622:Chekr 1624:Textr 1:Button 1626:Button 6:Button 2:Button
keep_shot "$NEAR" coanear
dlg notify "$NEAR" 2 0
dlg gone "$NEAR" "$ZV_GUI_TIMEOUT" || zv_fail "Cancel left the dialog open"
wait "$CMDPID" || true
save
same_as "$TMP/start.zvj" "Cancel of the nearby-trackers dialog"

# ---- the clean-up dialog on the solved scene: labels, controls, Fix as one undo step
probe command Zentrovue "*" "$(zv_cmd IDM_TRACK_CLEANUP)" &
CMDPID=$!
CLEAN="Clean up trackers"
dlg wait "$CLEAN" "$ZV_GUI_TIMEOUT" || shot_failed "no clean-up dialog titled \"$CLEAN\""
zv_expect "the scope label counts the trackers" "$(dlg text "$CLEAN" 1831)" "All trackers (7)"
echo "the scope at the start: all $(dlg ischecked "$CLEAN" 1831), auto only $(dlg ischecked "$CLEAN" 2193), selected $(dlg ischecked "$CLEAN" 1832); $(dlg text "$CLEAN" 1850)"
# Every tracker, the supervised ones too.
dlg press "$CLEAN" 1831 || zv_fail "cannot click All trackers"
unsolved() { dlg text "$CLEAN" 1850 | sed 's|/.*||'; }
zv_wait_output "over all trackers the unsolved label counts T and U" "Unsolved(2)" unsolved
has_controls "$CLEAN" "the clean-up dialog" 1831:Chekr 2193:Chekr 1832:Chekr 1835:Chekr 1834:Spinner 1863:Chekr \
  1864:Chekr 1858:Chekr 1859:Chekr 1848:Butt 1865:Butt 1836:Chekr 1855:Spinner 1837:Chekr 1853:Spinner 1838:Chekr \
  1857:Spinner 1861:Spinner 1850:Chekr 1862:Chekr 1866:Butt 1868:Spinner 1828:Butt 1829:Butt 2145:Butt 2237:Butt \
  2238:Butt
echo "the labels: $(dlg text "$CLEAN" 1835); $(dlg text "$CLEAN" 1837); $(dlg text "$CLEAN" 1838)"
keep_shot "$CLEAN" cleanup
zv_expect "the unsolved fix is on" "$(dlg ischecked "$CLEAN" 1850)" 1
dlg press "$CLEAN" 1828 || zv_fail "cannot press Fix"
# The first change after the undo of Coalesce asks once whether undo may branch.
probe answer Zentrovue 6 "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "no question about branching undo"
dlg gone "$CLEAN" "$ZV_GUI_TIMEOUT" || zv_fail "Fix left the clean-up dialog open"
wait "$CMDPID" || true
save
for name in T U; do
  ! "$TMP/zvtrkpanel" at "$TMP/work.zvj" "$name" 0 >/dev/null 9>&- || zv_fail "Fix left the unsolved tracker $name"
done
! "$TMP/zvtrkpanel" at "$TMP/work.zvj" A1 0 >/dev/null 9>&- || zv_fail "Fix left the short-lived tracker A1"
"$TMP/zvtrkpanel" at "$TMP/work.zvj" C 0 >/dev/null 9>&- || zv_fail "Fix deleted the solved tracker C"
zv_expect "Fix deleted the unsolved T and U and the short-lived A1 to B2, kept C" \
  "$("$TMP/zvtrkpanel" count "$TMP/work.zvj" 9>&-)" "1 1"
zv_command IDM_EDIT_UNDO
zv_settle
save
same_as "$TMP/start.zvj" "one undo of Fix"

# ---- "Coalesce Nearby Trackers": Examine counts and selects, Coalesce merges as one undo step
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() { zv_wait_output "the undo step \"$1\"" "$1" newest_undo; }
# The native runs on the scene as it is now (its trackers are start.zvj's).
for superv in 0 1; do
  "$TMP/zvtrkpanel" coalesce "$TMP/start.zvj" "$TMP/examined$superv.zvj" "$TMP/coalesced$superv.zvj" $superv \
    >"$TMP/native$superv.txt" 9>&- || zv_fail "the native coalesce failed (supervised $superv)"
done
N0=$(sed -n 's/^examine //p' "$TMP/native0.txt") N1=$(sed -n 's/^examine //p' "$TMP/native1.txt")
# Every tracker of the scene is supervised and not zero-weighted: the defaults
# leave them all out; with them in, A1/A2 and B1/B2 (1e-6 and 1e-4 apart,
# frames 0-4 and 5-9) merge, C is far from both.
zv_expect "the native run with the defaults removes none" "$N0" 0
zv_expect "the native run with supervised trackers removes one of each pair" "$N1" 2
zv_expect "and merges as many" "$(sed -n 's/^merged //p' "$TMP/native1.txt")" 2
probe command Zentrovue "*" "$(zv_cmd IDM_TRACK_COALESCE)" &
CMDPID=$!
dlg wait "$NEAR" "$ZV_GUI_TIMEOUT" || shot_failed "no dialog titled \"$NEAR\""
count() { dlg text "$NEAR" 1624; }
zv_expect "the count before Examine" "$(count)" "(click Examine)"
zv_expect "supervised trackers are left out at the start" "$(dlg ischecked "$NEAR" 1623)" 0
dlg notify "$NEAR" 1 0
zv_wait_output "Examine with the defaults counts the native run's $N0" "$N0 trackers" count
dlg check "$NEAR" 1623 1
dlg notify "$NEAR" 1 0
zv_wait_output "Examine with supervised trackers counts the native run's $N1" "$N1 trackers" count
# The pointer off the dialog: no tooltip over the controls in the screenshot.
xdotool mousemove 0 0
zv_settle
keep_shot "$NEAR" coanear-examined
dlg notify "$NEAR" 6 0
dlg gone "$NEAR" "$ZV_GUI_TIMEOUT" || zv_fail "Coalesce left the dialog open"
wait "$CMDPID" || true
expect_undo "Coalesce trackers"
save
zv_expect "Coalesce left 5 trackers, 3 solved" "$("$TMP/zvtrkpanel" count "$TMP/work.zvj" 9>&-)" "5 3"
same_as "$TMP/coalesced1.zvj" "Coalesce against the native run"
zv_command IDM_EDIT_UNDO
expect_undo "Select trackers to coalesce"
save
same_as "$TMP/examined1.zvj" "one undo of Coalesce gives Examine's selection, as the native run's"
selected=$("$TMP/zvtrkpanel" facts "$TMP/work.zvj" 9>&- | awk '$2 == "solved" && $7 == 1 { printf "%s ", $1 }')
zv_expect "Examine selected both trackers of each pair" "$selected" "A1 A2 B1 B2 "
zv_command IDM_EDIT_UNDO
zv_settle
save
same_as "$TMP/start.zvj" "the undo of Examine"
# The settings of the last Coalesce come back; Cancel after Examine gives back the selection.
probe command Zentrovue "*" "$(zv_cmd IDM_TRACK_COALESCE)" &
CMDPID=$!
dlg wait "$NEAR" "$ZV_GUI_TIMEOUT" || shot_failed "no dialog titled \"$NEAR\""
zv_expect "the dialog opens with the last Coalesce's settings" "$(dlg ischecked "$NEAR" 1623)" 1
dlg notify "$NEAR" 1 0
zv_wait_output "Examine counts the native run's $N1 again" "$N1 trackers" count
dlg notify "$NEAR" 2 0
dlg gone "$NEAR" "$ZV_GUI_TIMEOUT" || zv_fail "Cancel left the dialog open"
wait "$CMDPID" || true
save
same_as "$TMP/start.zvj" "Cancel after Examine"

zv_gui_close_program
echo "trkpanelsolved: all checks passed"
