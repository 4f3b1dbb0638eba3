# Helpers of the hierarchy view tests, sourced after guitest.sh and
# paneltest.sh (PROBE, ANY, FRAMES, W and H set).
# The generated scene of the tests as $TMP/hier.zvj; builds the helper zvhierscene.
hier_scene() {  # [ball]
  panel_tracker_scene "$TMP/base2.zvj"
  zv_engine_tool zvhierscene
  "$TMP/zvhierscene" add "$TMP/base2.zvj" "$TMP/hier.zvj" "$@" 9>&- || zv_fail "cannot add the items"
}
# Turns a perspective pane into a Hierarchy View through its pane-type button
# and prints the new pane's screen rectangle (x y w h).
hier_pane() {
  local cx cy cw ch
  read -r cx cy cw ch < <("$PROBE" child Zentrovue "$ANY" Perspect 9>&-) || zv_fail "no perspective pane"
  click_at $((cx + 8)) $((cy - 3)) >&2
  "$PROBE" menu "$ZV_GUI_TIMEOUT" 9>&- >/dev/null || zv_fail "no pane-type menu"
  xdotool key Escape
  zv_settle
  "$PROBE" post Zentrovue "$ANY" QuadView 273 40553 0 9>&- || zv_fail "cannot choose the pane type"
  zv_wait_for "the hierarchy pane" "$PROBE" child Zentrovue "$ANY" HierView
}
