# The GeoHTrack tests' perspective view: its state door, a frame drawn with
# its OpenGL set-up written out, and the movable toolbars over it read from
# its state (door 51700, persptools.txt). Needs panel_rect, click_at and shot
# (paneltest.sh), GL (the set-up file, perspgl.txt in the user folder) and
# px py, the view's place on the screen.

door() { zv_probe_again ask Zentrovue "$ANY" Perspect ZvPerspectState "$1"; }
# A frame drawn writing the view's OpenGL set-up to GL, then the screen.
gl_shot() { [ "$(door 6)" = 1 ] || zv_fail "the view did not draw a frame with its OpenGL state"; zv_settle; shot; }

bar_state() {  # NAME: "visible left top right bottom" from the view's state
  [ "$(door 51700)" = 1 ] || return 1
  awk -v n="$1" '$1 == "bar" && $9 == n { print $3, $5, $6, $7, $8 }' "$ZENTROVUE_USER_FOLDER/persptools.txt"
}
bar_visible() { local v; read -r v _ < <(bar_state "$1") && echo "$v"; }
bar_button() {  # ID: its centre on the screen, from the view's state
  [ "$(door 51700)" = 1 ] || return 1
  awk -v id="$1" -v x="$px" -v y="$py" '$1 == "bar" && $9 == "GeoHTrack" { bar = $2 }
    $1 == "button" && $2 == bar && $3 == id { print x + int(($6 + $8) / 2), y + int(($7 + $9) / 2) }' \
    "$ZENTROVUE_USER_FOLDER/persptools.txt"
}
# The panel's "GeoH Toolbar" button shows the bar with a click left of its
# middle and hides it with one right of it: quick clicks on one spot would
# make a double click.
toolbar_click() {  # OFFSET
  local x y w h
  read -r x y w h < <(panel_rect "Butt#2226") || zv_fail "no GeoH Toolbar button"
  click_at $((x + w / 2 + $1)) $((y + h / 2))
}
toggle_on_bar() {  # ID: a real click on the GeoHTrack toolbar's button, the toolbar hidden again
  local x y
  toolbar_click -6
  zv_wait_output "the GeoHTrack toolbar shown" 1 bar_visible GeoHTrack
  read -r x y < <(bar_button "$1") || zv_fail "no button $1 on the GeoHTrack toolbar"
  click_at "$x" "$y"
  toolbar_click 6
  zv_wait_output "the GeoHTrack toolbar hidden" 0 bar_visible GeoHTrack
}
