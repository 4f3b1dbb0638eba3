# The perspective items tests' shared start: helpers, the blocks plate, the
# items scene opened in the 3-D room and the perspective pane with its OpenGL
# context. Source after zv_gui_begin; PERSITEMS_PREFS adds preferences.
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
REF=$ROOT/tests/app/persitems_ref.py
W=640 H=360 FRAMES=4

probe() { "$PROBE" "$@" 9>&-; }
door() { probe ask Zentrovue "$ANY" Perspect ZvPerspectState "$1"; }
set_door() { zv_expect "door $1" "$(door "$1")" 1; }
fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/$ZV_GUI_NAME-failed.png"
  cp "$TMP/program.log" "$ROOT/build/$ZV_GUI_NAME-program.log" 2>/dev/null
  mkdir -p "$ROOT/build/$ZV_GUI_NAME-failed" && cp "$TMP"/*.txt "$TMP"/screen.ppm "$ZENTROVUE_USER_FOLDER"/*.txt \
    "$ROOT/build/$ZV_GUI_NAME-failed/" 2>/dev/null
  # zv_fail would come back here: the message and the exit are this function's own.
  zv_crash_report
  echo "$ZV_GUI_NAME: $* (screen kept in build/$ZV_GUI_NAME-failed.png)" >&2
  exit 1
}

zv_engine_tool zvprefs
zv_engine_tool zvpersitems
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
# No movable toolbars over the perspective view: its pixels are checked.
printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/pertool14.xml"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 burnPerspective=0 horizon=0 showPath=0 notifyUpd=0 ${PERSITEMS_PREFS:-} 9>&- ||
  fail "cannot set the preferences"
convert -size 40x23 xc: -seed 116 +noise Random -depth 8 -filter point -scale 1600% -crop ${W}x$H+0+0 +repage \
  "PNG24:$TMP/blocks.png" 9>&- || fail "cannot make the plate"
for ((f = 1; f <= FRAMES; f++)); do cp "$TMP/blocks.png" "$TMP/plates/blocks.$(printf %04d $f).png"; done
convert "$TMP/blocks.png" -depth 8 "$TMP/plate.ppm" 9>&- || fail "cannot read the plate back"

zv_program_open "*"
zv_new_scene_on "$TMP/plates/blocks.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvpersitems" scene "$TMP/base.zvj" "$TMP/items.zvj" "$TMP/refs.txt" 9>&- || fail "cannot add the items"
zv_program_open -dismiss "items*" "$TMP/items.zvj"
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(zv_wait_for "the perspective pane" probe child Zentrovue "$ANY" Perspect)
zv_wait_output "the pane has its OpenGL context" 1 door 3
echo "pane ${PW}x$PH at $PX,$PY"

# Runs the numpy check NAME on fresh screenshots until it passes (the paint may
# still be on its way); on the time-out fails with its last output.
check_screen() {  # WHAT NAME ARGS... (the screenshot's path goes first)
  local what=$1 name=$2 end=$((SECONDS + ZV_GUI_TIMEOUT))
  shift 2
  until shot && /usr/bin/python3 "$REF" "$name" "$TMP/screen.ppm" "$@" >"$TMP/ref.out" 2>&1 9>&-; do
    [ "$SECONDS" -lt "$end" ] || { cat "$TMP/ref.out" >&2; fail "$what"; }
    zv_settle
  done
  cat "$TMP/ref.out"
}
shot() {
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&- ||
    fail "cannot take a screenshot"
}
viewinfo() {
  # The pane where it is now: a loaded machine may still be laying the window out.
  read -r PX PY PW PH < <(zv_wait_for "the perspective pane" probe child Zentrovue "$ANY" Perspect)
  rm -f "$ZENTROVUE_USER_FOLDER/persitemsview.txt"
  set_door 51691
  zv_wait_file "$ZENTROVUE_USER_FOLDER/persitemsview.txt" "the view's mapping (door 51691)"
  cp "$ZENTROVUE_USER_FOLDER/persitemsview.txt" "$TMP/view.txt" || fail "cannot keep the view's mapping"
}

