#!/usr/bin/env bash
# User-interface test of the program's hook table: started with
# ZENTROVUE_HOOK_DUMP, the program writes one line per hook slot (slot,
# installed form); every slot holds the form the list of slots
# (tests/shell/hookforms.txt) names for the program, every listed slot is
# probed; the start-up check of the install tables (a slot with two rows, an
# install that does not name what it installs, a slot left on its default)
# found no fault. Leaves no process behind.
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
# The program's column of the list of every slot with its form in each mode.
declare -A want
while IFS=$'\t' read -r name headless batch program; do
  case "$name" in ''|'#'*) continue ;; esac
  want[$name]=$program
done <"$ROOT/tests/shell/hookforms.txt"
bad=0
faults=0
declare -A seen
while IFS=$'\t' read -r name installed; do
  if [ "$name" = fault ]; then
    echo "hooks: the start-up check: $installed" >&2
    faults=$((faults + 1))
  elif [ -z "${want[$name]+x}" ]; then
    echo "hooks: $name is probed but not in tests/shell/hookforms.txt" >&2
    bad=1
  elif [ "$installed" != "${want[$name]}" ]; then
    echo "hooks: $name: installed $installed, the list names ${want[$name]}" >&2
    bad=1
  fi
  seen[$name]=1
done <"$ZENTROVUE_HOOK_DUMP"
for name in "${!want[@]}"; do
  [ -n "${seen[$name]+x}" ] || { echo "hooks: $name is listed but no probe reads it" >&2; bad=1; }
done
[ "$faults" -eq 0 ] || fail "the start-up check of the install tables found $faults faults"
[ "$bad" -eq 0 ] || fail "installed hooks differ from the list"
echo "ok: $lines hook slots installed as the list names"
zv_gui_close_program

# The check fails on a changed table (a test door changes the program's rows):
# a slot with two rows, or one whose row is removed, which leaves it on the
# headless default where the table names a real one.
export ZENTROVUE_TEST_DOORS=1
for change in "double:UndoHooks|UndoHooks has two rows" \
              "drop:UndoHooks|UndoHooks left on its headless default: no row fills it"; do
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
