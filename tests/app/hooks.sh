#!/usr/bin/env bash
# User-interface test of the program's hook table: started with
# ZENTROVUE_HOOK_DUMP, the program writes one line per engine hook interface
# (interface, installed implementation, what the program's table declares);
# every interface has the declared implementation installed and none whose
# table names one keeps its headless default; the start-up check of the
# install tables (an interface installed twice, one installed without its row
# naming it, one left on its default) found no fault. Leaves no process behind.
#   tests/app/hooks.sh   (ZV_HOOKS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-hooks
zv_gui_need hooks "$PROGRAM" "$PROBE"
zv_gui_begin hooks "$PREFIX" "${ZV_HOOKS_DISPLAYS:-:231 :232 :233 :234}"

export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_HOOK_DUMP=$TMP/hooks.txt
mkdir -p "$ZENTROVUE_USER_FOLDER"
zv_program_open "*"
zv_wait_file "$ZENTROVUE_HOOK_DUMP" "the installed hook table to be written"
[ -s "$ZENTROVUE_HOOK_DUMP" ] || fail "no hook table written to $ZENTROVUE_HOOK_DUMP"
lines=$(wc -l <"$ZENTROVUE_HOOK_DUMP")
[ "$lines" -ge 30 ] || fail "the hook table has $lines lines"
bad=0
faults=0
while IFS=$'\t' read -r name installed declared; do
  if [ "$name" = fault ]; then
    echo "hooks: the start-up check: $installed" >&2
    faults=$((faults + 1))
  elif [ "$installed" != "$declared" ]; then
    echo "hooks: $name: installed $installed, the table declares $declared" >&2
    bad=1
  fi
done <"$ZENTROVUE_HOOK_DUMP"
[ "$faults" -eq 0 ] || fail "the start-up check of the install tables found $faults faults"
[ "$bad" -eq 0 ] || fail "installed hooks differ from the table"
echo "ok: $lines hook interfaces installed as the table declares"
zv_gui_close_program

# The check fails on a changed table (a test door changes the program's rows):
# a doubled row installs its interfaces twice, a removed one leaves its
# interface on the headless default where the table names a real one.
export ZENTROVUE_TEST_DOORS=1
for change in "double:undo hooks|UndoHooks installed twice: by \"undo hooks\" and \"undo hooks\"" \
              "drop:undo hooks|UndoHooks left on its headless default where the table names AppUndoHooks"; do
  export ZENTROVUE_TEST_HOOK_ROW=${change%%|*}
  rm -f "$ZENTROVUE_HOOK_DUMP"
  zv_program_open "*"
  zv_wait_file "$ZENTROVUE_HOOK_DUMP" "the hook table of $ZENTROVUE_TEST_HOOK_ROW to be written"
  grep -qF "fault	${change#*|}" "$ZENTROVUE_HOOK_DUMP" ||
    fail "$ZENTROVUE_TEST_HOOK_ROW: no fault \"${change#*|}\" in $(cat "$ZENTROVUE_HOOK_DUMP")"
  echo "ok: $ZENTROVUE_TEST_HOOK_ROW fails the start-up check"
  zv_gui_close_program
done
echo "hooks: all checks passed"
