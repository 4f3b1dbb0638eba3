#!/bin/sh
# Fails when a Winelib module imports a function from Wine's DLLs under a name
# the C library also defines (atan2, iswalnum, _toupper, ...): winebuild binds
# such calls to the Windows function, with the Windows calling convention.
# Winsock names are allowed: gui.h declares them WINAPI in every GUI file.
#   winelib-symbols.sh MODULE.exe.so
set -eu
module=$1
wine_libs=/usr/lib/x86_64-linux-gnu/wine/x86_64-unix
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for lib in libc.so.6 libm.so.6; do
  nm -D --defined-only "$(g++ -print-file-name=$lib)"
done | awk 'NF == 3 { sub(/@.*/, "", $3); print $3 }' | sort -u >"$tmp/glibc"
nm "$wine_libs/libws2_32.a" | awk '$2 == "I" || $2 == "T" { sub(/^__imp_/, "", $3); print $3 }' | sort -u >"$tmp/winsock"
nm "$module" | awk '$3 ~ /^__imp_/ { sub(/^__imp_/, "", $3); print $3 }' | sort -u >"$tmp/imports"

[ -s "$tmp/glibc" ] && [ -s "$tmp/winsock" ] || { echo "winelib-symbols: cannot read the symbol lists" >&2; exit 2; }
comm -12 "$tmp/imports" "$tmp/glibc" | comm -23 - "$tmp/winsock" >"$tmp/clash"
if [ -s "$tmp/clash" ]; then
  echo "$module imports these C library names from Wine DLLs:" >&2
  sed 's/^/  /' "$tmp/clash" >&2
  exit 1
fi
