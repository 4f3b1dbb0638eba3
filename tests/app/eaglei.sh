#!/usr/bin/env bash
# The floating tile view ("Floating DozovEvidu") under its own Xvfb and Wine
# prefix with Mesa: File > New on an 8-frame 640 x 360 16-bit PNG sequence of
# flat 16 x 16 blocks of random colours, saved; three trackers added by the
# native helper (tests/app/zveaglei.cpp, keys at 0, 3 and 6, A with a jump
# at 5, B in its own colour).
#   1. A alone selected at frame 5: the frame-grid layout of A's tiles 0, 3, 5
#      and 6 on the first row. The pixels inside each tile quad equal the
#      16-bit frame's high bytes sampled nearest onto the quad (the tile's
#      source rectangle and quad corners computed here from the tracker's
#      position and size); the rims of key tiles in colour 220, the jump tile's
#      in 221, the square behind the current frame in 219, the crosshair in
#      224, the frame-number labels in 227; once every frame arrived from the
#      prefetch thread no tile shows a picture.
#   2. All three selected at frame 0: the row layout, one row per tracker,
#      the current-frame band in 219, the current key tiles' rims in 222 and
#      B's name underlined in its own colour.
#      With nothing selected no tile shows and a line in the middle says
#      what the view shows.
#   3. The command again closes the view (one floating view of its kind).
#   A click on the main window leaves the view, which it owns, over it.
# Screenshots in build/eaglei-*.png. Leaves no process behind.
#   tests/app/eaglei.sh     (ZV_EAGLEI_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-eaglei
zv_gui_need eaglei "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin eaglei "$PREFIX" "${ZV_EAGLEI_DISPLAYS:-:361 :362 :363 :364}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
W=640 H=360 FRAMES=8
T=$ZV_GUI_TIMEOUT

probe() { "$PROBE" "$@" 9>&-; }
shot_failed() {
  set +e
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/eaglei-failed.png"
  echo "top-level windows, topmost first:" >&2
  "$PROBE" zorder 9>&- >&2
  command -v xwininfo >/dev/null && { echo "X windows, bottom first:" >&2; xwininfo -root -children 2>&1 | grep '"' | head -20 >&2; }
  zv_fail "$* (screen kept in build/eaglei-failed.png)"
}

zv_engine_tool zvprefs
zv_engine_tool zveaglei
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 save16=1 9>&- || zv_fail "cannot set the preferences"
convert -size 40x23 xc: -seed 229 +noise Random -depth 16 -filter point -scale 1600% -crop ${W}x$H+0+0 +repage \
  "PNG48:$TMP/blocks.png" 9>&- || zv_fail "cannot make the frame"
for ((f = 1; f <= FRAMES; f++)); do cp "$TMP/blocks.png" "$TMP/plates/blocks.$(printf %04d $f).png"; done
convert "$TMP/blocks.png" -endian MSB -depth 16 "rgb:$TMP/blocks.rgb" 9>&- || zv_fail "cannot read the frame back"

zv_program_open "*"
zv_new_scene_on "$TMP/plates/blocks.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
HIREZ=$("$TMP/zveaglei" add "$TMP/base.zvj" "$TMP/one.zvj" one 5 9>&-) || zv_fail "cannot add the trackers"
"$TMP/zveaglei" add "$TMP/base.zvj" "$TMP/all.zvj" all 0 9>&- >/dev/null || zv_fail "cannot add the trackers"
"$TMP/zveaglei" add "$TMP/base.zvj" "$TMP/strobe.zvj" strobe 3 9>&- >/dev/null || zv_fail "cannot add the trackers"

# The checks on a screenshot: PPM, client origin and size, hi-res factor,
# the layout ("grid" or "row") and what to check.
cat >"$TMP/check.py" <<'EOF'
import sys
ppm, X0, Y0, CW, CH, h, layout = sys.argv[1], *map(int, sys.argv[2:7]), sys.argv[7]
extra = sys.argv[9:]  # "edit" checks: NAME=VALUE
data = open(ppm, "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[start:pos])
SW = int(parts[1]); pix = data[pos + 1:]
def at(x, y):  # client pixel
    o = ((Y0 + y) * SW + X0 + x) * 3
    return tuple(pix[o:o + 3])
W, H = 640, 360
frame = open(sys.argv[8], "rb").read()
def src(x, y):  # high bytes of the 16-bit frame
    o = (y * W + x) * 6
    return (frame[o], frame[o + 2], frame[o + 4])
tw = th = 96; px = py = 108
trackers = {"A": (-0.3, -0.2), "B": (0.2, 0.1), "C": (0.4, -0.4)}
su = sv = 0.05
def rint(v):
    return int(round(v))
def quad(u, v):
    Wn, Hn = h * (W - 1) + 1, h * (H - 1) + 1
    left = max(0, rint((u - su + 1) * 0.5 * Wn - 0.5)); top = max(0, rint((v - sv + 1) * 0.5 * Hn - 0.5))
    lc = min(rint((u + su + 1) * 0.5 * Wn - 0.5), h * (W - 1)); lr = min(rint((v + sv + 1) * 0.5 * Hn - 0.5), h * (H - 1))
    x0 = rint(((left + 0.5) * 2 / Wn - 1 - u) * (tw // 2) / su + tw // 2)
    x1 = rint(((lc + 0.5) * 2 / Wn - 1 - u) * (tw // 2) / su + tw // 2)
    y0 = rint(((top + 0.5) * 2 / Hn - 1 - v) * (th // 2) / sv + th // 2)
    y1 = rint(((lr + 0.5) * 2 / Hn - 1 - v) * (th // 2) / sv + th // 2)
    return left, top, lc + 1 - left, lr + 1 - top, x0, y0, x1, y1
def same_block(i):  # the source pixels the up-sampling of hi-res pixels i - 1 .. i + 1 reads lie in one block
    lo, hi = (i - 1) // h - 2, (i + 1) // h + 3
    return lo >= 0 and lo // 16 == hi // 16
def image_check(name, X, Y, quiet=False):
    u, v = trackers[name]
    left, top, bw, bh, x0, y0, x1, y1 = quad(u, v)
    n = bad = 0
    for r in range(Y + 26, Y + th - 28):
        for c in range(X + 2, X + tw - 2):
            if abs(c - (X + tw // 2)) <= 2 or abs(r - (Y + th // 2)) <= 2: continue
            gx, gy = c + 0.5, r - 0.5  # the view's projection: y from -1 at the top
            s = (gx - (x0 + X)) / (x1 - x0) * bw; t = (gy - (y0 + Y)) / (y1 - y0) * bh
            if not (0 <= s < bw and 0 <= t < bh): continue
            if not (0.15 < s % 1 < 0.85 and 0.15 < t % 1 < 0.85): continue
            i, j = left + int(s), top + int(t)
            if not (same_block(i) and same_block(j)): continue
            want = src(i // h, j // h)
            got = at(c, r)
            n += 1
            if max(abs(a - b) for a, b in zip(got, want)) > 1:
                bad += 1
                if bad < 4 and not quiet: print("tile %s at (%d, %d): pixel (%d, %d) is %s, expected %s" % (name, X, Y, c, r, got, want))
    return n, bad
def near(x, y, rgb, d=2, tol=3):
    for dy in range(-d, d + 1):
        for dx in range(-d, d + 1):
            if max(abs(a - b) for a, b in zip(at(x + dx, y + dy), rgb)) <= tol: return True
    return False
fails = []
def expect(ok, what):
    if not ok: fails.append(what)
KEY, JUMP, FRAMERIM, BAND, OVER, TEXT = (238, 238, 238), (232, 47, 214), (30, 30, 224), (166, 166, 238), (255, 0, 0), (224, 224, 224)
opts = dict(a.split("=", 1) for a in extra)
if layout == "pixel":  # the colour at a client point
    print("%02X%02X%02X" % at(int(opts["x"]), int(opts["y"])))
    sys.exit(0)
if layout == "which":
    # Which of the candidate frames' pictures (frame:u:v) the tile at column col shows.
    c = int(opts["col"])
    for cand in opts["of"].split(","):
        fr, u, v = cand.split(":")
        trackers["D"] = (float(u), float(v))
        n, bad = image_check("D", c * px, 0, quiet=True)
        if n > 300 and bad == 0:
            print(fr)
            sys.exit(0)
    print("none")
    sys.exit(0)
if layout == "edit":
    # A's tile at column c shows A at (u, v); the rim there; a tile missing at column gone.
    c = int(opts["col"]); u = float(opts["u"]); v = float(opts["v"])
    trackers["A"] = (u, v)
    if opts.get("img", "1") == "1":
        n, bad = image_check("A", c * px, 0)
        expect(n > 300 and bad == 0, "the edited tile's image: %d of %d pixels differ" % (bad, n))
    rims = {"key": KEY, "jump": JUMP, "current": FRAMERIM}
    if opts.get("rim") in rims:
        expect(near(c * px + tw + 1, th // 2, rims[opts["rim"]], 0, 2), "rim %s at column %d: %s" % (opts["rim"], c, at(c * px + tw + 1, th // 2)))
    elif opts.get("rim") == "notkey":
        expect(not any(near(c * px + tw + 1, th // 2, r, 0, 2) for r in (KEY, FRAMERIM)), "no key rim at column %d" % c)
    elif opts.get("rim") == "none":
        expect(not any(near(c * px + tw + 1, th // 2, r, 0, 2) for r in rims.values()), "no rim at column %d" % c)
    if "gone" in opts:
        g = int(opts["gone"])
        expect(at(g * px + 48, 48) == (64, 64, 64), "no tile at column %d: %s" % (g, at(g * px + 48, 48)))
    if "square" in opts:
        q = int(opts["square"])
        expect(near(q * px - 8, th // 2, BAND, 0, 2), "the current frame's square at column %d" % q)
elif layout == "grid":
    tiles = [(0, KEY), (1, KEY), (2, JUMP), (3, KEY)]  # frames 0, 3, 5 (current, a jump), 6
    for col, rim in tiles:
        X, Y = col * px, 0
        n, bad = image_check("A", X, Y)
        expect(n > 300 and bad == 0, "tile %d image: %d of %d pixels differ" % (col, bad, n))
        expect(near(X + tw + 1, Y + th // 2, rim, 0, 2), "tile %d rim colour %s at its right" % (col, at(X + tw + 1, Y + th // 2)))
        expect(near(X + 10, Y + th // 2, OVER, 1, 2), "tile %d crosshair" % col)
        expect(near(X + tw // 2, Y + 10 + 20, OVER, 1, 2) or near(X + tw // 2, Y + th - 30, OVER, 1, 2), "tile %d vertical hair" % col)
        # Text in 227 blended over the darkened box: lighter than any darkened image pixel (at most 0.7 x 255).
        label = sum(1 for y in range(Y + 2, Y + 20) for x in range(X + 3, X + 24) if min(at(x, y)) > 190)
        expect(label > 3, "tile %d frame-number label (%d pixels)" % (col, label))
    expect(near(2 * px - 8, th // 2, BAND, 0, 2), "the square behind the current frame: %s" % (at(2 * px - 8, th // 2),))
    expect(not near(px - 8, th // 2, BAND, 0, 2), "no square behind frame 3")
else:
    # The rows come in the tracker lists' display order: each row's tracker is
    # the one whose image it shows.
    order = {}
    for row in range(3):
        X, Y = 0, row * py
        for name in "ABC":
            n, bad = image_check(name, X, Y, quiet=True)
            if n > 300 and bad == 0: order[name] = row
        expect(near(X + tw + 1, Y + th // 2, FRAMERIM, 1, 2), "row %d current key rim %s" % (row, at(X + tw + 1, Y + th // 2)))
        expect(near(X + px + tw + 1, Y + th // 2, KEY, 0, 2), "row %d next key rim %s" % (row, at(X + px + tw + 1, Y + th // 2)))
    expect(sorted(order) == ["A", "B", "C"] and sorted(order.values()) == [0, 1, 2], "rows by image: %s" % order)
    expect(near(tw + 8, 3 * py + 40, BAND, 0, 2), "the current-frame band %s" % (at(tw + 8, 3 * py + 40),))
    expect(not near(tw + 24, 3 * py + 40, BAND, 0, 2), "the band's right edge")
    def underline(row):
        return sum(1 for y in range(row * py + th - 22, row * py + th) for x in range(20, 76) if at(x, y) == (0, 255, 0))
    if "B" in order and "A" in order:
        expect(underline(order["B"]) > 6, "B's name underline in its own colour (%d pixels)" % underline(order["B"]))
        expect(underline(order["A"]) == 0, "A's name is not underlined")
for f in fails: print(f)
sys.exit(1 if fails else 0)
EOF

client() { probe child Simul DozovEvidu -; }
shot() {  # NAME
  probe post Simul DozovEvidu - 4013 0 0 >/dev/null || true  # WM_REFRESH: paint now
  zv_settle
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-
  cp "$TMP/screen.png" "$ROOT/build/eaglei-$1.png"
}
CHECK_OUT=
check_once() {  # NAME LAYOUT [NAME=VALUE...]
  local name=$1 layout=$2
  shift 2
  shot "$name"
  CHECK_OUT=$(python3 "$TMP/check.py" "$TMP/screen.ppm" "$CX" "$CY" "$CW" "$CH" "$HIREZ" "$layout" "$TMP/blocks.rgb" "$@")
}
# The pointer rests on the view's caption while tiles are checked: resting on a
# tile it brings up the tile's tip 200 ms later, over the tiles to its lower
# right (on a loaded machine a screenshot takes longer than that).
park() { xdotool mousemove $((CX + 200)) $((CY - 8)); zv_settle; }
check() {  # NAME LAYOUT [NAME=VALUE...]: frames come from the prefetch thread, so until they all show
  park
  zv_poll "$ZV_GUI_TIMEOUT" check_once "$@" && return 0
  echo "$CHECK_OUT" >&2
  shot_failed "$1: the tiles are not as expected"
}

# ---- 1. A alone at frame 5: the frame-grid layout
zv_program_open "one*" "$TMP/one.zvj"
zv_command IDM_LAUNCH_EAGLEI
R=$(zv_wait_for "the floating view" probe child Simul DozovEvidu -)
read -r CX CY CW CH <<<"$R"
# Eight columns and the scroll bar; six rows (and the room the frame keeps for a menu bar).
[ "$CW" = $((12 + 8 * 108)) ] && [ "$CH" -ge $((6 * 108)) ] || shot_failed "the view's client area is ${CW}x$CH"
echo "ok: the floating view opens with eight columns and six rows of tiles"
# A real click on the main window's caption beside the view activates the main
# window: the view it owns stays over it (the tile checks below see it).
xdotool mousemove 1100 8; zv_settle
xdotool click 1; zv_settle
topmost() { "$PROBE" zorder 9>&- | awk '$1 == "Simul" || $1 == "Zentrovue" { print $1; exit }'; }
check one grid
echo "ok: frame grid: tile images, rims (key, jump), the current frame's square, crosshairs and labels"
zv_wait_output "the view over the main window after a click on the main window" Simul topmost
# ---- real input on the frame grid (tiles 0, 3, 5, 6; 96-pixel tiles of half size 0.05)
at() { xdotool mousemove $((CX + $1)) $((CY + $2)); zv_settle; }
SAVES=0
keys_of() { "$TMP/zveaglei" keys "$TMP/saved$SAVES.zvj" A 9>&- | tr '\n' ' '; }
save_keys() {  # the key frames of A as saved now (a new file each time)
  SAVES=$((SAVES + 1))
  zv_command IDM_FILE_SAVE_AS
  "$PROBE" filename "Zentrovue Save File Name" "$(zv_dos "$TMP/saved$SAVES.zvj")" "$T" 9>&- || zv_fail "no save dialog"
  zv_wait_until "$T" "saved$SAVES.zvj to be written whole" sh -c "[ -n \"\$('$TMP/zveaglei' keys '$TMP/saved$SAVES.zvj' A 9>&-)\" ]"
  KEYS=$(keys_of)
}
# A drag of 48 pixels right and 24 down on the current frame's tile (column 2):
# the image follows the pointer, so A moves by (-0.05, -0.025) and the frame
# becomes a key at the current frame (rim 222); the cursor comes back.
at $((2 * 108 + 48)) 48
xdotool mousedown 1; zv_settle
for d in 8 16 24 32 40 48; do at $((2 * 108 + 48 + d)) $((48 + d / 2)); done
xdotool mouseup 1; zv_settle
MX= MY=
cursor_back() {
  read -r MX MY < <(xdotool getmouselocation | sed 's/x:\([0-9]*\) y:\([0-9]*\).*/\1 \2/')
  [ "$MX" = $((CX + 2 * 108 + 48)) ] && [ "$MY" = $((CY + 48)) ]
}
zv_poll "$T" cursor_back || shot_failed "the cursor is at $MX,$MY after the drag"
check drag edit col=2 u=-0.35 v=-0.225 rim=current
save_keys
[ "$KEYS" = "0 3 5 6 " ] || shot_failed "the drag did not key frame 5: keys $KEYS"
echo "ok: a tile drag moves the tracker against the pointer, keys the frame and puts the cursor back"
# Esc during a drag: nothing changes.
at $((3 * 108 + 48)) 48
xdotool mousedown 1; zv_settle
at $((3 * 108 + 80)) 60
xdotool key Escape; zv_settle
xdotool mouseup 1; zv_settle
check escape edit col=3 u=-0.3 v=-0.2 rim=key
echo "ok: Esc cancels a drag"
# Three wheel notches of 40 step the frame once: 5 -> 6 (A's tiles 0, 3, 5, 6; 5 now a key).
for _ in 1 2 3; do probe wheel Simul DozovEvidu $((CX + 400)) $((CY + 300)) 40 0 >/dev/null || zv_fail "no wheel"; zv_settle; done
check wheel edit col=3 u=-0.3 v=-0.2 rim=current gone=4 square=3
echo "ok: three 40-unit wheel notches step the frame once"
# Alt-drag 40 pixels: ten frames on, held at the shot's last frame 7.
at 400 300
xdotool keydown alt; zv_settle
xdotool mousedown 1; zv_settle
at 420 300; at 440 300
xdotool mouseup 1; zv_settle
xdotool keyup alt; zv_settle
xdotool key Escape; zv_settle  # out of the menu mode a lone Alt may start
check scrub edit col=4 u=-0.3 v=-0.2 rim=none square=4
echo "ok: an Alt-drag of 40 pixels scrubs ten frames on, held at the last frame"
# Shift-right-click twice on the current frame's tile: a key, then none (the
# frame is tracked again from the images).
at $((4 * 108 + 30)) 50
xdotool keydown shift; xdotool click 3; xdotool keyup shift; zv_settle
check setkey edit col=4 u=-0.3 v=-0.2 rim=current
save_keys
[ "$KEYS" = "0 3 5 6 7 " ] || shot_failed "Shift-right-click did not key frame 7: keys $KEYS"
at $((4 * 108 + 30)) 50
xdotool keydown shift; xdotool click 3; xdotool keyup shift; zv_settle
check delkey edit col=4 u=-0.3 v=-0.2 rim=notkey img=0  # re-tracked from the image now
save_keys
[ "$KEYS" = "0 3 5 6 " ] || shot_failed "the second Shift-right-click kept the key: keys $KEYS"
echo "ok: Shift-right-click twice sets and then removes a key"
# A right click opens the context menu; Esc closes it.
at $((108 + 30)) 50
xdotool click 3
probe menu "$T" || shot_failed "no context menu"
import -window root "$ROOT/build/eaglei-menu.png" 9>&-
# Show FOM and Show Error checked, Force row unchecked, the stereo items greyed
# (a shot outside a pair), "Strobing this" and "(Locked)" unchecked.
xdotool key Escape; zv_settle
menu_states() {  # ID...: "checked" / "greyed" / "-" each, read back with GetMenuState
  local id st out=""
  for id in "$@"; do
    st=$(probe ask Simul DozovEvidu - ZvEagleIMenuState "$id") || zv_fail "no menu-state door"
    if [ $((st & 8)) -ne 0 ]; then out+="c"; else out+="-"; fi
    if [ $((st & 3)) -ne 0 ]; then out+="g "; else out+="- "; fi
  done
  echo "$out"
}
STATES=$(menu_states 40401 40400 40511 40426 40509 40510 40406 40188)
[ "$STATES" = "c- c- -- -g -g -g -- -- " ] || shot_failed "context menu states: $STATES"
# "Strobing this" (40406) for the tile of the last click (frame 3), then its check mark.
probe post Simul DozovEvidu - 273 40406 0 || zv_fail "cannot send the command"
zv_settle
xdotool click 3
probe menu "$T" || shot_failed "no context menu"
xdotool key Escape; zv_settle
STATES=$(menu_states 40406)
[ "$STATES" = "c- " ] || shot_failed "\"Strobing this\" after choosing it: $STATES"
echo "ok: a right click opens the context menu with its check and grey states read back"

zv_command IDM_LAUNCH_EAGLEI
zv_wait_until "$T" "the view to close" sh -c "[ \"\$('$PROBE' count Simul DozovEvidu 9>&-)\" = 0 ]"
echo "ok: the command closes the open floating view"
# Reopened: the strobe annotation of the tile of frame 3 is still there.
zv_command IDM_LAUNCH_EAGLEI
R=$(zv_wait_for "the floating view again" probe child Simul DozovEvidu -)
read -r CX CY CW CH <<<"$R"
zv_settle
xdotool mousemove $((CX + 108 + 30)) $((CY + 50)); zv_settle
xdotool click 3
probe menu "$T" || shot_failed "no context menu"
xdotool key Escape; zv_settle
STATES=$(menu_states 40406)
[ "$STATES" = "c- " ] || shot_failed "\"Strobing this\" after reopening: $STATES"
echo "ok: the strobe annotation survives closing and reopening the view"
zv_gui_close_program "saved*"

# ---- 2. all three at frame 0: the row layout (the knob's caps from the dot sheet)
export ZENTROVUE_TEST_DOT_SHEET=1
zv_program_open "all*" "$TMP/all.zvj"
zv_command IDM_LAUNCH_EAGLEI
R=$(zv_wait_for "the floating view" probe child Simul DozovEvidu -)
read -r CX CY CW CH <<<"$R"
check all row
echo "ok: row layout: one row per tracker, the current-frame band, current key rims and the own-colour name underline"
# ---- the scroll bar: a short window in forced row mode (three rows taller than it)
probe resize Simul DozovEvidu $((CW + 16)) 300 >/dev/null || zv_fail "cannot resize the view"
zv_settle
R=$(probe child Simul DozovEvidu -)
read -r CX CY CW CH <<<"$R"
xdotool mousemove $((CX + 50)) $((CY + 50)); zv_settle
xdotool click 3
probe menu "$T" || shot_failed "no context menu"
for k in Up Up Return; do xdotool key "$k"; zv_settle; done  # "Force row mode", the next to last item
bar() {  # Y: the colour in the middle of the bar's strip at Y
  python3 "$TMP/check.py" "$TMP/screen.ppm" "$CX" "$CY" "$CW" "$CH" "$HIREZ" pixel "$TMP/blocks.rgb" x=$((CW - 6)) y=$1
}
KNOB=606060 STRIP=484848
shot scroll-top
# T = 3 x 108 = 324 > H: the knob covers the top H / T of the strip (its cap dots from the sheet).
KB=$(( (CH * CH) / 324 - 2 ))
[ "$(bar $((KB / 2)))" = $KNOB ] || shot_failed "no knob at the top of the bar: $(bar $((KB / 2)))"
[ "$(bar 6)" = $KNOB ] || shot_failed "the knob's round top is not the knob colour: $(bar 6)"
[ "$(bar $((CH - 4)))" = $STRIP ] || shot_failed "no strip below the knob: $(bar $((CH - 4)))"
xdotool mousemove $((CX + CW - 6)) $((CY + CH - 6)); zv_settle
xdotool click 1; zv_settle  # below the knob: a page down, to the end
xdotool mousemove $((CX + 50)) $((CY + 50)); zv_settle
shot scroll-end
[ "$(bar 4)" = $STRIP ] || shot_failed "the strip does not show above the knob after a page: $(bar 4)"
[ "$(bar $((CH - 8)))" = $KNOB ] || shot_failed "the knob is not at the bottom after a page: $(bar $((CH - 8)))"
echo "ok: the scroll bar shows the visible part and a click below the knob pages down"
# Closed and opened again: the placement and the forced row layout come back.
SIZE="$CW $CH"
zv_command IDM_LAUNCH_EAGLEI
zv_wait_until "$T" "the view to close" sh -c "[ \"\$('$PROBE' count Simul DozovEvidu 9>&-)\" = 0 ]"
zv_command IDM_LAUNCH_EAGLEI
R=$(zv_wait_for "the floating view again" probe child Simul DozovEvidu -)
read -r CX CY CW CH <<<"$R"
[ "$CW $CH" = "$SIZE" ] || shot_failed "the reopened view is ${CW}x$CH, not $SIZE"
shot reopened
# Still in the forced row layout and scrolled to the end: the knob at the bottom.
[ "$(bar $((CH - 8)))" = $KNOB ] && [ "$(bar 4)" = $STRIP ] ||
  shot_failed "the reopened view lost its row layout or its scroll position: $(bar 4) $(bar $((CH - 8)))"
echo "ok: the view's placement and settings (forced row layout, scroll position) survive closing and reopening"
# ---- nothing selected: no tiles, and a line in the middle says what the view shows
zv_command IDM_EDIT_CLEARSEL
bright() {  # X0 Y0 X1 Y1: pixels of the client area brighter than 190 in every channel
  python3 - "$TMP/screen.ppm" $((CX + $1)) $((CY + $2)) $((CX + $3)) $((CY + $4)) <<'PY'
import sys
d = open(sys.argv[1], "rb").read().split(maxsplit=4)
w = int(d[1]); pix = d[4]
x0, y0, x1, y1 = map(int, sys.argv[2:])
print(sum(1 for y in range(y0, y1) for x in range(x0, x1) if min(pix[(y * w + x) * 3:(y * w + x) * 3 + 3]) > 190))
PY
}
hinted() { shot empty; [ "$(bright 0 $((CH / 2 - 16)) $((CW - 12)) $((CH / 2 + 6)))" -gt 40 ] && [ "$(bright 0 0 $((CW - 12)) $((CH / 2 - 30)))" = 0 ]; }
zv_poll "$T" hinted || shot_failed "with nothing selected the view shows no hint line, or tiles: $(bright 0 $((CH / 2 - 16)) $((CW - 12)) $((CH / 2 + 6))) and $(bright 0 0 $((CW - 12)) $((CH / 2 - 30))) bright pixels"
echo "ok: with nothing selected the view shows no tiles and its hint line"
zv_gui_close_unsaved "all*"

# ---- 3. strobing: D (moving 0.1 a frame) alone at frame 3, its tiles 0, 3, 6;
# the "S" of tile 3 makes it cycle through 3, 3, 6 (the next key), 0 (the
# previous key), a paint each, repainted every 50 ms.
zv_program_open "strobe*" "$TMP/strobe.zvj"
zv_command IDM_LAUNCH_EAGLEI
R=$(zv_wait_for "the floating view" probe child Simul DozovEvidu -)
read -r CX CY CW CH <<<"$R"
zv_settle
OF="0:-0.45:0.3,3:-0.15:0.3,6:0.15:0.3"
which() { python3 "$TMP/check.py" "$TMP/screen.ppm" "$CX" "$CY" "$CW" "$CH" "$HIREZ" which "$TMP/blocks.rgb" col=1 of=$OF; }
# The tile's image is read in the background: wait for it to be drawn.
shows3() { shot strobe-before; [ "$(which)" = 3 ]; }
park
zv_poll "$T" shows3 || shot_failed "tile 3 does not show frame 3 before strobing: $(which)"
xdotool mousemove $((CX + 108 + 96 - 8)) $((CY + 8)); zv_settle  # its "S"
xdotool click 1
park
SEEN=""
seen_all() {  # samples the tile until frames 0, 3 and 6 were each seen (a paint may take long on a loaded machine)
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-
  SEEN+="$(which) "
  local f
  for f in 0 3 6; do case " $SEEN" in *" $f "*) ;; *) return 1 ;; esac; done
}
zv_poll "$T" seen_all || true
cp "$TMP/screen.png" "$ROOT/build/eaglei-strobe.png"
for f in 0 3 6; do case " $SEEN" in *" $f "*) ;; *) shot_failed "the strobing tile never showed frame $f: $SEEN" ;; esac; done
case " $SEEN" in *" none "*) shot_failed "the strobing tile showed something else: $SEEN" ;; esac
echo "ok: a strobing tile cycles through its frame, the next key and the previous key ($SEEN)"
zv_gui_close_program "strobe*"
echo "eaglei: all checks passed"
