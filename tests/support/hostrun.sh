# A test host's run: its own Xvfb and Wine prefix, every case of the host
# (real mouse and keyboard input), then its screenshot cases at normal and high
# DPI, whose screens are taken with `import` and compared by
# tests/controls/checkpixels.py; ends Wine and Xvfb by their own ids.
# ZV_CONTROLS_DISPLAY picks the X display (default: the first free of DISPLAYS);
# ZV_CONTROLS_KEEP=folder keeps the screenshots and expectations.
# Needs ROOT; sources guitest.sh.
source "$ROOT/tests/support/guitest.sh"

# Takes and compares the screens the host has made ready in DIR; true once the
# host (PROGRAM_PID) has ended.
zv_host_shots_done() {  # DIR
  local dir=$1 ready base
  kill -0 "$PROGRAM_PID" 2>/dev/null || return 0
  for ready in "$dir"/*.ready; do
    [ -e "$ready" ] || continue
    base=${ready%.ready}
    rm -f "$ready"
    import -window root "$base.png"
    convert "$base.png" -depth 8 rgb:"$base.rgb"
    if /usr/bin/python3 "$ROOT/tests/controls/checkpixels.py" "$base.rgb" 1280 "$base.expect" >"$base.result" 2>&1; then
      echo "screen ${base##*/}: ok"
    else
      echo "screen ${base##*/}: FAILED"
      cat "$base.result"
      fail=1
    fi
    rm -f "$base.rgb"
    touch "$base.done"
  done
  return 1
}

zv_host_run() {  # NAME HOST PREFIX DISPLAYS [CASE...]
  local name=$1 host=$2 prefix=$3 displays=$4
  shift 4
  [ -x "$host" ] || { echo "$name: $host is missing (run scripts/build.sh gui)" >&2; return 1; }
  zv_gui_on_exit() {
    if [ -n "${ZV_CONTROLS_KEEP:-}" ]; then
      mkdir -p "$ZV_CONTROLS_KEEP" && cp -r "$TMP"/. "$ZV_CONTROLS_KEEP"/
    fi
  }
  zv_gui_begin "$name" "$prefix" "${ZV_CONTROLS_DISPLAY:-$displays}"
  export ZENTROVUE_USER_FOLDER=$TMP/user

  fail=0
  # Named cases are split into interactive and screenshot ones; none named: all.
  # Through the runner: a start that Wine ended before the host's code ran is
  # made again.
  all_shots=$("$ROOT/tests/support/helperrun.sh" "$host" list 9>&- | sed -n 's/ (screenshot)$//p')
  plain=()
  shots=
  if [ $# -eq 0 ]; then
    shots=$all_shots
  else
    for c in "$@"; do
      if grep -qx "$c" <<<"$all_shots"; then shots="$shots $c"; else plain+=("$c"); fi
    done
  fi
  if [ $# -eq 0 ] || [ ${#plain[@]} -gt 0 ]; then
    "$ROOT/tests/support/helperrun.sh" "$host" -dpi 0 "${plain[@]}" 9>&- 2>"$TMP/host.err" | tee "$TMP/host.log" || fail=1
  fi

  # The screenshot cases at both DPIs: the host writes NAME.expect and
  # NAME.ready and waits for NAME.done while we take and compare the screen.
  if [ -n "$shots" ]; then
    for dpi in 0 1; do
      dir=$TMP/shots
      mkdir -p "$dir"
      # shellcheck disable=SC2086
      "$host" -dpi $dpi -shots "$dir" $shots 9>&- >"$TMP/shots-$dpi.log" 2>&1 &
      PROGRAM_PID=$!
      zv_poll "${ZV_HOST_TIMEOUT:-1800}" zv_host_shots_done "$dir" ||
        { echo "$name: the host did not end within ${ZV_HOST_TIMEOUT:-1800}s" >&2; fail=1; }
      status=0
      wait "$PROGRAM_PID" || status=$?
      PROGRAM_PID=
      cat "$TMP/shots-$dpi.log"
      [ "$status" -eq 0 ] || fail=1
    done
  fi

  if [ "$fail" -ne 0 ]; then
    cat "$TMP/host.err" >&2 2>/dev/null || true
    echo "$name: FAILED" >&2
    return 1
  fi
  echo "$name: all cases passed"
}
