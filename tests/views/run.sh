#!/usr/bin/env bash
# The camera view overlays' test host run: its own Xvfb and Wine prefix, every case of
# zvcamhost.exe (memory bitmaps), then the screenshot cases at
# normal and high DPI, compared by tests/controls/checkpixels.py; ends Wine
# and Xvfb by their own ids.
#   tests/views/run.sh [CASE...]
# ZV_CONTROLS_DISPLAY picks the X display (default: the first free of :95-:98);
# ZV_CONTROLS_KEEP=folder keeps the screenshots and expectations.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
HOST=$BUILD/tests/views/zvcamhost.exe
PREFIX=${ZV_CONTROLS_PREFIX:-$ROOT/build/wineprefix-camhost}
[ -x "$HOST" ] || { echo "camhost: $HOST is missing (run scripts/build.sh gui)" >&2; exit 1; }

source "$ROOT/tests/support/guitest.sh"
zv_gui_on_exit() {
  if [ -n "${ZV_CONTROLS_KEEP:-}" ]; then
    mkdir -p "$ZV_CONTROLS_KEEP" && cp -r "$TMP"/. "$ZV_CONTROLS_KEEP"/
  fi
}
zv_gui_begin camhost "$PREFIX" "${ZV_CONTROLS_DISPLAY:-:275 :276 :277 :278}"
export ZENTROVUE_USER_FOLDER=$TMP/user

fail=0
# Named cases are split into interactive and screenshot ones; none named: all.
all_shots=$("$HOST" list 9>&- | sed -n 's/ (screenshot)$//p')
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
  "$HOST" -dpi 0 "${plain[@]}" 9>&- 2>"$TMP/host.err" | tee "$TMP/host.log" || fail=1
fi

# The screenshot cases at both DPIs: the host writes NAME.expect and
# NAME.ready and waits for NAME.done while we take and compare the screen.
if [ -n "$shots" ]; then
  for dpi in 0 1; do
    dir=$TMP/shots
    mkdir -p "$dir"
    # shellcheck disable=SC2086
    "$HOST" -dpi $dpi -shots "$dir" $shots 9>&- >"$TMP/shots-$dpi.log" 2>&1 &
    PROGRAM_PID=$!
    while kill -0 "$PROGRAM_PID" 2>/dev/null; do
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
      sleep 0.05
    done
    status=0
    wait "$PROGRAM_PID" || status=$?
    PROGRAM_PID=
    cat "$TMP/shots-$dpi.log"
    [ "$status" -eq 0 ] || fail=1
  done
fi

if [ "$fail" -ne 0 ]; then
  cat "$TMP/host.err" >&2 2>/dev/null || true
  echo "camhost: FAILED" >&2
  exit 1
fi
echo "camhost: all cases passed"
