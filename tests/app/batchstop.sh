#!/usr/bin/env bash
# User-interface test of a close request to the batch processor: "zentrovue -b"
# with a Solve job whose exporter script never ends is sent SIGTERM (then, in a
# second run, SIGINT) while the export runs. The program logs the request and
# the stop in the error log, ends with status 0, the job stays queued (nothing
# in the output folder), and neither the export nor its temporary is left.
# Leaves no process behind.
#   tests/app/batchstop.sh   (ZV_BATCHSTOP_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-batchstop
TITLE="Zentrovue Batch Handling"
zv_gui_need batchstop "$PROGRAM" "$DLG" "$ENGINE/engine/libzvengine.so"
zv_gui_begin batchstop "$PREFIX" "${ZV_BATCHSTOP_DISPLAYS:-:225 :226 :227 :228}"

ERRLOG=$TMP/user/Zentrovue_error_log.txt
fail() {
  set +e  # what is kept is best effort: the message below must come
  [ -f "$TMP/program.log" ] && cat "$TMP/program.log" >&2
  [ -f "$ERRLOG" ] && cat "$ERRLOG" >&2
  ls -la "$TMP/in" "$TMP/out" "$TMP/export" >&2
  echo "batchstop: $*" >&2
  exit 1
}
dlg() { "$DLG" "$@" 9>&-; }
logged() { dlg items "$TITLE" 1182 | grep -qF "$1"; }
# The export's temporary file, written beside its target while the script runs.
exporting() { compgen -G "$TMP/export/a.txt.~zv*" >/dev/null; }
# True once the program has ended; while it runs, the dialog's log (read with a
# short wait: the dialog goes before the program ends) is kept in $TMP/dialog.log.
program_gone() {
  local items
  zv_not_running "$PROGRAM_PID" && return 0
  if items=$(ZV_GUI_TIMEOUT=2 dlg items "$TITLE" 1182 2>/dev/null); then
    printf '%s\n' "$items" >"$TMP/dialog.log"
  fi
  return 1
}

mkdir -p "$TMP/user" "$TMP/in" "$TMP/out" "$TMP/src" "$TMP/frames" "$TMP/export" "$TMP/scripts"
printf '//KODRELX .txt Endless Export\nstart\n@[ while (1) ; end ]@\n' >"$TMP/scripts/endless.kdv"
zv_engine_tool zvbatchjob
"$TMP/zvbatchjob" "$TMP/user" "$TMP/in" "$TMP/out" "$TMP/src" "" a "$TMP/export" "Endless Export" 9>&- ||
  fail "cannot write the job"

export ZENTROVUE_USER_FOLDER=$TMP/user ZENTROVUE_SCRIPT_PATH=$TMP/scripts
# SIGTERM, then SIGINT (what scripts/run.sh passes on for Ctrl+C and SIGTERM),
# each to a run over the same job, which the first run left queued.
for sig in TERM INT; do
  rm -f "$TMP/dialog.log"
  zv_program_start -b
  dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || fail "SIG$sig: the batch dialog did not open"
  zv_wait_until "$ZV_GUI_TIMEOUT" "the endless export to start" exporting
  kill "-$sig" "$PROGRAM_PID"
  t0=$(date +%s.%N)
  zv_wait_until "$ZV_GUI_TIMEOUT" "the program to end after SIG$sig" program_gone
  took=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  zv_program_ends "the program after SIG$sig"
  echo "ok: SIG$sig during the endless export: the program ended with status 0 after $took s"

  # The run's error log (each start begins a new one): the request, then the stop.
  order=$(grep -oF -e "Batch processing: close requested, stopping." -e "Batch job a.zvj stopped: cancelled, it stays queued" \
    "$ERRLOG" | tr '\n' '|')
  [ "$order" = "Batch processing: close requested, stopping.|Batch job a.zvj stopped: cancelled, it stays queued|" ] ||
    fail "SIG$sig: the error log's request and stop: $order"
  # The dialog's lines as last read before it closed.
  grep -qF "Finished processing a.zvj" "$TMP/dialog.log" 2>/dev/null && fail "SIG$sig: the stopped job was logged finished"
  [ -f "$TMP/in/a.zvj" ] || fail "SIG$sig: the job is no longer queued"
  [ -e "$TMP/out/a.zvj" ] && fail "SIG$sig: the stopped job has a result in the output folder"
  left=$(find "$TMP/export" "$TMP/in" "$TMP/out" -mindepth 1 ! -name a.zvj | tr '\n' ' ')
  [ -z "$left" ] || fail "SIG$sig: left behind: $left"
  echo "ok: SIG$sig: the error log says the close request and \"Batch job a.zvj stopped: cancelled, it stays queued\"; the job stays queued, nothing in the output or export folder"
done
echo "batchstop: ok"
