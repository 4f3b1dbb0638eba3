#!/usr/bin/env bash
# The main road from the program's own panels, under its own Xvfb and Wine
# prefix, with real input: a 120-frame sequence rendered with Mesa from a
# textured set seen by a dollying camera of known path and field of view is
# opened with File > New and its shot dialog OK'd; the Features panel's
# "Blips all frames" then "Peel All"; the Solver panel's "Go!"; the solve
# dialog closes itself; File > Save As. Then:
#   the solver panel's error text and the error strip's value box equal the
#   saved solve error, and every column of the strip is in its good zone;
#   after a similarity fit of the saved camera path to the truth (Eigen's
#   Umeyama), rotations within 0.1 degree, centres within 0.5 % of the path's
#   length, the field of view within 0.1 degree, the median tracker's
#   reprojection error below 0.5 pixel;
#   a drag in the strip moves the current frame and a right click during it
#   returns it;
#   the 3-D room's perspective view, opened before the solve on its default
#   camera, frames the solved scene at its first paint after the solve.
# Leaves no process behind.
#   tests/app/mainroad.sh   (ZV_MAINROAD_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-mainroad
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need mainroad "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import
zv_gui_begin mainroad "$PREFIX" "${ZV_MAINROAD_DISPLAYS:-:281 :282 :283 :284}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_TEST_DOORS=1
DOS_TMP="Z:${TMP//\//\\}"
W=960 H=540 FRAMES=120
RUN_TIMEOUT=${ZV_MAINROAD_TIMEOUT:-900}
ANY="*"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
road() { "$TMP/zvmainroad" "$@" 9>&-; }
screen() { import -window root "$TMP/shot.png" 9>&-; }
click_button() {  # ID
  local x y w h
  read -r x y w h < <(probe child Zentrovue "$ANY" "Butt#$1") || fail "no button $1"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)); zv_settle
  xdotool click 1
}

zv_engine_tool zvprefs
zv_engine_tool zvmainroad -lOSMesa
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || fail "cannot write the preferences"
road render "$TMP/plates" $W $H $FRAMES | while read -r ppm; do
  convert "$ppm" "${ppm%.ppm}.png" 9>&- && rm -f "$ppm" || exit 1
done || fail "cannot render the sequence"
[ -s "$TMP/plates/road.$(printf %04d $FRAMES).png" ] || fail "the sequence's last frame is missing"

# ---- File > New, the shot dialog OK'd
zv_program_open "*"
zv_command IDM_FILE_NEW
probe filename "Select Image File" "$DOS_TMP\\plates\\road.0001.png" "$ZV_GUI_TIMEOUT" ||
  fail "no file dialog for the new scene's image"
SIMPLE="$TMP/plates/road.0001.png Simplified Settings ($FRAMES Frames)"
dlg wait "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "no simplified dialog titled \"$SIMPLE\""
dlg notify "$SIMPLE" 1 0
dlg gone "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "OK left the shot dialog open"
zv_settle
echo "ok: File > New made a scene on the $FRAMES-frame sequence"

# ---- the 3-D room before the solve: its perspective view on the default camera
view_matrix() {  # the view's model-view matrix at its next paint
  rm -f "$ZENTROVUE_USER_FOLDER/perspgl.txt"
  [ "$(probe ask Zentrovue "$ANY" Perspect ZvPerspectState 6)" = 1 ] &&
    sed -n 's/^M //p' "$ZENTROVUE_USER_FOLDER/perspgl.txt" | head -1 | grep .
}
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_wait_until "$ZV_GUI_TIMEOUT" "the 3-D room's perspective view to draw" view_matrix >/dev/null
UNSOLVED_VIEW=$(view_matrix)

# ---- Features: Blips all frames, then Peel All
zv_command IDM_WINDOW_FEATURE
zv_wait_until "$ZV_GUI_TIMEOUT" "the Features panel" probe child Zentrovue "$ANY" "Butt#$(zv_cmd IDC_FEAT_BLIPS_ALL_FRAMES)"
zv_settle
t0=$SECONDS
click_button "$(zv_cmd IDC_FEAT_BLIPS_ALL_FRAMES)"
zv_wait_until "$RUN_TIMEOUT" "the blip run to finish (Edit > Undo Find Blips)" zv_undo_is "Find Blips"
echo "ok: blips on every frame in $((SECONDS - t0)) s"
click_button "$(zv_cmd IDC_FEAT_PEEL_ALL)"
zv_wait_until "$RUN_TIMEOUT" "Peel All to finish (Edit > Undo Peel All)" zv_undo_is "Peel All"
echo "ok: Peel All"

# ---- Solver: Go!, the solve dialog closes itself
zv_command IDM_WINDOW_SOLVER
zv_wait_until "$ZV_GUI_TIMEOUT" "the Solver panel" probe child Zentrovue "$ANY" "Butt#$(zv_cmd CMD_GO)"
zv_settle
t0=$SECONDS
click_button "$(zv_cmd CMD_GO)"
zv_wait_until "$RUN_TIMEOUT" "the solve's undo step" zv_undo_is "3-D solver"
solve_dialog_gone() { ! ZV_GUI_TIMEOUT=1 dlg rect "Done solving." >/dev/null 2>&1 &&
                      ! ZV_GUI_TIMEOUT=1 dlg rect "Cranking away..." >/dev/null 2>&1; }
zv_wait_until "$RUN_TIMEOUT" "the solve dialog to close itself" solve_dialog_gone
zv_settle
echo "ok: Go! solved in $((SECONDS - t0)) s"
rm -f "$TMP/solved.zvj"
zv_command IDM_FILE_SAVE_AS
probe filename "Zentrovue Save File Name" "$DOS_TMP\\solved.zvj" "$ZV_GUI_TIMEOUT" || fail "no save dialog"
zv_wait_file "$TMP/solved.zvj" "the saved scene"
zv_settle
# Kept for a look: the solved scene and the truth it is checked against.
cp "$TMP/solved.zvj" "$ROOT/build/mainroad-solved.zvj"
cp "$TMP/plates/truth.txt" "$ROOT/build/mainroad-truth.txt"

# ---- the solve against the truth
read -r _ ROT _ CENTRE _ FOV _ MEDIAN _ NFR _ NTRK _ < <(road check "$TMP/solved.zvj" "$TMP/plates/truth.txt" $W $H) ||
  fail "cannot compare the solve with the truth"
echo "ok: $NFR frames and $NTRK trackers solved: rotations within $ROT deg, centres within $CENTRE of the path," \
  "field of view within $FOV deg, median tracker error $MEDIAN px"
[ "$NFR" = "$FRAMES" ] || fail "$NFR of $FRAMES frames solved"
python3 -c "import sys; r, c, f, m = map(float, sys.argv[1:]); sys.exit(0 if r < 0.1 and c < 0.005 and f < 0.1 and m < 0.5 else 1)" \
  "$ROT" "$CENTRE" "$FOV" "$MEDIAN" || fail "the solve misses the truth (limits 0.1 deg, 0.005, 0.1 deg, 0.5 px)"

# ---- the error shown: the solver panel and the error strip
ERR=$(road error "$TMP/solved.zvj") || fail "cannot read the solve error"
zv_wait_output "the solver panel's error" "$(printf '%.4f hpix' "$ERR")" probe text Zentrovue "$ANY" "Textr#1161"
zv_command IDM_VIEW_RESETTIME  # Show entire shot
read -r X0 Y0 SW SH < <(probe child Zentrovue "$ANY" ErrorView) || fail "no error strip"
GW=$((SW - 76))
zv_wait_output "the error strip's text" "$(printf '%.3f HPIX' "$ERR")" probe text Zentrovue "$ANY" ErrorView
# Colours: good (0,224,0), poor (255,255,0), bad (255,0,0); every column's bar
# is good with no poor or bad pixel, and the value box is good.
strip_good() {
  screen
  convert "$TMP/shot.png" -crop "${SW}x${SH}+${X0}+${Y0}" +repage -depth 8 txt:- | awk -v gw="$GW" -v sw="$SW" '
    NR > 1 { split($1, a, ","); x = a[1] + 0; c = $3
      if (x < gw && (c == "#FFFF00" || c == "#FF0000")) bad++
      if (x < gw && c == "#00E000") good[x] = 1
      if ((x == gw + 2 || x == sw - 1) && c != "#00E000") box++ }  # edges of the value box, past its text
    END { n = 0; for (x = 0; x < gw; x++) if (!(x in good)) n++
          printf "%d %d %d\n", bad, n, box; exit (bad || n || box) ? 1 : 0 }'
}
zv_wait_until "$ZV_GUI_TIMEOUT" "every column of the error strip in its good zone" strip_good ||
  fail "the strip: $(strip_good) (poor or bad pixels, columns without good, value box pixels not good)"
cp "$TMP/shot.png" "$ROOT/build/mainroad-solved.png"
echo "ok: the strip shows every column good and the value box $(printf '%.3f HPIX' "$ERR") (build/mainroad-solved.png)"

# ---- scrubbing in the strip moves the current frame; a right click returns it
read -r TX TY TW TH < <(probe child Zentrovue "$ANY" TimeBar) || fail "no time bar"
marker() {  # first column of the time bar's current-frame colour
  import -window root "$TMP/tb.png"
  convert "$TMP/tb.png" -crop "${TW}x1+${TX}+$((TY + TH - 8))" +repage txt:- |
    awk 'index($0, "#40A0FF") { split($1, a, ","); print a[1] + 0; exit }'
}
frame_shown() { local m; m=$(marker); [ -n "$m" ] && echo $(( (m * FRAMES + TW / 2) / TW )); }
start=$(frame_shown)
xdotool mousemove $((X0 + GW * 3 / 4)) $((Y0 + SH / 2)); zv_settle
xdotool mousedown 1; zv_settle
want=$((FRAMES * 3 / 4))
moved() { local f; f=$(frame_shown); [ -n "$f" ] && [ $((f - want)) -ge -2 ] && [ $((f - want)) -le 2 ]; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the drag to move the current frame near $want" moved ||
  fail "the drag left the frame at $(frame_shown)"
xdotool mousedown 3; zv_settle; xdotool mouseup 3; zv_settle
xdotool mouseup 1; zv_settle
returned() { [ "$(frame_shown)" = "$start" ]; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the right click to return to frame $start" returned ||
  fail "the right click left the frame at $(frame_shown), not $start"
echo "ok: a drag in the strip moves the current frame to about $want and a right click returns it to $start"

# ---- the perspective view opened before the solve frames the solved scene
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
SOLVED_VIEW=$(view_matrix) || fail "the 3-D room's perspective view drew nothing after the solve"
[ "$SOLVED_VIEW" != "$UNSOLVED_VIEW" ] ||
  fail "the perspective view opened before the solve still has its default camera after it"
import -window root "$ROOT/build/mainroad-perspective.png" 9>&-
echo "ok: the perspective view opened before the solve frames the solved scene (build/mainroad-perspective.png)"

zv_gui_close_program
echo "mainroad: File > New, blips, Peel All, Go! and Save As from the panels; the solve matches the truth"
