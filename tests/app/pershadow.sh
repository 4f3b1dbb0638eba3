#!/usr/bin/env bash
# Shadows in the perspective view under its own Xvfb and Wine prefix (Mesa),
# checked against numpy (tests/app/pershadow_ref.py) on the matrices the view
# loaded, each scene shot with shadows and again after "Shadows" (View menu)
# turned them off: a box over a catching plane with a directional light
# darkens the pixels inside numpy's shadow polygon to the blend of the
# scene's shadow colour at the box's shadow level (0.75, 0 and 1) and leaves
# those 3 px outside it as they were; without a catcher the box is flattened
# onto z = 0 along the light (the same polygon); a mesh that casts and
# catches alone shadows nothing; two catchers under two lights make four
# maps; only hidden lights make no shadow; the preference shadowRes sets the
# map's side (capped by the driver's texture size); no OpenGL error logged.
# Leaves no process behind.
#   tests/app/pershadow.sh     (ZV_PERSHADOW_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-pershadow

for f in "$PROGRAM" "$PROBE" "$PANELS"; do
  [ -x "$f" ] || { echo "pershadow: $f is missing (run scripts/build.sh)" >&2; exit 1; }
done
for c in convert import /usr/bin/python3; do
  command -v "$c" >/dev/null || { echo "pershadow: $c is missing" >&2; exit 1; }
done
/usr/bin/python3 -c "import numpy" || { echo "pershadow: numpy is missing" >&2; exit 1; }

source "$ROOT/tests/support/guitest.sh"
zv_gui_begin pershadow "$PREFIX" "${ZV_PERSHADOW_DISPLAYS:-:641 :642 :643 :644}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
REF=$ROOT/tests/app/pershadow_ref.py
U=$ZENTROVUE_USER_FOLDER

fail() {
  set +e
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/pershadow-failed.png"
  cp "$TMP/program.log" "$ROOT/build/pershadow-program.log" 2>/dev/null
  echo "pershadow: $* (screen kept in build/pershadow-failed.png)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
door() { zv_probe_again ask Zentrovue "$ANY" Perspect ZvPerspectState "$1"; }
set_door() { zv_expect "door $1" "$(door "$1")" 1; }

zv_engine_tool zvprefs
zv_engine_tool zvpershado
mkdir -p "$U"
printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$U/pertool14.xml"
prefs() { "$TMP/zvprefs" "$U" autosaveEnable=0 burnPerspective=0 horizon=0 aapersp=0 mayaNav=0 shadowena=1 notifyUpd=0 "$@" 9>&- || fail "cannot set the preferences"; }
prefs

# Opens the scene of CASE in the 3-D room: free camera, no grid, solid meshes.
open_case() {  # CASE
  CASE=$1
  MESHES=$TMP/$1.txt
  "$TMP/zvpershado" scene "$TMP/$1.zvj" "$MESHES" "$1" 9>&- || fail "cannot write the scene $1"
  zv_program_open -dismiss "$1*" "$TMP/$1.zvj"
  "$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
  zv_settle
  read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
  zv_expect "the pane has its OpenGL context" "$(door 3)" 1
  for d in 9190 9140 9170 51351 51301 51610; do set_door $d; done
}
# Renders a frame writing the view's OpenGL set-up and takes the screen into NAME.ppm.
shot() {  # NAME
  rm -f "$U/perspgl.txt"
  zv_expect "frame with its OpenGL state" "$(door 6)" 1
  zv_settle
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/$1.ppm" 9>&- ||
    fail "cannot take a screenshot"
  cp "$TMP/screen.png" "$ROOT/build/pershadow-$CASE-$1.png"
}
# The shadow pass of the last frame: "res fbo maps ground" (then the map's
# shaded texels and largest level).
pass_state() {
  [ "$(door 51830)" = 1 ] || fail "no shadow state"
  cut -d' ' -f1-4 "$U/perspshadow.txt"
  cat "$U/perspshadow.txt" >&2
}
# The frame with shadows, then "Shadows" off and the frame again.
on_off() {
  shot on
  STATE=$(pass_state)
  zv_command IDM_VIEW_SHADOW
  SHADOWS_OFF=1
  zv_settle
  shot off
  zv_expect "no shadow pass with shadows off" "$(pass_state | cut -d' ' -f3-)" "0 0"
}
close_case() {
  # Shadows back on: the program keeps the state for its next start.
  [ "${SHADOWS_OFF:-}" != 1 ] || zv_command IDM_VIEW_SHADOW
  SHADOWS_OFF=
  if [ -s "$U/openglog.txt" ]; then
    cat "$U/openglog.txt" >&2
    fail "OpenGL errors were logged in $CASE"
  fi
  zv_gui_close_unsaved
}
check() {  # MODE [LEVEL]
  if [ "$1" = shadow ]; then
    /usr/bin/python3 "$REF" shadow "$2" "$TMP/on.ppm" "$TMP/off.ppm" "$PX" "$PY" "$PW" "$PH" "$U/perspgl.txt" "$MESHES" 9>&- ||
      fail "numpy check of $CASE failed"
  else
    /usr/bin/python3 "$REF" "$1" "$TMP/on.ppm" "$TMP/off.ppm" "$PX" "$PY" "$PW" "$PH" 9>&- || fail "check $1 of $CASE failed"
  fi
}

open_case catcher
on_off
zv_expect "one shadow map at the preference's 1024" "$STATE" "1024 1 1 0"
check shadow 0.75
close_case

open_case ground
on_off
zv_expect "no catcher: one ground shadow, no map" "$(echo "$STATE" | cut -d' ' -f3-)" "0 1"
check shadow 0.75
close_case

for level in 0 1; do
  open_case level$level
  on_off
  check shadow $level
  close_case
done

open_case self
on_off
zv_expect "one map for the mesh that casts and catches" "$(echo "$STATE" | cut -d' ' -f3-)" "1 0"
check same
close_case

open_case two
on_off
zv_expect "two catchers and two lights: four maps" "$(echo "$STATE" | cut -d' ' -f3-)" "4 0"
check darker
close_case

open_case hidden
on_off
zv_expect "only hidden lights: no shadow" "$(echo "$STATE" | cut -d' ' -f3-)" "0 0"
check same
close_case

# The map's side follows the preference, up to the driver's largest texture.
prefs shadowRes=8192
open_case catcher
shot on
read -r res fbo maps _ < <(pass_state)
zv_expect "the map's framebuffer at shadowRes 8192" "$fbo $maps" "1 1"
[ "$res" -le 8192 ] && [ "$res" -ge 4096 ] || fail "map side $res at shadowRes 8192"
echo "ok: shadowRes 8192 gives a $res map"
close_case

echo "pershadow: all passed"
