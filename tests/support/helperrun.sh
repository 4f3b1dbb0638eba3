#!/usr/bin/env bash
# Runs a test helper under Wine and tells how it ended:
#   tests/support/helperrun.sh HELPER ARGS...
# The helper makes the file $ZV_HELPER_MARK as its code starts and writes its
# exit status there at its end (tests/support/helpermark.h). A call that failed in
# its code has said why on stderr and ends with its status. A call that ended
# before its code ran (Wine could not start the process in time on a loaded
# machine) asked and posted nothing: it is started again, up to three times
# in all, each such start reported. One that ended after its code started and
# before its end is reported with its status, not started again (it may have
# posted already). ZV_HELPER_WINEDEBUG, when set, is the helper's WINEDEBUG.
# Each such start is also added to the file ZV_PROBE_RESTARTS, when set
# (scripts/test.sh lists them in its summary).
helper=$1
shift
mark=$(mktemp -u "${TMPDIR:-/tmp}/zvhelper.XXXXXXXX")
trap 'rm -f "$mark"' EXIT
name=${helper##*/}
for try in 1 2 3; do
  rm -f "$mark"
  status=0
  ZV_HELPER_MARK=$mark WINEDEBUG=${ZV_HELPER_WINEDEBUG:-${WINEDEBUG:-}} "$helper" "$@" || status=$?
  [ "$status" -ne 0 ] || exit 0
  if [ -s "$mark" ]; then
    exit "$status"
  elif [ -e "$mark" ]; then
    echo "$name $*: ended with status $status after its start, before its end (ended by Wine; load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
    exit "$status"
  fi
  msg="$name $*: ended with status $status before its code ran (start $try of 3; load $(cut -d' ' -f1-3 /proc/loadavg))"
  echo "$msg" >&2
  [ -z "${ZV_PROBE_RESTARTS:-}" ] || echo "$msg" >>"$ZV_PROBE_RESTARTS"
done
exit "$status"
