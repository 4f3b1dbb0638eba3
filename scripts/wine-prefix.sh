#!/usr/bin/env bash
# Creates or refreshes a Wine prefix for running Zentrovue:
#   scripts/wine-prefix.sh FOLDER
# Quick when the prefix is already set up by this version of the script and of Wine.
# Sourced, it defines zv_wine_env FOLDER (exports the Wine environment) and
# zv_wine_prefix FOLDER without running anything.

ZV_WINE_BIN=/usr/lib/wine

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

zv_wine_prefix() (
  set -euo pipefail
  local script=${BASH_SOURCE[0]}
  mkdir -p "$1"
  local prefix
  prefix=$(cd "$1" && pwd)
  zv_wine_env "$prefix"

  local stamp="$prefix/.zentrovue-prefix"
  local want
  want="$(md5sum <"$script" | cut -d' ' -f1) $("$WINELOADER" --version)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -f "$prefix/system.reg" ]; then
    return 0
  fi

  echo "Preparing the Wine prefix $prefix"
  rm -f "$stamp"
  "$WINELOADER" wineboot --init >/dev/null 2>&1
  "$WINESERVER" -w

  # Debian installs Wine's own fonts where Wine does not look for them.
  local fonts="$prefix/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  local f
  for f in /usr/share/wine/fonts/*.ttf; do
    [ -e "$f" ] && ln -sf "$f" "$fonts/"
  done

  local reg
  reg=$(mktemp --suffix=.reg)
  cat >"$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1280x1024"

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
REG
  "$WINELOADER" regedit /S "$(winepath_of "$reg")" >/dev/null 2>&1
  rm -f "$reg"
  "$WINESERVER" -w
  if ! grep -q '"Default"="1280x1024"' "$prefix/user.reg"; then
    echo "wine-prefix: the registry settings did not reach $prefix" >&2
    return 1
  fi
  echo "$want" >"$stamp"
)

# Unix paths are reachable through drive Z: in every prefix.
winepath_of() { printf 'Z:%s' "${1//\//\\}"; }

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  if [ $# -ne 1 ]; then
    echo "usage: $0 PREFIX-FOLDER" >&2
    exit 2
  fi
  zv_wine_prefix "$1"
fi
