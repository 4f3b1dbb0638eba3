#!/usr/bin/env bash
# The task-done sound from the program, under its own Xvfb and Wine prefix and
# without a sound device: a 30-frame plate opened with File > New, then the
# summary panel's AUTO clicked with the real mouse (automatic tracking, then
# the solve). With the preferences "Sound after" 0 minutes and "Done sound" a
# WAV file, the finished run plays that file through the program's sound hook
# (the test doors list each file played) once; with "Done sound" empty, the
# preference that turns it off, a finished run plays nothing. Either way the
# multimedia layer logs no error. Leaves no process behind.
#   tests/app/donesound.sh   (ZV_DONESOUND_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-donesound
zv_gui_need donesound "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert
zv_gui_begin donesound "$PREFIX" "${ZV_DONESOUND_DISPLAYS:-:781 :782 :783 :784}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_TEST_DOORS=1
# Errors of the multimedia layer reach the program's log; nothing else does.
export WINEDEBUG=-all,err+winmm,err+mci,err+wave,err+mmdevapi,err+sound
W=640 H=360 FRAMES=30 DX=1.25 DY=-0.75
RUN_TIMEOUT=${ZV_DONESOUND_TIMEOUT:-600}
SOUNDS=$ZENTROVUE_USER_FOLDER/sounds.txt

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }

zv_engine_tool zvprefs
zv_engine_tool zvautotrk support/seqgen.cpp
mkdir -p "$ZENTROVUE_USER_FOLDER"
zv_moving_plate "$TMP/plates" $W $H $FRAMES $DX $DY
# A tenth of a second of silence as the sound file.
/usr/bin/python3 - "$TMP/done.wav" <<'PY' || zv_fail "cannot write the sound file"
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050); w.writeframes(b"\0\0" * 2205)
PY
WAV=$(zv_dos "$TMP/done.wav")

# One AUTO run with the done-sound preference given; the files the hook played.
auto_run() {  # DONESOUND NAME
  # Auto-placement settled beforehand: AUTO does not ask.
  "$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 autoplace=0 sndafter=0 "doneSound=$1" 9>&- ||
    zv_fail "cannot write the preferences"
  rm -f "$SOUNDS"
  zv_program_open "*"
  zv_new_scene_on "$TMP/plates/plate.0001.png" $FRAMES
  local x y w h
  read -r x y w h < <(probe child Zentrovue "*" "Butt#$(zv_cmd IDC_SUMM_RUN_ALL)") || zv_fail "no AUTO button"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle
  local t0=$SECONDS
  xdotool click 1
  # The solve's step is accepted as the run ends, with the sound.
  zv_wait_until "$RUN_TIMEOUT" "the AUTO run to finish (Edit > Undo 3-D solver)" zv_undo_is "3-D solver"
  echo "ok: AUTO finished in $((SECONDS - t0)) s"
  # Kept for a look: the program as the run ended.
  import -window root "$ROOT/build/donesound-${2}.png" 9>&-
  for caption in "Done solving." "Cancelled"; do
    ZV_GUI_TIMEOUT=1 dlg rect "$caption" >/dev/null 2>&1 && dlg notify "$caption" 1 0
  done
  solve_dialog_gone() { ! ZV_GUI_TIMEOUT=1 dlg rect "Done solving." >/dev/null 2>&1 &&
                        ! ZV_GUI_TIMEOUT=1 dlg rect "Cancelled" >/dev/null 2>&1; }
  zv_wait_until "$ZV_GUI_TIMEOUT" "the solve dialog to close" solve_dialog_gone
  zv_gui_close_unsaved
  if grep -q "err:" "$TMP/program.log"; then
    grep "err:" "$TMP/program.log" >&2
    zv_fail "the multimedia layer logged errors"
  fi
}

# ---- the preference on: the file plays once, as the preference names it
auto_run "$WAV" on
[ -s "$SOUNDS" ] || zv_fail "no sound played at the end of the AUTO run"
played=$(cat "$SOUNDS")
[ "$played" = "$WAV" ] || zv_fail "played \"$played\", want \"$WAV\" once"
echo "ok: the finished AUTO run played $WAV"

# ---- the preference off: nothing plays
auto_run "" off
[ ! -s "$SOUNDS" ] || zv_fail "with the done sound off the run played $(cat "$SOUNDS")"
echo "ok: with the done sound off nothing played"
echo "donesound: all checks passed"
