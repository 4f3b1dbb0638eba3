# The flash checks of the camera-view flash tests, sourced after guitest.sh:
# the program's screen of flash phase 1 ($TMP/flash.bmp, its test door) shows
# the flash ring 20 pixels around the tracker at view pixel (FX, FY) of the
# pane at (PX, PY), the phases came as 0 1 0 -1 (the program's log), and the
# ring is gone afterwards.
#   zv_flash_ring_checks NAME   (the phase-1 screen is kept as build/NAME-flash.png)
zv_flash_ring_checks() {
  zv_wait_file "$TMP/flash.bmp" "the screen of flash phase 1"
  phases() { grep '^camview: flash phase' "$TMP/program.log" | awk '{ print $4 }' | paste -sd ' ' -; }
  zv_wait_output "the flash phases in order" "0 1 0 -1" phases
  ring_points() {  # PPM -> how many of the ring's four compass points carry the flash colour
    local c=0 dx dy
    for d in "20 0" "-20 0" "0 20" "0 -20"; do
      read -r dx dy <<<"$d"
      [ "$(zv_near_colour "$1" $((PX + FX + dx)) $((PY + FY + dy)) FF2020)" -gt 0 ] && c=$((c + 1))
    done
    echo $c
  }
  convert "$TMP/flash.bmp" -depth 8 "$TMP/flash.ppm" 9>&- || zv_fail "cannot read the flash screen"
  convert "$TMP/flash.bmp" "$ROOT/build/$1-flash.png" 9>&- || true
  local n
  n=$(ring_points "$TMP/flash.ppm")
  [ "$n" -ge 3 ] || zv_fail "the flash ring around TipOwn shows at $n of 4 points in phase 1 (kept in build/$1-flash.png)"
  echo "ok: phase 1 shows the flash ring around TipOwn at $n of 4 compass points"
  ring_gone() {
    import -window root "$TMP/shot.png" 9>&- && convert "$TMP/shot.png" -depth 8 "$TMP/after.ppm" 9>&- &&
      [ "$(ring_points "$TMP/after.ppm")" -eq 0 ]
  }
  zv_wait_until "$ZV_GUI_TIMEOUT" "the flash ring to go" ring_gone || zv_fail "the flash ring stays after the flash"
  echo "ok: the ring is gone once the phase is -1"
}
