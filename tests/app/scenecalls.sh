#!/usr/bin/env bash
# User-interface test of the Scene's methods in tool scripts, under its own
# Xvfb and Wine prefix, on a scene whose shot has 100 frames: a script calling
# "Scene.ResetTimeBar()" and "Scene.SetFrame(37)" leaves the time bar's
# current-frame marker at frame 37 (a screenshot at the frame mapping's
# columns), "SetFrame(80)" moves it on to 80, and a script that renames the
# camera and calls "Scene.Shutdown(1)" closes the program without asking to
# save.
# Leaves no process behind.
#   tests/app/scenecalls.sh    (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-scenecalls
zv_gui_need scenecalls "$PROGRAM" "$PROBE" "$ENGINE/engine/libzvengine.so" xdotool import convert
zv_gui_begin scenecalls "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :1351 :1352 :1353 :1354"

export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
SCRIPTS=$TMP/scripts
export ZENTROVUE_SCRIPT_PATH=$(zv_dos "$SCRIPTS")
mkdir -p "$SCRIPTS"
printf '//KODRELT Frame 37\nScene.ResetTimeBar()\nScene.SetFrame(37)\n"set\\n"\n' >"$SCRIPTS/frame37.kdv"
printf '//KODRELT Frame 80\nScene.SetFrame(80.4)\n"set\\n"\n' >"$SCRIPTS/frame80.kdv"
printf '//KODRELT Quit Now\nCam[1].nm = "Changed"\n"quitting\\n"\nScene.Shutdown(1)\n"not reached\\n"\n' \
  >"$SCRIPTS/quit.kdv"
OUT=$ZENTROVUE_USER_FOLDER/script_output.txt
ANY="*"

probe() { "$PROBE" "$@" 9>&-; }
read_menu() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || fail "cannot reach the main window"
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped"
}
script_id() {
  awk -v t="$1" '$3 == "item" { id = $4; $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); if ($0 == t) { print id; exit } }' \
    "$ZENTROVUE_MENU_DUMP"
}
run_posted() {  # ID
  rm -f "$OUT"
  zv_command "$1"
  zv_wait_file "$OUT" "the tool script's output"
  zv_settle
}

zv_engine_tool zvscene
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvscene" "$TMP/hundred.zvj" 100 "$ZENTROVUE_USER_FOLDER" || fail "cannot write the scene and preferences"
zv_program_open -dismiss "hundred*" "$TMP/hundred.zvj"
read_menu
f37=$(script_id "Frame 37")
f80=$(script_id "Frame 80")
quit=$(script_id "Quit Now")
[ -n "$f37" ] && [ -n "$f80" ] && [ -n "$quit" ] || fail "the Script menu does not list the three tool scripts"

read -r X0 Y0 W H < <(probe child Zentrovue "$ANY" TimeBar) || fail "no time bar"
[ "$W" -gt 500 ] && [ "$H" -ge 24 ] || fail "time bar of ${W}x${H}"
# The fitted frame mapping: x(f) = round(f * W / 100), halves to even.
PPF=$(awk -v w="$W" 'BEGIN { printf "%.17g", w / 100 }')
xof() {
  awk -v f="$1" -v p="$PPF" 'BEGIN { v = f * p; r = int(v + 0.5); if (r > v + 0.5) r--;
    if (r - v == 0.5 && r % 2 != 0) r--; print r }'
}
ROW=$((H - 8))
run_of() {  # colour
  convert "$TMP/shot.png" -crop "${W}x1+${X0}+$((Y0 + ROW))" +repage txt:- |
    awk -v c="#$1" 'index($0, c) { split($1, a, ","); x = a[1] + 0; if (first == "") first = x; last = x }
                    END { if (first == "") print "none"; else print first, last }'
}
expect_frame() {  # frame what
  local got want0 want1
  want0=$(xof "$1")
  want1=$(($(xof $(($1 + 1))) - 1))
  for _ in 1 2 3; do
    import -window root "$TMP/shot.png"
    got=$(run_of 40A0FF)
    case "$got" in
      "$want0 $want1" | "$((want0 + 1)) $want1")
        echo "ok: $2: the current-frame marker covers columns $got"
        return 0 ;;
    esac
    zv_settle
  done
  fail "$2: the current-frame marker covers columns $got, expected frame $1 at $want0..$want1"
}

run_posted "$f37"
zv_expect "the first script's output" "$(cat "$OUT")" "set"
expect_frame 37 "Scene.SetFrame(37) after Scene.ResetTimeBar()"
cp "$TMP/shot.png" "$TMP/frame37.png"
run_posted "$f80"
expect_frame 80 "Scene.SetFrame(80.4)"
cp "$TMP/shot.png" "$TMP/frame80.png"

# ---- Shutdown(1): the program closes after the run without a question
rm -f "$OUT"
zv_command "$quit"
EXIT_TIMEOUT=$ZV_GUI_TIMEOUT zv_program_ends "the program after Scene.Shutdown(1)"
zv_expect "the quitting script's output" "$(cat "$OUT")" "quitting"
cp "$TMP/frame37.png" "$TMP/shot.png"
cp "$TMP/frame37.png" "$ROOT/build/scenecalls-shot.png"
echo "scenecalls: Scene.SetFrame moves the time bar's marker to the frame, and Scene.Shutdown(1) closes the program after the run without asking to save"
