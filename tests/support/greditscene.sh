# The graph editor tests' shared start: a generated scene of 30 frames (0-29)
# whose first tracker has size keys, opened in the Graphs room, and the
# pane's pixel rules. Source after zv_gui_begin; needs ROOT, TMP, ENGINE,
# PROBE and PANELS.
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
pan() { "$PANELS" "$@" 9>&-; }
shot() { zv_pane_shot; }
pixel() { zv_pane_pixel "$@"; }
expect_pixel() { zv_expect_pane_pixel "$ZV_GUI_NAME" "$@"; }  # x y hex what

# $TMP/short.zvj keyed by zvgredkey (its ARGS, e.g. "add" or "keys F:V...").
gredit_scene() {  # ARGS...
  zv_engine_tool zvprefs
  mkdir -p "$ZENTROVUE_USER_FOLDER"
  "$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1Misc=0 aagred=0 9>&- || fail "cannot set the preferences"
  g++ -std=c++20 -O1 -I"$ROOT/engine" -I"$ROOT/tests" "$ROOT/tests/app/zvsolvescene.cpp" -L"$ENGINE/engine" \
    -lzvengine -Wl,-rpath,"$ENGINE/engine" -lgtest -pthread -o "$TMP/zvsolvescene" 9>&- || fail "cannot build zvsolvescene"
  "$TMP/zvsolvescene" "$TMP/short.zvj" 30 40 22 auto 9>&- || fail "cannot write short.zvj"
  zv_engine_tool zvgredkey
  local what=$1
  shift
  "$TMP/zvgredkey" "$what" "$TMP/short.zvj" "$TMP/short.zvj" "$@" 9>&- || fail "cannot key short.zvj"
}

# The program on the scene, the Graphs room's pane at X0 Y0 (W x H).
gredit_open() {
  zv_program_open -dismiss "short*" "$TMP/short.zvj"
  pan tab 6
  local r
  r=$(zv_wait_for "the graph editor pane" probe child Zentrovue "*" Gredit)
  read -r X0 Y0 W H <<<"$r"
  echo "pane ${W}x$H at $X0,$Y0"
  [ "$W" -gt 500 ] && [ "$H" -gt 300 ] || fail "graph editor pane of ${W}x$H"
  ty=$((H - 33))   # the toolbox's row: the lit frame's rim (icon 1's, 0x80B0F0)
  # The 30 fitted frames span the canvas from x = 306 to W - 21.
  read -r PPF <<<"$(python3 -c "print(($W - 327) / 30)")"
}
save() {  # what
  zv_wait_tick "$TMP/short.zvj"
  local stamp
  stamp=$(zv_stamp "$TMP/short.zvj")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/short.zvj" "$stamp" "$1"
}
sizes() { "$TMP/zvgredkey" size "$TMP/short.zvj" 9>&- | awk '{print $1 ":" $2}' | tr '\n' ' '; }
door() { probe ask Zentrovue "*" Gredit ZvGreditDoor "$1" || fail "the door $1 did not answer"; }
# Rows of 18 pixels from the top (list and track canvas); frame columns.
row_y() { echo $((18 * $1 + 9)); }
fx() { python3 -c "print(round(306 + $1 * $PPF))"; }
# Graph mode: the canvas's rows (client y) of normalised height N (-0.02 at
# row H - 73, 1.02 at row 20), and the curve toolbox's buttons.
value_row() { /usr/bin/python3 -c "print(round($H - 1 - (72 + ($1 + 0.02) / 1.04 * ($H - 21 - 72))))"; }
gtool_x() { echo $(((162 + W - 68 - 256) / 2 + 32 * $1 + 16)); }
gtool() {  # button: a real click, then its cell lit (the frame's rim in the middle of its top)
  xdotool mousemove $((X0 + $(gtool_x "$1"))) $((Y0 + ty + 8)) click 1; zv_settle
  expect_pixel "$(gtool_x "$1")" "$ty" 80B0F0 "graph toolbox: button $1 lit after its click"
}
# Graph mode ("Grf", x = 34-65) with Tracker1's channels drawn, then real
# clicks on the drawn column (x 42-57 of its channel rows 9-18) leave only
# the u and v sizes, and a double click on the u size's zoom column (x 58-73)
# fits their unit kind: the smallest sample at height 0, the largest at 1.
gredit_graph_sizes() {
  xdotool mousemove $((X0 + 50)) $((Y0 + ty)) click 1; zv_settle
  door $((2 * 100000 + 8)) >/dev/null
  zv_settle
  for r in 9 12 13 14 15 16 17 18; do
    xdotool mousemove $((X0 + 50)) $((Y0 + $(row_y "$r"))) click 1; zv_settle
  done
  xdotool mousemove $((X0 + 66)) $((Y0 + $(row_y 10))) click --repeat 2 --delay 80 1; zv_settle
}
