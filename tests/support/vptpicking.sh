# The orthographic viewport picking tests' shared helpers: the scene SCENE
# saved and read back by tests/app/zvvptpick.cpp, the selection and undo step
# it shows, a click at a client point of the pane (PX, PY). Source after
# tests/support/vptscene.sh; needs SCENE and ZENTROVUE_MENU_DUMP.
tool() { "$TMP/zvvptpick" "$@" 9>&-; }
save() {
  local stamp
  zv_wait_tick "$SCENE"
  stamp=$(zv_stamp "$SCENE")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$SCENE" "$stamp" "the saved scene"
  tool state "$SCENE" >"$TMP/state.txt" || zv_fail "cannot read the saved scene"
}
selected() { awk '$1 == "tracker" && $3 == 1 { print $2 }' "$TMP/state.txt" | sort | paste -sd ' ' -; }
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() { zv_wait_output "the undo step \"$1\"" "$1" newest_undo; }
click_at() {  # X Y (client) [shift]
  xdotool mousemove $((PX + $1)) $((PY + $2))
  zv_settle
  [ "${3:-}" = shift ] && xdotool keydown shift
  xdotool mousedown 1
  zv_settle
  xdotool mouseup 1
  [ "${3:-}" = shift ] && xdotool keyup shift
  zv_settle
}
