#!/usr/bin/env bash
# User-interface test of the batch processor: with a render job queued in the
# batch input folder, "zentrovue -b" shows the batch dialog (136), writes the
# job's processed PNG sequence equal to its source frames (ImageMagick compare,
# AE 0) and the result scene in the output folder, deletes the job and logs the
# run, in the dialog and in the terminal; Stop ends scanning, Close then ends
# the program with status 0. A Track job over a generated textured sequence
# writes a scene whose trackers equal, field by field, those of the same job run
# by the engine without windows. Keeps a screenshot of the dialog with its log
# in ZV_BATCH_SCREENSHOT when set.
# Leaves no process behind.
#   tests/app/batch.sh   (ZV_BATCH_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-batch
TITLE="Zentrovue Batch Handling"
zv_gui_need batch "$PROGRAM" "$DLG" "$ENGINE/engine/libzvengine.so"
zv_gui_begin batch "$PREFIX" "${ZV_BATCH_DISPLAYS:-:221 :222 :223 :224}"

fail() {
  set +e  # what is kept is best effort: the message below must come
  [ -f "$TMP/program.log" ] && cat "$TMP/program.log" >&2
  [ -f "$TMP/user/Zentrovue_error_log.txt" ] && cat "$TMP/user/Zentrovue_error_log.txt" >&2
  dlg items "$TITLE" 1182 >&2 2>/dev/null || true
  echo "batch: $*" >&2
  exit 1
}
dlg() { "$DLG" "$@" 9>&-; }
# Waits until the log list holds a line with the text.
logged() { dlg items "$TITLE" 1182 | grep -qF "$1"; }
wait_log() { zv_wait_until "$ZV_GUI_TIMEOUT" "the log to show \"$1\"" logged "$1"; }  # text

mkdir -p "$TMP/user" "$TMP/in" "$TMP/out" "$TMP/src" "$TMP/frames"
zv_engine_tool zvbatchjob
"$TMP/zvbatchjob" "$TMP/user" "$TMP/in" "$TMP/out" "$TMP/src" "$TMP/frames/r.0001.png" job 9>&- ||
  fail "cannot write the job"

export ZENTROVUE_USER_FOLDER=$TMP/user
zv_program_start -b
dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || fail "the batch dialog did not open"
wait_log "Finished processing job.zvj"
[ -f "$TMP/out/job.zvj" ] || fail "no result scene in the output folder"
[ -e "$TMP/in/job.zvj" ] && fail "the job was not deleted"
for n in 0001 0002 0003 0004; do
  [ -f "$TMP/frames/r.$n.png" ] || fail "frame r.$n.png was not written"
  ae=$(compare -metric AE "$TMP/src/src.$n.png" "$TMP/frames/r.$n.png" null: 2>&1) || true
  [ "$ae" = "0" ] || fail "r.$n.png differs from its source frame (AE $ae)"
done
dlg items "$TITLE" 1182 | grep -qF "Wrote sequence to" || fail "the log shows no written sequence"
# The same log in the terminal that started the program.
for line in "Started scanning." "Wrote sequence to" "Finished processing job.zvj"; do
  grep -qF "$line" "$TMP/program.log" || fail "the terminal shows no \"$line\""
done
dlg idle "$TITLE" || fail "the batch dialog did not take its messages"
import -window root "$TMP/shot.png"
[ -n "${ZV_BATCH_SCREENSHOT:-}" ] && cp "$TMP/shot.png" "$ZV_BATCH_SCREENSHOT"

# Close is refused while scanning; Stop ends it, then Close ends the program.
dlg press "$TITLE" 1280
kill -0 "$PROGRAM_PID" 2>/dev/null || fail "Close ended a running batch"
dlg press "$TITLE" 1247
wait_log "Stopped scanning."
dlg press "$TITLE" 1280
zv_program_ends "the program after Close"
echo "ok: a render job"

# ---- a Track job: the program's batch run against the same job run without windows
zv_engine_tool zvautotrk support/seqgen.cpp
mkdir -p "$TMP/track" "$TMP/tin" "$TMP/tout" "$TMP/hin" "$TMP/hout" "$TMP/huser"
first=$("$TMP/zvautotrk" write "$TMP/track" 320 240 12 1.25 -0.75 9>&-) || fail "cannot write the textured sequence"
"$TMP/zvautotrk" job "$TMP/user" "$TMP/tin" "$TMP/tout" "$first" 320 240 12 9>&- || fail "cannot write the Track job"
cp "$TMP/tin/track.zvj" "$TMP/hin/"
zv_program_start -b
dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || fail "the batch dialog did not open for the Track job"
wait_log "Finished processing track.zvj"
dlg press "$TITLE" 1247
wait_log "Stopped scanning."
dlg press "$TITLE" 1280
zv_program_ends "the program after the Track job"
[ -f "$TMP/tout/track.zvj" ] || fail "no result scene of the Track job"
"$TMP/zvautotrk" batch "$TMP/huser" "$TMP/hin" "$TMP/hout" 9>&- || fail "the run without windows failed"
same=$("$TMP/zvautotrk" same "$TMP/tout/track.zvj" "$TMP/hout/track.zvj" 9>&-) ||
  fail "the program's Track job differs from the run without windows: $same"
echo "ok: a Track job: $same"
echo "batch: ok"
