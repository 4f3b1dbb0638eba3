#!/usr/bin/env bash
# Creates or refreshes a Wine prefix for running Zentrovue:
#   scripts/wine-prefix.sh FOLDER
# Quick when the prefix is already set up by this version of the script and of Wine.
# Sourced, it defines without running anything:
#   zv_wine_env FOLDER             exports the Wine environment
#   zv_wine_prefix FOLDER          creates or refreshes the prefix (a copy of the
#                                  prefix $ZV_WINE_TEMPLATE when that one is ready)
#   zv_wine_desktop FOLDER [WxH]   windows inside a virtual desktop of that size
#                                  (headless), or without one as ordinary windows
#   zv_start_xvfb WxHxD            starts an Xvfb of its own session (Ctrl+C in the
#                                  terminal does not reach it); sets XVFB_PID and
#                                  exports DISPLAY. ZV_XVFB_DISPLAYS (e.g. 71-75)
#                                  limits the display numbers it may take.

ZV_WINE_BIN=/usr/lib/wine
# Scene and file names in Chinese, Japanese or Korean draw with this font.
ZV_CJK_FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

zv_wine_env() {
  export WINEPREFIX=$1
  export LANG=C.UTF-8
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINELOADER=$ZV_WINE_BIN/wine64
  export WINESERVER=$ZV_WINE_BIN/wineserver
  case ":$PATH:" in
    *":$ZV_WINE_BIN:"*) ;;
    *) export PATH=$ZV_WINE_BIN:$PATH ;;
  esac
}

# Each step of the preparation runs in the background and is waited for, so
# that Ctrl+C (or TERM, HUP) ends it at once: wine's own programs outlive a
# SIGINT. The interrupted step and the prefix's Wine processes are ended and
# the stamp stays away, so the next run prepares the prefix again.
zv_wine_step() {
  "$@" >/dev/null 2>&1 &
  ZV_STEP_PID=$!
  local status=0
  wait "$ZV_STEP_PID" || status=$?
  ZV_STEP_PID=
  return $status
}
zv_wine_interrupted() {
  trap - INT TERM HUP
  [ -n "${ZV_STEP_PID:-}" ] && kill "$ZV_STEP_PID" 2>/dev/null
  [ -n "${ZV_STAMP:-}" ] && rm -f "$ZV_STAMP"
  timeout 10 "$WINESERVER" -k >/dev/null 2>&1 || true
  echo "Preparing the Wine prefix was interrupted; it is prepared again next time." >&2
  exit 130
}

# Copies a prepared prefix. Wine only reads its modules and code-page tables
# under drive_c/windows, so those are hard links to the template's (about
# 680 MB a copy saved); everything else, the registry first, is copied.
zv_wine_copy() {
  local from=$1 to=$2
  if ! cp -al "$from"/. "$to"/ 2>/dev/null; then
    find "$to" -mindepth 1 -delete
    cp -a "$from"/. "$to"/
    return
  fi
  find "$to" -type f \( ! -path "$to/drive_c/windows/*" -o ! \( -iname '*.dll' -o -iname '*.exe' \
    -o -iname '*.nls' -o -iname '*.sys' -o -iname '*.drv' -o -iname '*.ocx' -o -iname '*.cpl' \
    -o -iname '*.acm' -o -iname '*.tlb' -o -iname '*.ax' -o -iname '*.com' \) \) -print0 |
    while IFS= read -r -d '' f; do
      cp -p "$f" "$f.zvcopy" && mv -f "$f.zvcopy" "$f"
    done
}

zv_wine_prefix() (
  set -euo pipefail
  local script=${BASH_SOURCE[0]}
  mkdir -p "$1"
  local prefix
  prefix=$(cd "$1" && pwd)
  zv_wine_env "$prefix"

  local stamp="$prefix/.zentrovue-prefix"
  ZV_STAMP=
  trap zv_wine_interrupted INT TERM HUP
  local want
  want="$(md5sum <"$script" | cut -d' ' -f1) $("$WINELOADER" --version)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -f "$prefix/system.reg" ]; then
    return 0
  fi

  local template=${ZV_WINE_TEMPLATE:-}
  if [ -n "$template" ] && [ -f "$template/.zentrovue-prefix" ] && [ "$(cat "$template/.zentrovue-prefix")" = "$want" ] &&
    [ "$(cd "$template" && pwd)" != "$prefix" ]; then
    echo "Copying the Wine prefix $template to $prefix"
    ZV_STAMP=$stamp
    find "$prefix" -mindepth 1 -delete
    zv_wine_step zv_wine_copy "$template" "$prefix"
    return 0
  fi

  echo "Preparing the Wine prefix $prefix"
  ZV_STAMP=$stamp
  rm -f "$stamp"
  zv_wine_step "$WINELOADER" wineboot --init
  zv_wine_step "$WINESERVER" -w

  # Drive Z: (the Unix root) has no device of its own to read. Without one
  # named, every volume query (each file dialog makes some) tries the device
  # Wine guesses for "/", is refused and prints "Read access denied for
  # device"; an empty device gives no label or serial and no complaint.
  ln -sfn /dev/null "$prefix/dosdevices/z::"

  # Debian installs Wine's own fonts where Wine does not look for them.
  local fonts="$prefix/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  local f
  for f in /usr/share/wine/fonts/*.ttf; do
    [ -e "$f" ] && ln -sf "$f" "$fonts/"
  done
  # Wine's interface fonts fall back on "simsun.ttc" for Chinese, Japanese and
  # Korean characters; the replacements below give its family names to the font.
  [ -e "$ZV_CJK_FONT" ] && ln -sf "$ZV_CJK_FONT" "$fonts/simsun.ttc"

  local reg
  reg=$(mktemp --suffix=.reg)
  cat >"$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Control Panel\Desktop]
"LogPixels"=dword:00000060

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts]
"LogPixels"=dword:00000060

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Arial"="Liberation Sans"
"Courier New"="Liberation Mono"
"Times New Roman"="Liberation Serif"
"MS Sans Serif"="Liberation Sans"
"Segoe UI"="Tahoma"
"SimSun"="WenQuanYi Micro Hei"
"PMingLiU"="WenQuanYi Micro Hei"
"MS UI Gothic"="WenQuanYi Micro Hei"
"Gulim"="WenQuanYi Micro Hei"
REG
  zv_wine_step "$WINELOADER" regedit /S "$(winepath_of "$reg")"
  rm -f "$reg"
  # Wine links the regular interface font to that file itself, not the bold
  # one of the captions.
  zv_wine_step "$WINELOADER" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v "Tahoma Bold" /t REG_MULTI_SZ /d 'SIMSUN.TTC,SimSun' /f
  zv_wine_step "$WINESERVER" -w
  if ! grep -q '"Tahoma Bold"=str(7):"SIMSUN.TTC,SimSun' "$prefix/system.reg"; then
    echo "wine-prefix: the caption font link did not reach $prefix" >&2
    return 1
  fi
  if ! grep -q '"Times New Roman"="Liberation Serif"' "$prefix/user.reg"; then
    echo "wine-prefix: the registry settings did not reach $prefix" >&2
    return 1
  fi
  echo "$want" >"$stamp"
)

zv_wine_desktop() (
  set -euo pipefail
  local prefix=$1 size=${2:-}
  local stamp="$prefix/.zentrovue-desktop"
  local want=${size:-none}
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    return 0
  fi
  zv_wine_env "$prefix"
  ZV_STAMP=$stamp
  trap zv_wine_interrupted INT TERM HUP
  rm -f "$stamp"
  local reg
  reg=$(mktemp --suffix=.reg)
  if [ -n "$size" ]; then
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\n"Desktop"="Default"\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\n"Default"="%s"\n' "$size" >"$reg"
  else
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\n"Desktop"=-\n' >"$reg"
  fi
  zv_wine_step "$WINELOADER" regedit /S "$(winepath_of "$reg")"
  rm -f "$reg"
  # The desktop is made when the first program starts: this one must not outlive the change.
  zv_wine_step "$WINESERVER" -w
  if [ -n "$size" ] && ! grep -q "\"Default\"=\"$size\"" "$prefix/user.reg"; then
    echo "wine-prefix: the desktop setting did not reach $prefix" >&2
    return 1
  fi
  echo "$want" >"$stamp"
)

zv_start_xvfb() {
  local screen=$1 log
  log=$(mktemp)
  local numbers=("")
  if [ -n "${ZV_XVFB_DISPLAYS:-}" ]; then
    numbers=($(seq "${ZV_XVFB_DISPLAYS%-*}" "${ZV_XVFB_DISPLAYS#*-}"))
  fi
  local n
  for n in "${numbers[@]}"; do
    if [ -n "$n" ] && { [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; }; then
      continue
    fi
    : >"$log.display"
    # Its own session: Ctrl+C in the terminal is for the script, not for Xvfb.
    setsid Xvfb ${n:+":$n"} -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
      3>"$log.display" >"$log" 2>&1 7>&- 8>&- 9>&- &
    XVFB_PID=$!
    local i
    for i in $(seq 100); do
      [ -s "$log.display" ] && break
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.05
    done
    if [ -s "$log.display" ]; then
      export DISPLAY=:$(tr -d '\n' <"$log.display")
      rm -f "$log" "$log.display"
      return 0
    fi
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=
  done
  cat "$log" >&2
  rm -f "$log" "$log.display"
  echo "Xvfb did not start${ZV_XVFB_DISPLAYS:+ on any of the displays $ZV_XVFB_DISPLAYS}" >&2
  return 1
}

# Unix paths are reachable through drive Z: in every prefix.
winepath_of() { printf 'Z:%s' "${1//\//\\}"; }

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  if [ $# -ne 1 ]; then
    echo "usage: $0 PREFIX-FOLDER" >&2
    exit 2
  fi
  zv_wine_prefix "$1"
fi
