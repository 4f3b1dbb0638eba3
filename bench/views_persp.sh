#!/usr/bin/env bash
# Frames per second of the perspective view under Wine and Xvfb (Mesa) beside
# an OSMesa program drawing the same arrays with the same matrices at the same
# size and reading each frame back as the view does. Two cases:
#   mesh      a solid lit sheet of 2 million triangles with vertex normals in
#             the solid style without outlines (the view's vertex buffer, one
#             element draw; the peer puts the same arrays in a vertex buffer
#             and takes the matrices and lights from the view's OpenGL set-up);
#   outlined  the same sheet in the solid style with outlines, the style of new
#             scenes (the view's edge list, every face's edges, 2 px wide in
#             the mesh colour over the faces; the peer draws the same list);
#   trackers  a 1920 x 1080 view locked to a camera (frame 999) over 20 000
#             solved trackers, a moving object's 2000-frame path and the
#             ground grid; the peer (bench/gui/persptrk_peer.cpp) draws the
#             tracker marks, the grid lines and the path line strip the view
#             builds (written by tests/app/zvpersptrk.cpp) with one draw call
#             each under the view's matrices.
# Runs alternate; prints each run, the load average, then the minimum and
# median of ours over the peer (goal 0.5 or more). Both draw on the same
# software rasterizer with the same thread count (LP_NUM_THREADS, exported
# here for the program and the peer alike).
#   bench/views_persp.sh [mesh|outlined|trackers] [RUNS]    (default mesh, 5 runs; ZV_GUI_BUILD)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-perspbench
CASE=mesh
case "${1:-}" in mesh | outlined | trackers) CASE=$1; shift ;; esac
RUNS=${1:-5}
PEER_STYLE=
N=1001  # 1001 x 1001 vertices: 2 000 000 triangles

for f in "$PROGRAM" "$PROBE" "$PANELS"; do
  [ -x "$f" ] || { echo "views_persp: $f is missing (build native and gui)" >&2; exit 1; }
done

source "$ROOT/tests/support/guitest.sh"
export LP_NUM_THREADS=${LP_NUM_THREADS:-$(nproc)}
if [ "$CASE" = trackers ]; then
  zv_gui_begin views_persp "$PREFIX" ":341 :342 :343 :344" 4096x2400
else
  zv_gui_begin views_persp "$PREFIX" ":341 :342 :343 :344"
fi
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
fail() {
  import -window root "$ROOT/build/views_persp-failed.png" 9>&- 2>/dev/null || true
  echo "views_persp: $*" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
door() { probe ask Zentrovue "$ANY" Perspect ZvPerspectState "$1"; }

# The tracker case: the scene and the arrays the locked view draws, the peer,
# the main window sized so that the perspective pane is 1920 x 1080.
FRAME=999 WANT_W=1920 WANT_H=1080
# RUNS alternating runs of the view's timing door and the peer on ARRAYS (the
# same frame count, the pane's size); prints each ratio, then their min and median.
timed_runs() {  # ARRAYS
  local ratios=() r ours frames peer ratio
  for ((r = 1; r <= RUNS; r++)); do
    # A slow frame can outlast the probe's wait: then wait for the figures.
    rm -f "$ZENTROVUE_USER_FOLDER/perspmeshfps.txt"
    [ "$(door 51380)" = 1 ] ||
      zv_wait_until 120 "the timing door's figures" test -s "$ZENTROVUE_USER_FOLDER/perspmeshfps.txt"
    zv_settle
    read -r ours frames <"$ZENTROVUE_USER_FOLDER/perspmeshfps.txt"
    peer=$("$TMP/peer" "$1" "$TMP/gl.txt" "$PW" "$PH" "$frames" $PEER_STYLE 9>&-) || fail "the peer failed"
    ratio=$(python3 -c "print('%.3f' % ($ours / $peer))")
    ratios+=("$ratio")
    echo "run $r: ours $ours fps, OSMesa $peer fps ($frames frames each), ratio $ratio"
  done
  printf '%s\n' "${ratios[@]}" | sort -n |
    awk '{a[NR]=$1} END {printf "ours / OSMesa: min %s, median %s (goal 0.5)\n", a[1], a[int((NR+1)/2)]}'
}

trackers_case() {
  zv_engine_tool zvpersptrk
  # No movable toolbars over the view.
  printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/pertool14.xml"
  "$TMP/zvpersptrk" "$TMP/trk.zvj" "$TMP/trk.bin" "$WANT_W" "$WANT_H" "$FRAME" 9>&- || fail "cannot write the scene"
  g++ -O2 -std=c++17 "$ROOT/bench/gui/persptrk_peer.cpp" -lOSMesa -o "$TMP/peer" 9>&- ||
    fail "cannot build the OSMesa peer (libosmesa6-dev)"
  zv_program_open -dismiss "trk*" "$TMP/trk.zvj"
  "$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
  zv_settle
  # The Quad layout's perspective pane follows the main window; two sizes
  # give each axis's slope.
  local w0=3000 h0=1800 w1=3600 h1=2100 a b c d mw mh
  probe resize Zentrovue "$ANY" $w0 $h0 || fail "cannot resize the main window"
  zv_settle
  read -r _ _ a b < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
  probe resize Zentrovue "$ANY" $w1 $h1 || fail "cannot resize the main window"
  zv_settle
  read -r _ _ c d < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
  echo "pane ${a}x$b at ${w0}x$h0, ${c}x$d at ${w1}x$h1"
  [ "$c" -gt "$a" ] && [ "$d" -gt "$b" ] || fail "the pane does not follow the main window (${a}x$b, ${c}x$d)"
  mw=$(((WANT_W - a) * (w1 - w0) / (c - a) + w0)) mh=$(((WANT_H - b) * (h1 - h0) / (d - b) + h0))
  for _ in 1 2 3 4; do
    probe resize Zentrovue "$ANY" $mw $mh || fail "cannot resize the main window to ${mw}x$mh"
    zv_settle
    read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
    [ "$PW" = "$WANT_W" ] && [ "$PH" = "$WANT_H" ] && break
    mw=$((mw + WANT_W - PW)) mh=$((mh + WANT_H - PH))
  done
  # Free view to its default, grid on, no horizon, no tracker names, locked
  # to the camera at the frame.
  for d in 9190 9141 9170 51200 7001 $((8000 + FRAME)); do [ "$(door $d)" = 1 ] || fail "door $d"; done
  zv_settle
  [ "$(door 6)" = 1 ] || fail "no OpenGL set-up dump"
  cp "$ZENTROVUE_USER_FOLDER/perspgl.txt" "$TMP/gl.txt"
  head -1 "$TMP/gl.txt"
  import -window root "$ROOT/build/views_persp-trackers.png" 9>&- || true
  echo "pane ${PW}x$PH, $LP_NUM_THREADS rasterizer threads each; load average: $(cut -d' ' -f1-3 /proc/loadavg) (a figure under load is not evidence)"
  timed_runs "$TMP/trk.bin"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  zv_gui_close_program
}

zv_engine_tool zvprefs
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 horizon=0 9>&- || fail "cannot set the preferences"
if [ "$CASE" = trackers ]; then
  trackers_case
  exit 0
fi
zv_engine_tool zvperspmesh
"$TMP/zvperspmesh" sheet "$TMP/sheet.zvj" "$N" "$TMP/sheet.bin" 9>&- || fail "cannot write the scene"

# The peer: the same arrays, matrices and lights through OSMesa.
cat >"$TMP/peer.cpp" <<'CPP'
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) return 2;
  const bool outline = argc == 7 && std::strcmp(argv[6], "outline") == 0;
  const int w = std::atoi(argv[3]), h = std::atoi(argv[4]), frames = std::atoi(argv[5]);
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 1;
  int n = 0;
  if (std::fread(&n, 4, 1, f) != 1) return 1;
  const size_t nv = size_t(n) * n, ni = 6 * size_t(n - 1) * (n - 1);
  std::vector<float> pos(3 * nv), nor(3 * nv);
  std::vector<unsigned> idx(ni);
  if (std::fread(pos.data(), 4, pos.size(), f) != pos.size() || std::fread(nor.data(), 4, nor.size(), f) != nor.size() ||
      std::fread(idx.data(), 4, idx.size(), f) != idx.size())
    return 1;
  std::fclose(f);
  double P[16], M[16];
  float lp[8][4], ld[8][4], la[8][4], am[4];
  int lon[8] = {}, nl = 0;
  char line[4096];
  FILE* g = std::fopen(argv[2], "rb");
  if (!g) return 1;
  while (std::fgets(line, sizeof line, g)) {
    if (line[0] == 'P' && line[1] == ' ') {
      char* p = line + 1;
      for (double& v : P) v = std::strtod(p, &p);
    } else if (line[0] == 'M' && line[1] == ' ') {
      char* p = line + 1;
      for (double& v : M) v = std::strtod(p, &p);
    } else if (std::strncmp(line, "light ", 6) == 0 && nl < 8) {
      int i, on;
      std::sscanf(line, "light %d %d pos %f %f %f %f diffuse %f %f %f %f ambient %f %f %f %f", &i, &on, &lp[nl][0],
                  &lp[nl][1], &lp[nl][2], &lp[nl][3], &ld[nl][0], &ld[nl][1], &ld[nl][2], &ld[nl][3], &la[nl][0],
                  &la[nl][1], &la[nl][2], &la[nl][3]);
      lon[nl++] = on;
    } else if (std::strncmp(line, "model ambient", 13) == 0) {
      std::sscanf(line, "model ambient %f %f %f %f", &am[0], &am[1], &am[2], &am[3]);
    }
  }
  std::fclose(g);
  OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
  std::vector<unsigned char> buf(size_t(w) * h * 4), back(size_t(w) * h * 4);
  if (!ctx || !OSMesaMakeCurrent(ctx, buf.data(), GL_UNSIGNED_BYTE, w, h)) return 1;
  glViewport(0, 0, w, h);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  for (int i = 0; i < nl; ++i) {
    glLightfv(GL_LIGHT0 + i, GL_POSITION, lp[i]);
    glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, ld[i]);
    glLightfv(GL_LIGHT0 + i, GL_AMBIENT, la[i]);
    if (lon[i]) glEnable(GL_LIGHT0 + i);
  }
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, am);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(P);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(M);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_COLOR_MATERIAL);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  // Positions then normals in one vertex buffer, the indexes from memory, as the view draws.
  GLuint vbo = 0;
  glGenBuffers(1, &vbo);
  if (vbo == 0) return 1;
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(24 * nv), nullptr, GL_STATIC_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(12 * nv), pos.data());
  glBufferSubData(GL_ARRAY_BUFFER, GLintptr(12 * nv), GLsizeiptr(12 * nv), nor.data());
  glVertexPointer(3, GL_FLOAT, 12, nullptr);
  glNormalPointer(GL_FLOAT, 0, reinterpret_cast<const void*>(12 * nv));
  // The outline: each triangle's three edges, in the order the view lists them.
  std::vector<unsigned> edges;
  if (outline) {
    edges.reserve(2 * ni);
    for (size_t t = 0; t < ni; t += 3)
      edges.insert(edges.end(), {idx[t], idx[t + 1], idx[t + 1], idx[t + 2], idx[t + 2], idx[t]});
  }
  auto frame = [&] {
    glClearColor(0.25f, 0.25f, 0.25f, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_LIGHTING);
    glColor3f(0.63f, 0.75f, 0.5f);
    glDrawElements(GL_TRIANGLES, GLsizei(ni), GL_UNSIGNED_INT, idx.data());
    glDisable(GL_LIGHTING);
    if (outline) {
      glLineWidth(2);
      glDepthFunc(GL_LEQUAL);
      glDrawElements(GL_LINES, GLsizei(edges.size()), GL_UNSIGNED_INT, edges.data());
      glDepthFunc(GL_LESS);
      glLineWidth(1);
    }
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  };
  frame();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) frame();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.4f\n", frames / s);
  OSMesaDestroyContext(ctx);
  return 0;
}
CPP
g++ -O2 -std=c++17 "$TMP/peer.cpp" -lOSMesa -o "$TMP/peer" 9>&- || fail "cannot build the OSMesa peer (libosmesa6-dev)"

zv_program_open -dismiss "sheet*" "$TMP/sheet.zvj"
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
# Free view to its default, grid and horizon off, solid without outlines
# (the mesh case) or with them (the outlined case, the style of new scenes).
OUTLINE_DOOR=51310 PEER_STYLE=
[ "$CASE" = outlined ] && OUTLINE_DOOR=51311 PEER_STYLE=outline
for d in 9190 9140 9170 51301 $OUTLINE_DOOR; do [ "$(door $d)" = 1 ] || fail "door $d"; done
[ "$(door 6)" = 1 ] || fail "no OpenGL set-up dump"
cp "$ZENTROVUE_USER_FOLDER/perspgl.txt" "$TMP/gl.txt"
import -window root "$ROOT/build/views_persp.png" 9>&- || true
echo "pane ${PW}x$PH, $LP_NUM_THREADS rasterizer threads each; load average: $(cut -d' ' -f1-3 /proc/loadavg) (a figure under load is not evidence)"
timed_runs "$TMP/sheet.bin"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
zv_gui_close_program
