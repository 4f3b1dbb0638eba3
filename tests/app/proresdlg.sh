#!/usr/bin/env bash
# User-interface test of the ProRes compression settings dialog (245), shown by
# the ProRes movie writer's EditSettings through the writer-settings hook:
# both lists are filled and show the writer's choice; Cancel leaves the text and
# the default as they were; choosing "Apple ProRes 4444 XQ" and "HLG10" then OK
# gives "prores: <prores4444xq>,3" and makes it the default. Keeps a screenshot
# of the filled lists in ZV_PRORES_SCREENSHOT when set. Leaves no process behind.
#   tests/app/proresdlg.sh   (ZV_PRORES_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
HOST=$BUILD/tests/app/zvprores.exe
PREFIX=$ROOT/build/wineprefix-proresdlg
TITLE="ProRes Compression Settings"
zv_gui_need proresdlg "$HOST" "$DLG"
zv_gui_begin proresdlg "$PREFIX" "${ZV_PRORES_DISPLAYS:-:210 :211 :212}"

fail() {
  set +e  # what is kept is best effort: the message below must come
  [ -f "$TMP/host.out" ] && cat "$TMP/host.out" >&2
  echo "proresdlg: $*" >&2
  exit 1
}
dlg() { "$DLG" "$@" 9>&-; }

run_host() {  # settings text; the host runs in the background
  "$HOST" "$1" >"$TMP/host.out" 2>"$TMP/host.err" 9>&- &
  PROGRAM_PID=$!
  dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || fail "the dialog did not open"
}
end_host() { zv_program_ends "the host"; }

# Cancel: both lists filled, the text's choice selected, nothing changes.
run_host "prores: <prores422hq>,1"
codecs=$(dlg items "$TITLE" 2266)
colours=$(dlg items "$TITLE" 2351)
[ "$codecs" = "sel 2
Apple ProRes 422
Apple ProRes 422 LT
Apple ProRes 422 HQ
Apple ProRes 422 Proxy
Apple ProRes 4444
Apple ProRes 4444 XQ" ] || fail "codec list: $codecs"
[ "$colours" = "sel 1
R.709
R.2020
ST2084 (PQ)
HLG10
SD NTSC 525/60
SD PAL 625/50" ] || fail "colorimetry list: $colours"
import -window root "$TMP/shot.png"
colours_in_shot=$(convert "$TMP/shot.png" -crop 400x200+0+0 -format %k info:)
[ "$colours_in_shot" -gt 8 ] || fail "the screenshot shows no dialog ($colours_in_shot colours)"
[ -n "${ZV_PRORES_SCREENSHOT:-}" ] && cp "$TMP/shot.png" "$ZV_PRORES_SCREENSHOT"
dlg press "$TITLE" 2
end_host
grep -qx "answer 2" "$TMP/host.out" || fail "Cancel did not answer 2"
grep -qx "text prores: <prores422hq>,1" "$TMP/host.out" || fail "Cancel changed the text"
grep -qx "default prores: <prores422>,0" "$TMP/host.out" || fail "Cancel changed the default"

# OK with a new choice.
run_host "prores: <prores422>,0"
dlg select "$TITLE" 2266 "Apple ProRes 4444 XQ" || fail "cannot choose the codec"
dlg select "$TITLE" 2351 "HLG10" || fail "cannot choose the colorimetry"
dlg press "$TITLE" 1
end_host
grep -qx "answer 1" "$TMP/host.out" || fail "OK did not answer 1"
grep -qx "text prores: <prores4444xq>,3" "$TMP/host.out" || fail "OK gave another text"
grep -qx "default prores: <prores4444xq>,3" "$TMP/host.out" || fail "OK did not set the default"
echo "proresdlg: ok"
