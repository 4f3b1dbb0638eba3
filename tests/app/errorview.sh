#!/usr/bin/env bash
# The error strip under its own Xvfb and Wine prefix, on a solved scene written
# by a native helper that also prints the strip's record of it:
#   A capture of the strip equals, pixel for pixel, the bar image computed
#   here from the record (zones and their blends at the limits, the bar tops,
#   the dotted mark at the current frame, the separator and the value box's
#   colour).
#   A left drag in the strip scrubs (the mark follows the frame under the
#   cursor), a right click during it returns to the frame it started from,
#   a release ends it where it is; a right double-click resets a narrowed
#   play range to the whole shot.
#   tests/app/errorview.sh     (ZV_ERRORVIEW_DISPLAYS=":N :M" picks the X displays)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-errorview
zv_gui_need errorview "$PROGRAM" "$PROBE" "$ENGINE/engine/libzvengine.so" xdotool convert python3
zv_gui_begin errorview "$PREFIX" "${ZV_ERRORVIEW_DISPLAYS:-:171 :172 :173}"
export ZENTROVUE_USER_FOLDER=$TMP/user
mkdir -p "$ZENTROVUE_USER_FOLDER"
ANY="*"
# The last screenshot stays for a look: build/errorview-shot.png.
zv_gui_on_exit() { [ -f "$TMP/shot.png" ] && cp "$TMP/shot.png" "$ROOT/build/errorview-shot.png"; }
probe() { "$PROBE" "$@" 9>&-; }

zv_engine_tool zverrview
"$TMP/zverrview" "$TMP/errs.zvj" >"$TMP/record.txt" 9>&- || fail "cannot write the scene"
read -r MODE FIRST LAST SCALE SHOWN _ < "$TMP/record.txt"
[ "$MODE" = 2 ] || fail "the helper's record is in mode $MODE, not the solved mode"

# The bar image of the record and the comparison with a capture.
cat >"$TMP/strip.py" <<'PY'
import math, sys
rec = open(sys.argv[1]).read().split("\n")
mode, first, last, scale, shown, good, poor = rec[0].split()
first, last, scale, shown = int(first), int(last), float(scale), float(shown)
frames = [tuple(map(float, l.split())) for l in rec[1:] if l.strip()]
cap, current = sys.argv[2], int(sys.argv[3])
pfirst, plast = int(sys.argv[4]), int(sys.argv[5])  # the play range the strip should show
data = open(cap, "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[start:pos])
W, H = int(parts[1]), int(parts[2])
pix = data[pos + 1:]
def at(x, y):  # y from the top
    i = 3 * (y * W + x)
    return tuple(pix[i:i + 3])
C = dict(bg=(48, 48, 48), good=(0, 224, 0), poor=(255, 255, 0), bad=(255, 0, 0), low=(16, 16, 16),
         high=(255, 255, 255), back=(24, 24, 24))
def blend(a, b, t): return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))
# The record of the play range shown: solved mode, RMS per frame.
sub = frames[pfirst - first:plast - first + 1]
rms = [math.sqrt(s / n) if n > 0 else 0.0 for (_, s, n) in sub]
sc = max(rms) if pfirst != first or plast != last else scale
nf = plast - pfirst + 1
gw = W - 76 if W >= 76 else W - W // 3
zone = []
for y in range(H):
    p, g = H * 1.0 / sc, H * 2.0 / sc
    pr, gr = int(p), int(g)
    if y < pr: zone.append(C["good"])
    elif y == pr: zone.append(blend(C["poor"], C["good"], p - pr))
    elif y < gr: zone.append(C["poor"])
    elif y == gr: zone.append(blend(C["bad"], C["poor"], g - gr))
    else: zone.append(C["bad"])
mark = (current - pfirst) * gw // nf if pfirst <= current <= plast else -1
bad = 0
for x in range(gw):
    lo, hi = x * nf // gw, -(-(x + 1) * nf // gw) - 1
    s = sum(sub[i][1] for i in range(lo, hi + 1)); n = sum(sub[i][2] for i in range(lo, hi + 1))
    v = math.sqrt(s / n) if n > 0 else 0.0
    F = H * v / sc
    top, f = int(F), F - int(F)
    col = []
    for y in range(H):
        if y < top: col.append(zone[y])
        elif y == top: col.append(blend(C["back"], zone[y], f))
        else: col.append(C["back"])
    if x == mark:
        for y in range(0, H, 3):
            col[y] = C["low"] if y < top else C["high"] if y > top else tuple(255 - c for c in col[y])
    for y in range(H):
        got = at(x, H - 1 - y)
        if got != col[y]:
            if bad < 5: print("column %d row %d: %s, expected %s" % (x, y, got, col[y]), file=sys.stderr)
            bad += 1
for x in (gw, gw + 1):
    for y in range(H):
        if at(x, y) != C["bg"]: bad += 1
box = C["good"] if shown < 1.0 else C["poor"] if shown < 2.0 else C["bad"]
for x in (gw + 2, W - 1):
    for y in range(H):
        if at(x, y) != box:
            if bad < 5: print("value box at %d,%d: %s, expected %s" % (x, y, at(x, y), box), file=sys.stderr)
            bad += 1
print(bad)
PY

zv_program_open -dismiss "errs*" "$TMP/errs.zvj"
zv_command IDM_VIEW_RESETTIME  # Show entire shot
read -r X0 Y0 W H < <(probe child Zentrovue "$ANY" ErrorView) || fail "no error strip"
[ "$W" -gt 200 ] && [ "$H" -ge 8 ] || fail "error strip of ${W}x${H}"
GW=$((W - 76))
NF=$((LAST - FIRST + 1))

strip_is() {  # current-frame play-first play-last what
  local n
  for _ in 1 2 3; do  # the repaint may still be on its way
    import -window root "$TMP/shot.png"
    convert "$TMP/shot.png" -crop "${W}x${H}+${X0}+${Y0}" +repage -depth 8 "$TMP/strip.ppm"
    n=$(python3 "$TMP/strip.py" "$TMP/record.txt" "$TMP/strip.ppm" "$1" "$2" "$3" 2>"$TMP/strip.err") || n=x
    [ "$n" = 0 ] && return 0
    zv_settle
  done
  cat "$TMP/strip.err" >&2
  fail "$4: the strip differs from the bar image of the record ($n pixels)"
}
xof() { echo $(( ($1 - FIRST) * GW / NF + GW / NF / 2 )); }  # a column inside frame $1's columns
frame_at() { echo $((FIRST + NF * $1 / GW)); }

strip_is 0 "$FIRST" "$LAST" "after opening"
echo "ok: the strip equals the record's bar image (${GW} x ${H} graph, value box $SHOWN)"

# ---- scrubbing with the mouse
press() { xdotool mousemove $((X0 + $1)) $((Y0 + $2)); zv_settle; xdotool mousedown "$3"; zv_settle; }
move() { xdotool mousemove $((X0 + $1)) $((Y0 + $2)); zv_settle; }
X1=$(xof 20)
press "$X1" 4 1
strip_is "$(frame_at "$X1")" "$FIRST" "$LAST" "left press at frame 20"
X2=$(xof 45)
move "$X2" 5
strip_is "$(frame_at "$X2")" "$FIRST" "$LAST" "scrub to frame 45"
move $((W + 300)) 5  # past the end: the last frame
strip_is "$LAST" "$FIRST" "$LAST" "scrub past the end"
xdotool mousedown 3; zv_settle; xdotool mouseup 3; zv_settle
strip_is 0 "$FIRST" "$LAST" "right click during the scrub"
xdotool mouseup 1; zv_settle
strip_is 0 "$FIRST" "$LAST" "release after the cancel"
press "$(xof 10)" 4 1
move "$(xof 33)" 4
xdotool mouseup 1; zv_settle
strip_is "$(frame_at "$(xof 33)")" "$FIRST" "$LAST" "scrub released at frame 33"
# A press in the value box does nothing.
press $((W - 20)) 4 1
xdotool mouseup 1; zv_settle
strip_is "$(frame_at "$(xof 33)")" "$FIRST" "$LAST" "press in the value box"
echo "ok: scrub, right-click cancel and release through real mouse input"

# ---- the play range: narrowed by the time bar's end triangle, reset by a right double-click
read -r TX TY TW TH < <(probe child Zentrovue "$ANY" TimeBar) || fail "no time bar"
txof() { awk -v f="$1" -v w="$TW" -v n="$NF" 'BEGIN { v = f * w / n; r = int(v + 0.5); if (r - v == 0.5 && r % 2) r--; print r }'; }
xdotool mousemove $((TX + $(txof "$NF") - 2)) $((TY + 3)); zv_settle
xdotool mousedown 1; zv_settle
xdotool mousemove $((TX + $(txof 40) + 3)) $((TY + 3)); zv_settle
xdotool mouseup 1; zv_settle
# The strip now spans frames 0-40: a click in its middle column is frame 20.
press $((GW / 2)) 4 1
xdotool mouseup 1; zv_settle
strip_is $((FIRST + 41 * (GW / 2) / GW)) "$FIRST" 40 "play range narrowed to frames 0-40"
move "$((GW / 3))" 4
xdotool click --repeat 2 --delay 60 3; zv_settle
strip_is $((FIRST + 41 * (GW / 2) / GW)) "$FIRST" "$LAST" "right double-click"
echo "ok: a right double-click resets the play range to the whole shot"

zv_gui_close_program "errs*"
echo "errorview: the bar image from the record, scrub and cancel, play-range reset"
