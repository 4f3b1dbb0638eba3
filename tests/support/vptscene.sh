# The orthographic viewport tests' shared start: helpers and the items scene
# opened in the 3-D room. Source after zv_gui_begin; needs ROOT, TMP, PROBE,
# PANELS and PYTHON.
ANY="*"
REF=$ROOT/tests/app/vptgl_ref.py
probe() { "$PROBE" "$@" 9>&-; }
pan() { "$PANELS" "$@" 9>&-; }
shot() {  # NAME
  import -window root "$TMP/$1.png" 9>&- && convert "$TMP/$1.png" -depth 8 "$TMP/$1.ppm" 9>&- ||
    zv_fail "cannot take a screenshot"
  cp "$TMP/$1.png" "$ROOT/build/$ZV_GUI_NAME-$1.png"
}
ref() { "$PYTHON" "$REF" "$@" 9>&-; }
pane() {
  read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Viewport) || zv_fail "no viewport pane"
}
fill() {
  probe post Zentrovue "$ANY" Viewport 273 "$(zv_cmd IDM_VPT_ZOOM_FILL)" 0 || zv_fail "cannot post Zoom to Fill"
  zv_settle
}

# The items scene with its overlap, opened in the 3-D room.
vpt_open_items_scene() {
  zv_engine_tool zvprefs
  zv_engine_tool zvvptitems
  zv_engine_tool zvvptgl
  mkdir -p "$ZENTROVUE_USER_FOLDER"
  "$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 thicker=0 wrapcursor=0 aa3dview=0 showPath=0 9>&- ||
    zv_fail "cannot set the preferences"
  "$TMP/zvvptitems" scene "$TMP/base.zvj" "$TMP/items.txt" 9>&- || zv_fail "cannot write the scene"
  "$TMP/zvvptgl" overlap "$TMP/base.zvj" "$TMP/items.zvj" "$TMP/items.txt" 9>&- || zv_fail "cannot add the overlap"
  zv_program_open -dismiss "items*" "$TMP/items.zvj"
  "$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
  zv_settle
}
