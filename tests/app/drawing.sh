#!/usr/bin/env bash
# Texts that fit their controls, under its own Xvfb and Wine prefix, at 96 and
# at 192 dots per inch (the preference "High DPI Mode" forced to big print):
#   On the summary panel "On Tripod" and "Clear" end short of their control's
#   edges (no letter cut off).
#   In the shot dialog the group boxes "Process Depth" and "Store/Output" show
#   their titles readable (light pixels in the title band), with the frame's
#   top line left between the title and the right corner and the right side
#   crossed by nothing; its labels show every word (none wraps out of sight).
#   In the Preferences the rows' labels are drawn whole (not cut in height).
#   On the start page (96 only) no tracking dot of the picture shines through
#   the buttons and the recent scenes: no white pixel inside them.
# Screenshots are checked at the controls' own rectangles; the last one is kept
# in the build folder on failure.
#   tests/app/drawing.sh     (ZV_DRAWING_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-drawing
SPLASH=$BUILD/tests/app/zvsplashprobe.exe
zv_gui_need drawing "$PROGRAM" "$PROBE" "$DLG" "$SPLASH" "$ENGINE/engine/libzvengine.so" ffmpeg
zv_gui_begin drawing "$PREFIX" "${ZV_DRAWING_DISPLAYS:-:281 :282 :283 :284}" 2400x1400
export ZENTROVUE_USER_FOLDER=$TMP/user
DOS_TMP="Z:${TMP//\//\\}"
ANY="*"
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
sp() { "$SPLASH" "$@" 9>&-; }
shot() { import -window root "$TMP/shot.png"; }

zv_engine_tool zvprefs
zv_engine_tool zvscene
zv_engine_tool zvrecent
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvscene" "$TMP/first.zvj" && "$TMP/zvscene" "$TMP/second.zvj" || fail "cannot write the recent scenes"
"$TMP/zvrecent" "$ZENTROVUE_USER_FOLDER" "$TMP/first.zvj" "$TMP/second.zvj" || fail "cannot write the recent list"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=320x240:rate=24" -frames:v 5 -start_number 1 \
  "$TMP/plates/street.%04d.png" 9>&-
NAME=$TMP/plates/street.0001.png

# Pixels of the last screenshot in the rectangle X Y W H lighter than 170 (the
# light interface text; frames, borders and backgrounds are darker).
light() {  # X Y W H
  convert "$TMP/shot.png" -crop "${3}x${4}+${1}+${2}" +repage -colorspace Gray txt:- |
    awk 'NR > 1 { v = $0; sub(/.*gray\(/, "", v); sub(/[,%)].*/, "", v); v += 0; if (index($0, "%")) v *= 2.55; if (v > 170) n++ }
         END { print n + 0 }'
}
colour() { convert "$TMP/shot.png" -format "%[pixel:p{$1,$2}]" info:; }

# No letter reaches the last (with both, also the first) columns inside
# CLASS#ID's border of INSET pixels.
fits() {  # CLASS ID WHAT INSET right|both
  local x y w h inset=$4 l=0 r
  read -r x y w h < <(probe child Zentrovue "$ANY" "$1#$2") || fail "no $3 on the summary panel"
  [ "$5" = both ] && l=$(light $((x + inset)) "$y" 2 "$h")
  r=$(light $((x + w - inset - 2)) "$y" 2 "$h")
  [ "$l" = 0 ] && [ "$r" = 0 ] || fail "$3 ($DPI dpi): its text is cut at the edge of its control at $x,$y ${w}x$h ($l light pixels on the left, $r on the right)"
  [ "$(light "$x" "$y" "$w" "$h")" -gt 20 ] || fail "$3 ($DPI dpi): no text drawn"
  echo "ok: $3 fits its control at $DPI dpi (${w} px wide)"
}

# A group box of the shot dialog, found by its title among the dialog's children.
group_box() {  # TITLE WHAT
  local line ox oy bx by dx dy x0 y0 x1 y1 x y w h rim top row
  line=$(dlg children "$FULL" | awk -v t="[$1]" '$2 == "Button" && substr($0, length($0) - length(t) + 1) == t { print; exit }')
  [ -n "$line" ] || fail "no group box \"$1\" in the shot dialog"
  read -r _ _ x0 y0 x1 y1 _ <<<"$line"
  # The dialog's client origin on the screen, from its OK button.
  read -r bx by _ _ < <(probe child "#32770" "$FULL" "Button#1") || fail "no OK button in the shot dialog"
  read -r _ _ dx dy _ < <(dlg children "$FULL" | awk '$1 == 1 && $2 == "Button" { print; exit }')
  x=$((bx - dx + x0)) y=$((by - dy + y0)) w=$((x1 - x0)) h=$((y1 - y0))
  rim=$(colour "$x" $((y + h - 6)))
  # The frame's top: the first row of the right side in the frame's colour.
  top=
  for ((row = y; row < y + h / 2; ++row)); do
    [ "$(colour $((x + w - 1)) "$row")" = "$rim" ] && { top=$row; break; }
  done
  [ -n "$top" ] || fail "$2 ($DPI dpi): no frame on its right side"
  for ((row = top; row < y + h - 2; row += 3)); do
    [ "$(colour $((x + w - 1)) "$row")" = "$rim" ] || fail "$2 ($DPI dpi): something crosses the frame's right side at row $row"
  done
  for ((col = x + w - 5; col < x + w; ++col)); do
    [ "$(colour "$col" "$top")" = "$rim" ] || fail "$2 ($DPI dpi): the title reaches the frame's top right corner"
  done
  [ "$(light $((x + 4)) "$y" $((w - 8)) $(( (top - y) * 2 + 1 )))" -gt 20 ] || fail "$2 ($DPI dpi): the title is not drawn readable"
  echo "ok: $2's title sits inside its frame at $DPI dpi"
}

# A label of the shot dialog shows every word of its text: a text too wide for
# its control wraps and the lines below the control's height are not drawn.
# Words are runs of lit columns apart by a gap of at least DPI / 32 columns.
label_words() {  # TEXT
  local line bx by dx dy x0 y0 x1 y1 want got
  line=$(dlg children "$FULL" | awk -v t="[$1]" '$2 == "Static" && substr($0, length($0) - length(t) + 1) == t { print; exit }')
  [ -n "$line" ] || fail "no label \"$1\" in the shot dialog"
  read -r _ _ x0 y0 x1 y1 _ <<<"$line"
  read -r bx by _ _ < <(probe child "#32770" "$FULL" "Button#1") || fail "no OK button in the shot dialog"
  read -r _ _ dx dy _ < <(dlg children "$FULL" | awk '$1 == 1 && $2 == "Button" { print; exit }')
  want=$(wc -w <<<"$1")
  got=$(convert "$TMP/shot.png" -crop "$((x1 - x0))x$((y1 - y0))+$((bx - dx + x0))+$((by - dy + y0))" +repage \
    -colorspace Gray txt:- | awk -F'[,: ]+' -v gap=$((DPI / 32)) '
      /^#/ { next }
      { v = $0; sub(/.*gray\(/, "", v); sub(/[%)].*/, "", v)
        if (v + 0 > 66) { lit[$1, $2] = 1; row[$2] = 1 }
        if ($1 > w) w = $1; if ($2 > h) h = $2 }
      END {  # each text line (rows apart by an unlit row) on its own
        n = 0
        for (r = 0; r <= h; ++r) {
          if (!(r in row)) continue
          for (e = r; e + 1 <= h && (e + 1) in row; ++e) {}
          run = gap
          for (c = 0; c <= w; ++c) {
            on = 0
            for (k = r; k <= e; ++k) if ((c, k) in lit) on = 1
            if (on) { if (run >= gap) ++n; run = 0 } else ++run
          }
          r = e
        }
        print n }')
  [ "$got" -ge "$want" ] || fail "\"$1\" ($DPI dpi): $got of its $want words drawn (the label wraps)"
  echo "ok: \"$1\" shows all its words at $DPI dpi"
}

# A row label of the Preferences list shows its text whole: lit pixels inside,
# none on its top and bottom rows (a label lower than its font is cut there).
prefs_label() {  # TEXT
  local line bx by dx dy x0 y0 x1 y1 x y w h
  line=$(dlg children Preferences | awk -v t="[$1]" '$2 == "Textr" && substr($0, length($0) - length(t) + 1) == t { print; exit }')
  [ -n "$line" ] || fail "no row \"$1\" in the Preferences"
  read -r _ _ x0 y0 x1 y1 _ <<<"$line"
  read -r bx by _ _ < <(probe child "#32770" Preferences "Butt#1") || fail "no OK button in the Preferences"
  read -r _ _ dx dy _ < <(dlg children Preferences | awk '$1 == 1 && $2 == "Butt" { print; exit }')
  x=$((bx - dx + x0)) y=$((by - dy + y0)) w=$((x1 - x0)) h=$((y1 - y0))
  [ "$(light "$x" "$y" "$w" 1)" = 0 ] && [ "$(light "$x" $((y + h - 1)) "$w" 1)" = 0 ] ||
    fail "\"$1\" ($DPI dpi): its text is cut at the top or bottom of its ${w}x$h row label"
  [ "$(light "$x" "$y" "$w" "$h")" -gt 20 ] || fail "\"$1\" ($DPI dpi): no text drawn"
  echo "ok: \"$1\" is drawn whole in the Preferences at $DPI dpi (${h} px high)"
}

for DPI in 96 192; do
  "$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 highdpi=$([ "$DPI" = 192 ] && echo 1 || echo 0) 9>&- ||
    fail "cannot set the preferences"
  zv_program_open "$ANY"
  probe resize Zentrovue "$ANY" 2300 1300 || fail "cannot resize the main window"
  zv_settle

  # ---- the start page's buttons at 96 dpi
  if [ "$DPI" = 96 ]; then
    zv_wait_until "$ZV_GUI_TIMEOUT" "the start page" sp exists
    sp stop
    [ "$(sp size 1600 900)" = "1600 900" ] || fail "the start page did not take 1600 x 900"
    zv_settle
    # The layout of a 1600-wide page with its 420-wide logo: three buttons, two recent scenes.
    b=1000 c=600 t=333
    rects=()
    for i in 0 1 2; do rects+=("$((c + i * t - 12)) 30 $((c + (i + 1) * t - 28)) 70"); done
    for k in 0 1; do rects+=("$((c - 12)) $((106 + 50 * k)) $((1600 - 28)) $((144 + 50 * k))"); done
    for r in "${rects[@]}"; do
      read -r x0 y0 x1 y1 <<<"$r"
      n=$(sp count "$x0" "$y0" "$((x1 - 1))" "$((y1 - 1))" 255 255 255) || fail "cannot count the start page's pixels"
      [ "$n" = 0 ] || { shot; fail "the start page's picture shines through the plate $r in $n white pixels"; }
    done
    echo "ok: no tracking dot shines through the start page's buttons and recent scenes"
  fi

  # ---- the summary panel
  probe child Zentrovue "$ANY" "Chekr#1303" >/dev/null 2>&1 || zv_command IDM_WINDOW_SUMM
  zv_settle
  shot
  fits Chekr 1303 '"On Tripod"' 0 right
  fits Butt 1279 '"Clear"' $((1 << (DPI / 192))) both

  # ---- the shot dialog's group boxes
  zv_command IDM_SHOT_ADDSHOT
  probe filename "Select Image File" "$DOS_TMP\\plates\\street.0001.png" "$ZV_GUI_TIMEOUT" || fail "no file dialog for the shot"
  SIMPLE="$NAME Simplified Settings (5 Frames)"
  dlg wait "$SIMPLE" "$ZV_GUI_TIMEOUT" >/dev/null || fail "no simplified shot dialog"
  dlg notify "$SIMPLE" 1 0
  dlg gone "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "OK left the simplified dialog open"
  zv_settle
  zv_command IDM_SHOT_EDIT
  FULL="$NAME Settings (5 Frames)"
  dlg wait "$FULL" "$ZV_GUI_TIMEOUT" >/dev/null || fail "Edit Shot showed no dialog"
  dlg idle "$FULL" >/dev/null || true
  zv_settle
  shot
  group_box "Process Depth" '"Process Depth"'
  group_box "Store/Output" '"Store/Output"'
  for label in "Time-Shift Animation" "Image Aspect" "Pixel Aspect" "Sensor's Aspect" "Sensor Size" "Resampling" \
    "F.-P. Range Adjust."; do
    label_words "$label"
  done
  dlg notify "$FULL" 2 0
  dlg gone "$FULL" "$ZV_GUI_TIMEOUT" || fail "Cancel left the shot dialog open"
  zv_settle

  # ---- the Preferences' rows
  zv_command IDM_EDIT_PREFS
  dlg wait Preferences "$ZV_GUI_TIMEOUT" >/dev/null || fail "no Preferences dialog"
  dlg idle Preferences >/dev/null || true
  zv_settle
  shot
  for label in "High DPI Mode" "Font name" "Font size" "Line spacing"; do
    prefs_label "$label"
  done
  dlg notify Preferences 2 0
  dlg gone Preferences "$ZV_GUI_TIMEOUT" || fail "Cancel left the Preferences open"
  zv_settle

  zv_gui_close_unsaved "$ANY"
done
echo "drawing: all checks passed"
