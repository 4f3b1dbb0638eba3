#!/usr/bin/env bash
# A run of one fuzz target built by the fuzz build (scripts/build.sh fuzz). The
# seeds are made afresh: the scene target's by its seed program, the movies' by
# ffmpeg, the image formats' from the reference and damaged files of their format.
# A crash, leak, hang, oversized allocation or a read failing without a reason
# fails the run.
#   tests/fuzz/run.sh listener|scene|scenetab|layout|lni|meshobj|meshqbm|fbx|movbars|dpx|cineon|psd|sgi|targa|qtmovie|movie|vozu|ann|vucache|meshdxf|vtxcache|kodrel_parse|kodrel_xml|kodrel_yaml|vssettings [folder [seconds]]
# folder: where the target was built (default build/fuzz/tests/fuzz).
# ZV_FUZZ_MODE=replay (the default, the test command's): every seed, every file of
# tests/fuzz/corpus/<target> and every input that once failed
# (tests/fuzz/regress/<target>) is run once, with the same limits every time.
# ZV_FUZZ_MODE=search (scripts/fuzz.sh): a time-bounded search from those inputs;
# seconds default to $SCENE_FUZZ_SECONDS (20) for the scene, $IMGFMT_FUZZ_SECONDS (5)
# for most others. The input that failed is left in <folder>/work-<target>/: once
# understood and mended, keep it in tests/fuzz/regress/<target>/.
set -euo pipefail
SRC=$(cd "$(dirname "$0")" && pwd)
SECS=
TARGET=${1:?target}
BIN=${2:-$SRC/../../build/fuzz/tests/fuzz}
case "$TARGET" in
  scene) SECS=${3:-${SCENE_FUZZ_SECONDS:-20}}; MALLOC_MB=256; MAX_LEN=16384 ;;
  # Whole scenes: the kept finds are 41 KB.
  scenetab) SECS=${3:-${SCENE_FUZZ_SECONDS:-20}}; MALLOC_MB=512; MAX_LEN=65536 ;;
  layout) SECS=${3:-${LAYOUT_FUZZ_SECONDS:-10}}; MALLOC_MB=256; MAX_LEN=8192 ;;
  lni) SECS=${3:-${LNI_FUZZ_SECONDS:-10}}; MALLOC_MB=256; MAX_LEN=16384 ;;
  vozu) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=256; MAX_LEN=4096 ;;
  ann) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=256; MAX_LEN=4096 ;;
  movbars) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=256; MAX_LEN=8192 ;;
  vucache) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=256; MAX_LEN=4096 ;;
  meshobj) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=256; MAX_LEN=8192 ;;
  meshqbm) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=256; MAX_LEN=8192 ;;
  meshdxf) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=256; MAX_LEN=8192 ;;
  vtxcache) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=256; MAX_LEN=8192 ;;
  # The reader's own cap is 128 MB of arrays and texts; the rest is its tree.
  fbx) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=512; MAX_LEN=65536 ;;
  dpx) DATA="dpx" ;;
  cineon) DATA="cineon" ;;
  psd) DATA="psd psd-colormodes" ;;
  sgi) DATA="sgi" ;;
  targa) DATA="targa" ;;
  qtmovie) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=512; MAX_LEN=65536 ;;
  # The movie reader opens frames up to 16384 x 16384 and hands them on as
  # 8-bit BGR: one block of 16384 * 16384 * 3 bytes (768 MB) and its row padding.
  movie) SECS=${3:-${MOVIE_FUZZ_SECONDS:-20}}; MALLOC_MB=769; MAX_LEN=65536 ;;
  kodrel_parse) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=256; MAX_LEN=8192 ;;
  abc) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=512; MAX_LEN=65536 ;;
  kodrel_format) ;;
  kodrel_yaml) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=256; MAX_LEN=8192 ;;
  kodrel_xml) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=256; MAX_LEN=8192 ;;
  vssettings) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=256; MAX_LEN=4096 ;;
  listener) SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=256; MAX_LEN=16384 ;;
  *) echo "unknown fuzz target $TARGET" >&2; exit 2 ;;
esac
# The image formats' and the listed targets' own limits are set above.
if [ -z "${SECS:-}" ]; then
  SECS=${3:-${IMGFMT_FUZZ_SECONDS:-5}}; MALLOC_MB=512; MAX_LEN=65536
fi
FUZZER="$BIN/${TARGET}_fuzz"
[ -x "$FUZZER" ] || { echo "$FUZZER not built (scripts/build.sh fuzz)" >&2; exit 1; }

WORK="$BIN/work-$TARGET"
rm -rf "$WORK/corpus" "$WORK/seeds"
mkdir -p "$WORK/corpus" "$WORK/seeds"
if [ "$TARGET" = scene ]; then
  "$BIN/scene_seeds" "$WORK/seeds"
  cp "$SRC"/corpus/scene/* "$WORK/corpus/" 2>/dev/null || true
elif [ "$TARGET" = scenetab ]; then
  "$BIN/scenetab_seeds" "$WORK/seeds"
elif [ "$TARGET" = lni ]; then
  cp "$SRC"/corpus/lni/* "$WORK/seeds/"
  printf '<Lens title="x"><DATA><sample rin="1" rout="nan"/><sample rout="2"/></DATA></Lens>' >"$WORK/seeds/hostile.lni"
elif [ "$TARGET" = vozu ]; then
  # Formats with and without mask; one with a changed frame count.
  printf '\x00\x10\x08\x02\x00\x00' >"$WORK/seeds/plain"
  printf '\x81\x05\x03\x03\x00\x00' >"$WORK/seeds/mask"
  printf '\x03\x01\x01\x01\x00\x00\x30\x01\x01' >"$WORK/seeds/count"
elif [ "$TARGET" = ann ]; then
  # Files of no, one and several records; one with a changed count.
  printf '\x00\x04\x03\x00\x00' >"$WORK/seeds/empty"
  printf '\x01\x10\x08\x00\x00' >"$WORK/seeds/one"
  printf '\x05\x1f\x1f\x00\x00\x1c\x00\x7f' >"$WORK/seeds/count"
elif [ "$TARGET" = vucache ]; then
  # The first byte picks what is loaded ('0' all, '1' placements, '2' the
  # rest); then entries of each kind of value, annotations, a damaged text.
  printf '040002 0 2 r placement 10,20,1910,1050 i dpi 96' >"$WORK/seeds/main"
  printf '040611 1 2 ip pan -3,4 d column0 55 s title 616200 x m 1,0,0,0,1,0,0,0,1,0,0,0 p c 1,2 l n -5' >"$WORK/seeds/kinds"
  printf '040268 1 1 s scratch0 312c302c2d312c2d312c34312c3500 s scratch1 2d312c2d312c302c2d312c312c3200' >"$WORK/seeds/scratch"
  printf '1abc 1 9 r placement 99999,1 s t 6g1 i' >"$WORK/seeds/damaged"
elif [ "$TARGET" = meshobj ]; then
  # Positions, uvs, normals, quads, relative and bad indexes, names, a seam.
  printf 'v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\nvn 0 1 0\n' >"$WORK/seeds/cube.obj"
  printf 'f 1/1/1 2/2/1 3/1/2 4/2/2\nf -1/-1/-1 -2//-2 -3/-2\nf 0 9 1\no part one\ng g\nvp 1\n' >>"$WORK/seeds/cube.obj"
  printf 'v 1 2\nf 1 1 1 1 1\nf 1/\nusemap x.png\n# c\n' >"$WORK/seeds/short.obj"
elif [ "$TARGET" = meshdxf ]; then
  # A polyface with a quad and a missing vertex, 3DFACEs sharing corners,
  # handles and markers; lidar lines of every column count.
  printf '0\nPOLYLINE\n70\n64\n0\nVERTEX\n10\n0\n20\n0\n30\n0\n0\nVERTEX\n10\n1\n20\n0\n30\n0\n' >"$WORK/seeds/poly.dxf"
  printf '0\nVERTEX\n10\n1\n20\n1\n30\n0\n0\nVERTEX\n70\n128\n10\n0\n20\n0\n30\n0\n71\n1\n72\n-2\n73\n3\n74\n9\n' >>"$WORK/seeds/poly.dxf"
  printf '0\n3DFACE\n5\n2A\n100\nAcDbFace\n8\nL\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n13\n1\n23\n1\n33\n0\n' >"$WORK/seeds/faces.dxf"
  printf '0\n3DFACE\n10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n12\n0\n22\n1\n32\n0\n13\n9\n23\n9\n33\n9\n0\nEOF\n' >>"$WORK/seeds/faces.dxf"
  printf '1 2 3\n4,5,6,255,128,0\r\n1 2 3 0.5 1.0 0.5 0.0\n7 8 9 1 2 3 4 5 6\n1 2\nnan 1 2\n\xff1 1 1\n' >"$WORK/seeds/scan.xyz"
elif [ "$TARGET" = vtxcache ]; then
  # A point cache of 2 points and 2 frames, an .mdd of the same, and an .mcx
  # of 2 frame groups of 1 point, from their layouts.
  python3 - "$WORK/seeds" <<'PY'
import struct, sys
d = sys.argv[1]
pts = struct.pack("<6f", 1, 2, 3, 4, 5, 6)
open(d + "/pc2", "wb").write(b"POINTCACHE2\0" + struct.pack("<iiffi", 1, 2, 1.0, 24.0, 2) + pts * 2)
open(d + "/mdd", "wb").write(struct.pack(">ii", 2, 2) + struct.pack(">2f", 0, 1) + struct.pack(">6f", 1, 2, 3, 4, 5, 6) * 2)
def chunk(tag, data, size=None):
    return tag + bytes(4) + struct.pack(">Q", len(data) if size is None else size) + data + bytes(-len(data) % 8)
head = b"CACH" + b"VRSN" + bytes(4) + struct.pack(">Q", 4) + b"0.1\0" + bytes(4) + chunk(b"STIM", struct.pack(">i", 1) + bytes(4), 4)
mcx = b"FOR8" + bytes(4) + struct.pack(">Q", len(head)) + head
for t in (250, 500):
    g = b"MYCHTIME" + bytes(4) + struct.pack(">Q", 4) + struct.pack(">i", t) + bytes(4)
    g += chunk(b"SIZE", struct.pack(">i", 1) + bytes(4), 4) + chunk(b"FVCA", struct.pack(">3f", 1, 2, 3))
    mcx += b"FOR8" + bytes(4) + struct.pack(">Q", len(g)) + g
open(d + "/mcx", "wb").write(mcx)
PY
elif [ "$TARGET" = meshqbm ]; then
  # Valid files: vertices only, a face with every per-vertex list, an empty one.
  python3 - "$WORK/seeds" <<'PY'
import struct, sys
def qbm(nv, nf, per, faces):
    counts = [nv, nf] + [nv if p else 0 for p in per]
    body = b"".join(struct.pack("<3d", i, 2 * i, -i) for i in range(nv))
    body += b"".join(struct.pack("<4i", *f) for f in faces)
    sizes = [24, 16, 4, 4, 4, 4]
    for c, s in zip(counts[2:], sizes):
        body += bytes(c * s)
    return b"MByQ" + struct.pack("<9i", 1, *counts) + bytes(24) + body
d = sys.argv[1]
open(d + "/vonly.qbm", "wb").write(qbm(3, 0, [0] * 6, []))
open(d + "/full.qbm", "wb").write(qbm(3, 1, [1] * 6, [(7, 0, 1, 2)]))
open(d + "/empty.qbm", "wb").write(qbm(0, 0, [0] * 6, []))
PY
elif [ "$TARGET" = movie ]; then
  # Tiny movies of several containers and codecs, made by ffmpeg.
  for m in "mp4 -c:v libx264 -bf 2 -g 4" "ts -c:v mpeg2video -bf 2 -g 4" "avi -c:v mjpeg" \
           "mov -c:v mpeg4 -bf 1" "mxf -c:v mpeg2video" "mkv -c:v ffv1"; do
    set -- $m
    ext=$1; shift
    ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=32x24:rate=24 -frames:v 6 "$@" \
      -y "$WORK/seeds/seed.$ext"
  done
elif [ "$TARGET" = fbx ]; then
  # Our sample document in every form, and what Blender's and assimp's FBX
  # exporters write for a scene of their own, when they are installed.
  "$BIN/fbx_seeds" "$WORK/seeds"
  if command -v blender >/dev/null 2>&1; then
    blender -b --factory-startup --python "$SRC/../fbx/blender_fbx.py" -- write "$WORK/seeds/blender.fbx" \
      "$WORK/blender.txt" >"$WORK/blender.log" 2>&1 || echo "blender seed not written" >&2
    rm -f "$WORK/seeds/blender.fbx.png"
    if command -v assimp >/dev/null 2>&1 && [ -f "$WORK/seeds/blender.fbx" ]; then
      assimp export "$WORK/seeds/blender.fbx" "$WORK/seeds/assimp.fbx" -ffbx >/dev/null 2>&1 || true
      assimp export "$WORK/seeds/blender.fbx" "$WORK/seeds/assimpascii.fbx" -ffbxa >/dev/null 2>&1 || true
    fi
  fi
elif [ "$TARGET" = kodrel_xml ]; then
  printf '<?xml version="1.0"?>\n<!DOCTYPE a><a x="1" y="&amp;&#65;"><b>t</b><c/><b z="2">u<d/></b></a>' >"$WORK/seeds/doc.xml"
  printf '<a><a><a><a t="1"/></a></a></a>' >"$WORK/seeds/nest.xml"
  printf '<lens name="w"><settings>a &lt; b<item n="0">v0</item></settings></lens>' >"$WORK/seeds/lens.xml"
elif [ "$TARGET" = kodrel_yaml ]; then
  printf -- '- 1\n- 2\n---\n- 3\n---\n' >"$WORK/seeds/docs.yaml"
  printf 'a: 1\nb: \n  - x\n  - "y\\tz"\nc: [1, {k: v, "q": [a,,b,]}]\n' >"$WORK/seeds/map.yaml"
  printf -- "- - 'it''s'\n  - \"\\u00e9\\x1B\"\nk:\nm: 5 \n" >"$WORK/seeds/nest.yaml"
  printf '[[[[["unclosed' >"$WORK/seeds/open.yaml"
elif [ "$TARGET" = kodrel_format ]; then
  # Formats and texts: printf and scan conversions, sets, UTF-8 good and bad.
  printf '%%5.2f|%%-4d|%%s|%%c|%%x\000012 ab 3.5 ff' >"$WORK/seeds/printf"
  printf '%%d %%s %%[^,],%%3d%%*d %%x %%%%\00012 ab,cd 12345 -ff 50%%' >"$WORK/seeds/scan"
  printf '%%300d%%.500f%%99999999999s%%n%%*d%%i %%5\000a\303\251\342\202\254\360\237\230\200\377\300\355\240\200' >"$WORK/seeds/hostile"
  printf '%%[a-z\\]^x-]%%c%%g\000\357\254\201\303\206e\314\201\352\260\200' >"$WORK/seeds/sets"
elif [ "$TARGET" = kodrel_parse ]; then
  # Every script of the script-case table, and the INCLUDE fixtures.
  python3 - "$SRC/../kodrel/conformance.txt" "$WORK/seeds" <<'PY'
import sys
n, cur = 0, None
for line in open(sys.argv[1], encoding="latin-1"):
    if line.startswith("### "):
        n += 1
        cur = open("%s/case%03d.kdv" % (sys.argv[2], n), "w", encoding="latin-1")
    elif cur and not line.startswith(("out:", "err:", "file: ")):
        cur.write(line)
PY
  find "$SRC/../kodrel/incfix" -name '*.kdv' -exec cp {} "$WORK/seeds/" \;
elif [ "$TARGET" = abc ]; then
  # Archives of our writer: an exported-style camera and object, a deforming mesh.
  "$BIN/abc_seeds" "$WORK/seeds"
elif [ "$TARGET" = movbars ]; then
  cp "$SRC/../../gui/app/data/camtool14.xml" "$WORK/seeds/"
  printf '<T nominal="99999999999,-1"><B name="{x}"><Text id="IDM_CAM_GAMMA"/></B></T>\0001 2\n{{x} 7 -99999999999 5\n' >"$WORK/seeds/hostile"
elif [ "$TARGET" = vssettings ]; then
  # The option strings of the settings block: every letter, values that run
  # past their range, a value without its ";".
  printf '$3;o$1920;w$1080;h' >"$WORK/seeds/size"
  printf '$5;f$7,9;F$-42;C$12ab;c' >"$WORK/seeds/frames"
  printf '$2.7;A$2.7;d$0.5;pP$1;xLSsglD$-1;t' >"$WORK/seeds/flags"
  printf '$box,cone;r$a;I$99999999999999999999;c$1e999;d$10;w$20' >"$WORK/seeds/edges"
elif [ "$TARGET" = layout ]; then
  cp "$SRC/../../gui/app/data/layout14.ini" "$WORK/seeds/"
elif [ "$TARGET" = listener ]; then
  # Lines of the protocol: stack verbs, texts with escapes, locks, constants;
  # the 703 words are the dictionary.
  printf '1 2.5 "a b" DEPTH\n5 DUPL1 RETRIEVE1 RETRIEVE1\n"q\\"x\\\\\\n" RETRIEVE1\n' >"$WORK/seeds/stack"
  printf 'LOCK LOCK ISLOCKEDBYME UNLOCK SOFTLOCK ISLOCKED\nTRACKER 0 TRACKER_NAME GET3\n' >"$WORK/seeds/lock"
  printf 'SHOT SHOT_NAME PREF_MMorIN -99999999999 .5 1e3 _x CLEARSTACK\n"\n\x08\t' >"$WORK/seeds/mixed"
  # Script values and the verbs that read, set and call through them.
  printf '"nm" 0 "TRK" GETKDVATTRvar "obj.nm" 0 "OBJ" GETKDVATTRvar "Norm" 1.0 2.0 3.0 "VEC" CALLKDVvar\n' >"$WORK/seeds/script"
  printf 'BEGIN "x" "STR" "nm" 0 "OBJ" SETKDVATTRvar 5 SETKDVFRAME1 1.5 "DBL" "seedX" 0 "OBJ" SETKDVATTRvar CANCEL\n' >>"$WORK/seeds/script"
  printf '0 "INT" 0.5 0.5 "PNT" 2 "WarpPt" 0 "LIVEPREP" CALLKDVvararg1 9 "x" "SCENE" CALLKDVvararg1 "Delete" 0 "OBJ" CALLKDVvar\n' >>"$WORK/seeds/script"
  awk '{ printf "\"%s\"\n", $1 }' "$SRC/../listener/data/verbs.txt" >"$WORK/listener.dict"
  DICT=(-dict="$WORK/listener.dict")
  printf -- '-3 Bad\n    cam 0 0 1 1\n1 Good\n    top 0 0 1 nan\n' >"$WORK/seeds/hostile.ini"
elif [ "$TARGET" = qtmovie ]; then
  # Small movies from ffmpeg: plain, with alpha and timecode, with metadata.
  ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=s=32x16:r=24 -frames:v 2 -c:v prores_ks \
    -timecode 01:00:00:00 -y "$WORK/seeds/tc.mov"
  ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=s=16x16:r=25 -frames:v 1 -c:v prores_ks -profile:v 4 \
    -pix_fmt yuva444p10le -movflags use_metadata_tags -metadata title=T -metadata a.b=c -y "$WORK/seeds/meta.mov"
else
  TD=${ZV_TESTDATA:-$SRC/../../../shared/testdata}
  [ -d "$TD" ] || TD=/work/shared/testdata
  for d in $DATA; do
    for dir in "$TD/images/conformance/$d" "$TD/images/malformed/$d"; do
      [ -d "$dir" ] || continue
      find "$dir" -type f -size -200k -exec cp {} "$WORK/seeds/" \;
    done
  done
  [ -n "$(ls -A "$WORK/seeds")" ] || { echo "no $TARGET seed files under $TD/images" >&2; exit 1; }
fi

REGRESS=$SRC/regress/$TARGET
MODE=${ZV_FUZZ_MODE:-replay}
if [ "$MODE" = replay ]; then
  dirs=("$WORK/seeds")
  [ -d "$SRC/corpus/$TARGET" ] && dirs+=("$SRC/corpus/$TARGET")
  [ -d "$REGRESS" ] && dirs+=("$REGRESS")
  echo "== $TARGET: the seeds and kept inputs once each ($(find "${dirs[@]}" -type f | wc -l) files)"
  exec timeout -k 10 600 "$FUZZER" ${DICT[@]+"${DICT[@]}"} -runs=0 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb="$MALLOC_MB" \
    -print_final_stats=1 -artifact_prefix="$WORK/" "${dirs[@]}"
fi
[ "$MODE" = search ] || { echo "ZV_FUZZ_MODE is replay or search, not $MODE" >&2; exit 2; }
[ -d "$REGRESS" ] && cp "$REGRESS"/* "$WORK/seeds/"

# New inputs go to the working copy of the corpus, never to the kept one.
echo "== $TARGET: fuzzing for $SECS s"
timeout -k 10 $((SECS + 120)) "$FUZZER" ${DICT[@]+"${DICT[@]}"} \
  -max_total_time="$SECS" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb="$MALLOC_MB" \
  -max_len="$MAX_LEN" -print_final_stats=1 -artifact_prefix="$WORK/" \
  "$WORK/corpus" "$WORK/seeds"
