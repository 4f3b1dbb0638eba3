// The perspective view's items: glyph tables and normals, the pixel ray and
// overlay depth, handle frames per kind, their crossing rule and cone sizes,
// the backdrop's visible cut, the flex pick priority, pins and the picks of
// every item kind, against numpy (tests/viewmodel/persp/persitems_ref.py) and the
// formulas.
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/persitems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/tempdir.h"
#include "support/testpaths.h"
#include "support/trkscene.h"
#include "viewmodel/base/perglyph.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Writes one request per line to a temporary file, feeds it to the Python script on standard input
// and returns the script's output split into lines. If the pipe cannot be opened the result is
// empty, so tests compare its size with the number of requests before indexing it. The temporary
// directory object stays alive until after pclose, because the script reads its input from there.
std::vector<std::string> RunRef(const std::vector<std::string>& requests) {
  TempDir dir;
  const std::string in = dir.File("requests.txt");
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    for (const std::string& r : requests) std::fprintf(f, "%s\n", r.c_str());
    std::fclose(f);
  }
  // The single quotes keep a path with spaces together as one shell word.
  const std::string cmd =
      std::string("/usr/bin/python3 '") + SourceDir() + "/tests/viewmodel/persp/persitems_ref.py' < '" + in + "'";
  std::vector<std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // pclose waits for the script and gives its exit status. A non-zero status marks the test as
  // failed, but whatever was printed is still split and returned.
  EXPECT_EQ(pclose(p), 0) << "numpy reference failed";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

// Drops the first word of a reply as its tag and reads numbers until one fails to parse. "tag 1
// 2.5" gives {1, 2.5}; a line holding just a tag gives an empty vector.
std::vector<double> Nums(const std::string& line) {
  std::istringstream s(line);
  std::string tag;
  s >> tag;
  std::vector<double> v;
  for (double x; s >> x;) v.push_back(x);
  return v;
}

// 17 significant digits bring a double back bit for bit when it is read again, so both sides
// compute from the same input. The trailing space lets calls be chained into one request line.
// Integers passed in become doubles and print without a decimal point, 640 as "640".
std::string N(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g ", v);
  return b;
}
// Twelve numbers, row by row: three rows of axes, then the position in row 3. The constant fourth
// column is not sent.
std::string X(const Transform& t) {
  std::string s;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) s += N(t.m[r][c]);
  return s;
}

// A pose turned about three axes and moved off the origin, so that swapped axes, a wrong rotation
// order or a forgotten translation changes the result. An identity view would hide such mistakes.
Transform Tilted() {
  Transform c;
  c.RotFromAnglesXYZ(Vector(0.3, -0.2, 0.1));
  c.SetRow(3, Vector(1.5, -2, 4));
  return c;
}

// Looks a mode up by its class name, so that tests do not depend on its position in the mode
// table. Returns null when no entry has that name.
PerspectMode* ModeOfClass(const char* cls) {
  for (int32_t r = 0; r < PERSPECT_MODE_COUNT; ++r)
    if (std::string(PerspectModeClass(r)) == cls) return PerspectModeAt(r);
  return nullptr;
}

// Appends a row and returns its index. The table's node is made first if it does not exist yet;
// the count is then read before the row is added, so it equals the new row's index, 0 in an empty
// table. The calls below are made inside scene.Fill, like the other document writes.
int32_t NewRow(SceneDoc& doc, int32_t table) {
  if (doc.GetSafeType(table) != DT_NOD) doc.MakeNode(table);
  const int32_t r = doc.GetCount(table);
  doc.MakeNode(table, r);
  return r;
}

class PerspItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Odd sizes make half the width and height fractional, 320.5 and 240.5, so a calculation that
    // halved them as integers would land on a different pixel.
    v.width = 641, v.height = 481;
    v.fov = 60 * kPi / 180;
    scene.Fill([&] {
      // The half-extents expected in the handle tests come from these sizes: 2.5 x 0.1 = 0.25 for
      // an extra point, 1.5 x 0.3 = 0.45 for a light and 0.5 x 0.5 = 0.25 for a moving object.
      doc.SetDouble(0.5, A_SCENE, SCENE_PCAMSIZ);
      doc.SetDouble(0.2, A_SCENE, SCENE_POBJSIZ);
      doc.SetDouble(0.1, A_SCENE, SCENE_PTRKSIZ);
      doc.SetDouble(0.3, A_SCENE, SCENE_PLITSIZ);
      doc.SetDouble(0.05, A_SCENE, SCENE_PKEYSIZ);
      // The camera out of the way, behind the view.
      doc.SetInt(0, A_OBJECT, scene.camera, OBJ_SHOW);
    });
  }
  // The free view: at the origin looking down -Z, Y up.
  void Free() {
    // This resets the whole view transform, so a test that wants the viewer elsewhere sets row 3
    // after calling Free.
    v.viewXform = Transform();
    v.lockObj = -1;
  }
  // The screen pixel of a world point after a pick set-up.
  void PixelOf(const Vector& p, int32_t out[2]) {
    const int32_t c[2] = {0, 0};
    // BeginPick comes before the projection because pickXform, the scales and the offsets are read
    // right after it. The view must therefore already be in its final place when PixelOf is
    // called. The pixel passed here is a dummy.
    v.BeginPick(0, c);
    v.select_mode = 0;
    const Vector q = p * v.pickXform;
    // Perspective division by depth, then scale and offset to pixels. The point must not lie in
    // the viewer's own plane, where q.z is 0. Rounding moves the click up to half a pixel from the
    // exact projection, so picks of these points rely on some tolerance.
    out[0] = static_cast<int32_t>(std::lround(q.x / q.z * v.pickScaleX + v.pickOffX));
    out[1] = static_cast<int32_t>(std::lround(q.y / q.z * v.pickScaleY + v.pickOffY));
  }
  // A solved pose at frame f: position and angles (XYZ).
  void Solve(int32_t o, int32_t f, const Vector& pos, const Vector& ang) {
    Transform t;
    t.RotFromAnglesXYZ(ang);
    t.SetRow(3, pos);
    scene.Fill([&] { SetObjSolvedTransform(doc, o, f, t, 1, 0); });
  }
  // The declaration order matters: doc refers into scene and v keeps a pointer to doc, so scene
  // has to be built first and destroyed last.
  TrkScene scene{20};
  SceneDoc& doc = scene.doc;
  Perspect v{nullptr, &doc, PERSPECT_PARAM_BASE, nullptr};
};

// ---------------------------------------------------------------- glyphs

TEST(PerspGlyph, TablesAndNormalsMatchNumpy) {
  const glyph::Model cam = glyph::CameraModel(), obj = glyph::ObjectModel();
  // Fixed counts catch an edited glyph table before the normals are compared. Other results depend
  // on them too: the object's 16 triangles are the 16 x 9 floats expected of its drawn glyph
  // further down.
  EXPECT_EQ(cam.vertexCount, 37);
  EXPECT_EQ(cam.triangleCount, 62);
  EXPECT_EQ(obj.vertexCount, 7);
  EXPECT_EQ(obj.triangleCount, 16);
  const std::vector<std::string> ref = RunRef({"normals camera", "normals object"});
  ASSERT_EQ(ref.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const glyph::Model& m = k == 0 ? cam : obj;
    const std::vector<double> want = Nums(ref[static_cast<size_t>(k)]);
    ASSERT_EQ(want.size(), 3u * static_cast<size_t>(m.triangleCount));
    for (int32_t t = 0; t < m.triangleCount; ++t) {
      float n[3];
      glyph::TriangleNormal(m, t, n);
      // The normals are floats, with a relative resolution of about 6e-8, hence 2e-6 here instead
      // of the 1e-12 used for double results.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(n[c], want[3 * static_cast<size_t>(t) + c], 2e-6) << k << " tri " << t;
    }
  }
  // The reel is a ten-sided prism of radius about 0.1933 around its axis.
  for (int32_t i = 16; i <= 35; ++i) {
    const float* p = glyph::kCameraVertices[i];
    // The axis runs parallel to X through y 0.445182, z 0.246851, so the distance leaves X out.
    // Vertices 16 to 35 are twenty rim points, two for each of the ten sides.
    EXPECT_NEAR(std::hypot(p[1] - 0.445182, p[2] - 0.246851), 0.1933, 5e-4) << i;
  }
}

// ---------------------------------------------------------------- pixel ray

TEST_F(PerspItemsTest, PixelToWorldAndOverlayDepthMatchNumpy) {
  // The first two cases share one view and differ in the pixel, which tests the ray alone. The
  // others bring in zoom, pan, pixel aspect and high DPI, with the last one combining them.
  struct Case {
    double zoom, panx, pany, aspect;
    int32_t hidpi;
    double x, y;
  } cases[] = {{1, 0, 0, 1, 0, 32, 32},    {1, 0, 0, 1, 0, 4, 32},    {2, 0.3, -0.2, 1, 0, 32, 4},
               {0.5, 0, 0.1, 1.2, 0, 100, 200}, {1, 0, 0, 1, 1, 32, 32}, {3, -0.5, 0.25, 1.2, 1, 10, 7}};
  // The requests below are built from these fields of v, so the view and the near distance must be
  // set before them and stay unchanged until the results are compared.
  v.viewXform = Tilted();
  v.nearClip = 0.7;
  std::vector<std::string> req;
  for (const Case& c : cases)
    req.push_back("p2w " + X(v.viewXform) + N(v.fov) + N(c.zoom) + N(c.panx) + N(c.pany) + N(v.width) + N(v.height) +
                  N(c.aspect) + N(c.hidpi) + N(v.nearClip) + N(c.x) + N(c.y));
  const Vector pts[3] = {Vector(3, 1, -5), Vector(-2, 4, -20), Vector(0.5, -0.5, -1)};
  for (const Vector& p : pts) req.push_back("ovl " + X(v.viewXform) + N(v.nearClip) + N(p.x) + N(p.y) + N(p.z));
  const std::vector<std::string> ref = RunRef(req);
  ASSERT_EQ(ref.size(), req.size());
  // One index runs through both loops, since the script answers in request order: first the pixel
  // rays, then the overlay points.
  size_t i = 0;
  for (const Case& c : cases) {
    v.zoom = c.zoom, v.panOffset = Point(c.panx, c.pany), v.pixelAspect = c.aspect, v.highDpi = c.hidpi;
    const Vector got = v.PixelToWorld(c.x, c.y);
    // The index moves on here, before the checks use it in their messages, so a failure reports
    // cases counted from 1.
    const std::vector<double> want = Nums(ref[i++]);
    EXPECT_NEAR(got.x, want[0], 1e-12) << "case " << i;
    EXPECT_NEAR(got.y, want[1], 1e-12) << "case " << i;
    EXPECT_NEAR(got.z, want[2], 1e-12) << "case " << i;
  }
  for (const Vector& p : pts) {
    const Vector got = v.ToOverlayDepth(p);
    const std::vector<double> want = Nums(ref[i++]);
    EXPECT_NEAR(got.x, want[0], 1e-12);
    EXPECT_NEAR(got.y, want[1], 1e-12);
    EXPECT_NEAR(got.z, want[2], 1e-12);
  }
}

TEST_F(PerspItemsTest, TriadCornerLengthAndDirections) {
  v.viewXform = Tilted();
  v.nearClip = 0.5;
  for (int32_t axes : {0, 1, 2}) {
    scene.Fill([&] { doc.SetInt(axes, A_SCENE, SCENE_AXES); });
    PerspTriad t;
    v.AxisTriad(t);
    EXPECT_NEAR((t.corner - v.PixelToWorld(32, 32)).Length(), 0, 1e-12);
    // 28 pixels at 4 x near: the ray spacing of one pixel times 28.
    const double px = (v.PixelToWorld(33, 32) - v.PixelToWorld(32, 32)).Length();
    EXPECT_NEAR(t.length, 28 * px, 1e-9);
    // The expected world directions of the three arms, one row per SCENE_AXES value. Rows 0 and 1
    // are right-handed: in row 1, X cross Z is -Y. Row 2 has +Y as its third arm and is
    // left-handed, so the arms cannot be derived from a rotation alone.
    const Vector want[3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                               {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
                               {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t.dirs[k], want[axes][k]) << axes << " " << k;
  }
}

// ---------------------------------------------------------------- handles

TEST_F(PerspItemsTest, HandleFramesPerKind) {
  Free();
  // The viewer stands back on +Z, away from the origin, so that a position carried along with the
  // viewer differs from a fixed one.
  v.viewXform.SetRow(3, Vector(0, 0, 30));
  int32_t extra = -1, light = -1, mover = -1;
  scene.Fill([&] {
    extra = NewExtraPoint(doc);
    doc.SetVector(Vector(1, 2, -3), A_EXTRA, extra, EXTRA_POS);
    light = NewRow(doc, A_LITE);
    doc.SetVector(Vector(4, -1, -6), A_LITE, light, LITE_POS);
    doc.SetInt(1, A_LITE, light, LITE_SHOWN);
  });
  mover = scene.AddMoving();
  Solve(mover, 0, Vector(2, 3, -8), Vector(0.2, 0.4, -0.1));
  // Extra point: identity axes at its position, +-2.5 tracker sizes.
  ExtraThing e(doc, extra);
  PerspHandleBox b = v.HandleBoxOf(0, &e);
  ASSERT_TRUE(b.valid);
  EXPECT_EQ(b.T.Origin(), Vector(1, 2, -3));
  EXPECT_NEAR(b.hi.x, 0.25, 1e-15);
  EXPECT_NEAR(b.lo.z, -0.25, 1e-15);
  EXPECT_EQ(b.idBase, 0x6000000);
  // Light: its position; a kind-1 light moves with the viewer; +-1.5 light sizes.
  std::unique_ptr<LightThing> l(LightThing::Make(doc, light, -1));
  b = v.HandleBoxOf(0, l.get());
  ASSERT_TRUE(b.valid);
  EXPECT_EQ(b.T.Origin(), Vector(4, -1, -6));
  EXPECT_NEAR(b.hi.y, 0.45, 1e-15);
  scene.Fill([&] { doc.SetInt(1, A_LITE, light, LITE_KIND); });
  b = v.HandleBoxOf(0, l.get());
  // The view has no rotation and sits at z = 30, so the light's stored position is simply shifted:
  // -6 + 30 = 24. X and Y stay as they were.
  EXPECT_EQ(b.T.Origin(), Vector(4, -1, 24));
  // Moving object: its pose, +-0.5 camera sizes; local with path-relative handles.
  ObjThing o(doc, mover, 1);
  b = v.HandleBoxOf(0, &o);
  ASSERT_TRUE(b.valid);
  KeyedTransform k;
  GetObjTransform(doc, mover, 0, k, 3);
  // Exact equality, with no tolerance: the box has to carry the very pose that the object has at
  // frame 0, not one rebuilt from angles.
  EXPECT_EQ(b.T, k.xf);
  EXPECT_NEAR(b.hi.z, 0.25, 1e-15);
  EXPECT_FALSE(b.local);
  UiState(doc).path_handles = 1;
  EXPECT_TRUE(v.HandleBoxOf(0, &o).local);
  // Put back before the next case. Left at 1, it would keep the handles local by itself and the
  // OBJ_SOLVEMD check would prove nothing.
  UiState(doc).path_handles = 0;
  // A geometric-hierarchy object is local unless the rig is adjusted.
  scene.Fill([&] { doc.SetInt(10, A_OBJECT, mover, OBJ_SOLVEMD); });
  EXPECT_TRUE(v.HandleBoxOf(0, &o).local);
  UiState(doc).adjust_rig = 1;
  EXPECT_FALSE(v.HandleBoxOf(0, &o).local);
  UiState(doc).adjust_rig = 0;
  // A tracker has handles only while spinal editing is on and it can move in 3-D.
  const int32_t t = scene.AddTracker();
  TrackerThing tt(doc, t);
  EXPECT_FALSE(v.HandleBoxOf(0, &tt).valid);
  // Nothing for no item.
  EXPECT_FALSE(v.HandleBoxOf(0, nullptr).valid);
  EXPECT_FALSE(v.SelectionHandles(0, nullptr).valid);
}

TEST_F(PerspItemsTest, MeshHandlesGridAlignedCrossingAndIds) {
  Free();
  v.viewXform.SetRow(3, Vector(0, 0, 40));
  // A box from (2, 1, 0.5) to (4, 3, 1.5): wholly to one side of its origin.
  const std::vector<Vector> pts = {Vector(2, 1, 0.5), Vector(4, 1, 0.5), Vector(4, 3, 0.5), Vector(2, 3, 1.5)};
  const std::vector<MeshFace> faces = {MeshFace{7, {0, 1, 2}}, MeshFace{7, {0, 2, 3}}};
  int32_t m = -1;
  scene.Fill([&] {
    m = zv::NewMesh(doc);
    m = zv::NewMesh(doc);  // row 1: ids count from the row
    for (size_t i = 0; i < pts.size(); ++i) zv::SetMeshVtx(doc, m, static_cast<int32_t>(i), pts[i]);
    for (size_t i = 0; i < faces.size(); ++i) zv::SetMeshFace(doc, m, static_cast<int32_t>(i), faces[i]);
    zv::UpdateVtxs(doc, m);
    // The mesh is turned and moved to tell the two handle styles apart. Local handles keep the box
    // as stored, 2 to 4 in X, while grid-aligned ones must enclose the rotated corners.
    Transform rot;
    rot.RotFromAnglesXYZ(Vector(0.3, -0.2, 0.9));
    rot.SetRow(3, Vector(0.5, -1, -2));
    doc.SetValue(DT_XFORM, &rot, sizeof rot, A_MESH, m, MESH_TRANSFORM);
  });
  MeshThing mt(doc, m);
  PerspHandleBox b = v.HandleBoxOf(0, &mt);
  ASSERT_TRUE(b.valid);
  // Each mesh row takes four ids, enough for its three arrows without running into the next row.
  // Row 1 starts at 0x6000008, and its Y and Z arrows follow at 0x6000009 and 0x600000A. Row 0
  // would start at 0x6000004, clear of the extra point's arrows at 0x6000000 to 0x6000002.
  EXPECT_EQ(b.idBase, 0x6000004 + 4 * m);
  // Local handles span the mesh's own box.
  UiState(doc).local_handles = 1;
  PerspHandles h = v.SelectionHandles(0, &mt);
  ASSERT_TRUE(h.valid);
  EXPECT_NEAR(h.lo.x, 2, 1e-12);
  EXPECT_NEAR(h.hi.y, 3, 1e-12);
  // The box misses the origin: the arrows cross at its centre, or at the
  // origin while pivots are edited.
  EXPECT_NEAR((h.crossing - Vector(3, 2, 1)).Length(), 0, 1e-12);
  EXPECT_EQ(PerspHandleCrossing(h.lo, h.hi, true), Vector(0, 0, 0));
  // This box contains its origin, so the arrows cross there even without the pivot flag, although
  // its centre is (0, 0.5, 1).
  EXPECT_EQ(PerspHandleCrossing(Vector(-1, -1, -1), Vector(1, 2, 3), false), Vector(0, 0, 0));
  ASSERT_EQ(h.arrows.size(), 3u);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(h.arrows[static_cast<size_t>(a)].id, 0x6000004 + 4 * m + a);
  // The X arrow: from low - o to high + o at the crossing's Y and Z, o = 0.3 x the largest half-extent.
  const double o = 0.3 * 1.0;
  // The low end of the shaft is pushed out by one further cone size, the high end is not. With o =
  // 0.3 the X shaft runs from 1.7 - s to 4.3.
  const double s = h.coneSize;
  EXPECT_NEAR((h.arrows[0].shaft[0] - Vector(2 - o - s, 2, 1)).Length(), 0, 1e-12);
  EXPECT_NEAR((h.arrows[0].shaft[1] - Vector(4 + o, 2, 1)).Length(), 0, 1e-12);
  // Grid-aligned: the rotated box's bounds in the grid's axes (numpy).
  UiState(doc).local_handles = 0;
  h = v.SelectionHandles(0, &mt);
  Transform M;
  v.MeshXformAt(m, 0, M);
  std::string req = "gridbox ";
  // Only the rotation is sent, since the bounds are measured from the mesh's origin, which stays
  // in the handle transform. After the box's low and high corners come nine numbers for the grid
  // axes, here the identity.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) req += N(M.m[r][c]);
  req += N(2) + N(1) + N(0.5) + N(4) + N(3) + N(1.5) + "1 0 0 0 1 0 0 0 1";
  const std::vector<double> want = Nums(RunRef({req})[0]);
  ASSERT_EQ(want.size(), 6u);
  EXPECT_NEAR(h.lo.x, want[0], 1e-12);
  EXPECT_NEAR(h.lo.y, want[1], 1e-12);
  EXPECT_NEAR(h.lo.z, want[2], 1e-12);
  EXPECT_NEAR(h.hi.x, want[3], 1e-12);
  EXPECT_NEAR(h.hi.y, want[4], 1e-12);
  EXPECT_NEAR(h.hi.z, want[5], 1e-12);
  // The handle axes are now the grid's, not the mesh's rotated ones, while the origin is still the
  // mesh's.
  EXPECT_EQ(h.T.Row(0), Vector(1, 0, 0));
  EXPECT_EQ(h.T.Origin(), M.Origin());
}

TEST(PerspHandleMaths, ConeSizeColoursAndArrowShape) {
  const double fov = 0.9, d = 20, head = 2.5;
  // The width seen at distance d, 2 d tan(fov / 2), times head as a percentage: 19.32 x 0.025 is
  // about 0.483. Cones thus keep their size on screen as the distance changes. Zoom 2 halves the
  // value to keep that size, and a zoom below 1 counts as 1.
  const double s1 = std::tan(0.45) * 2 * d * head * 0.01;
  EXPECT_NEAR(PerspHandleConeSize(fov, d, head, 1), s1, 1e-15);
  EXPECT_NEAR(PerspHandleConeSize(fov, d, head, 2), s1 / 2, 1e-15);
  EXPECT_NEAR(PerspHandleConeSize(fov, d, head, 0.5), s1, 1e-15) << "zooming out does not enlarge";
  // Indexed by arrow, then by red, green and blue.
  float c[3][3];
  PerspHandleColors(0, false, c);
  EXPECT_EQ(c[1][1], 1.0f);
  EXPECT_EQ(c[2][2], 1.0f);
  PerspHandleColors(1, false, c);
  EXPECT_EQ(c[1][2], 1.0f) << "Y up: the Y arrow is blue";
  EXPECT_EQ(c[2][1], 1.0f);
  // The flag lightens the colours towards white: pure red becomes (1, 0.6, 0.6).
  PerspHandleColors(0, true, c);
  EXPECT_FLOAT_EQ(c[0][0], 1.0f);
  EXPECT_FLOAT_EQ(c[0][1], 0.6f);
  EXPECT_FLOAT_EQ(c[0][2], 0.6f);
  // Arrow along X seen from above: two cones of 15 side and 15 base triangles.
  PerspHandleArrow a;
  ASSERT_TRUE(PerspHandleArrowGeometry(Vector(-1, 0, 0), Vector(1, 0, 0), Vector(0, 0, 10), 0.5, a));
  // Three vertices of three floats make 9 per triangle, so 2 x 30 x 9 = 540 floats.
  ASSERT_EQ(a.coneVerts.size(), 2u * 30 * 9);
  EXPECT_EQ(a.shaft[0], Vector(-1.5, 0, 0));
  // First side triangle: the front apex at end + s u.
  EXPECT_NEAR(a.coneVerts[0], 1.5, 1e-6);
  // Every rim point lies 0.35 s from the axis.
  for (size_t i = 0; i < a.coneVerts.size(); i += 3) {
    const double r = std::hypot(a.coneVerts[i + 1], a.coneVerts[i + 2]);
    // Vertices on the axis, such as the apex, have radius 0 and are accepted as well. The others
    // lie at 0.35 x 0.5 = 0.175.
    EXPECT_TRUE(r < 1e-6 || std::fabs(r - 0.175) < 1e-6) << i;
  }
  // Looking straight along the arrow, or a zero size: no arrow, no NaN.
  EXPECT_FALSE(PerspHandleArrowGeometry(Vector(-1, 0, 0), Vector(1, 0, 0), Vector(10, 0, 0), 0.5, a));
  EXPECT_FALSE(PerspHandleArrowGeometry(Vector(-1, 0, 0), Vector(1, 0, 0), Vector(0, 0, 10), 0, a));
}

TEST_F(PerspItemsTest, ItemAtTheViewerHasNoHandles) {
  Free();
  int32_t extra = -1;
  scene.Fill([&] {
    extra = NewExtraPoint(doc);
    doc.SetVector(Vector(0, 0, 0), A_EXTRA, extra, EXTRA_POS);
  });
  ExtraThing e(doc, extra);
  // The point sits exactly where Free puts the viewer. At distance 0 the cone size formula gives
  // 0, and a zero size makes no arrow, so the result has to be invalid and empty instead of
  // holding three degenerate arrows.
  const PerspHandles h = v.SelectionHandles(0, &e);
  EXPECT_FALSE(h.valid);
  EXPECT_TRUE(h.arrows.empty());
}

// ---------------------------------------------------------------- backdrop

TEST(PerspBackdrop, CutMatchesNumpy) {
  // At zoom 1 the picture fills the window's width. Aspect 1.7778 gives 640 / 1.7778 = 360 rows in
  // a window of 480, leaving 60 above and below. Aspect 1 gives 640 rows, of which 160 fall
  // outside.
  struct Case {
    int32_t W, H;
    double pa, zoom, panx, pany, aspect;
    int32_t w, h;
  } cases[] = {
      {640, 480, 1, 1, 0, 0, 1.7777777777777777, 320, 180},  // wider than the window: bands
      {640, 480, 1, 1, 0, 0, 1.0, 200, 200},                 // narrower: cut top and bottom
      {640, 480, 1, 2, 0.3, -0.2, 1.7777777777777777, 320, 180},
      {641, 481, 1.2, 3, -0.4, 0.1, 1.5, 333, 222},
      {640, 480, 1, 2, 5, 0, 1.5, 300, 200},  // panned off: nothing
  };
  std::vector<std::string> req;
  for (const Case& c : cases)
    req.push_back("backdrop " + N(c.W) + N(c.H) + N(c.pa) + N(c.zoom) + N(c.panx) + N(c.pany) + N(c.aspect) + N(c.w) +
                  N(c.h));
  const std::vector<std::string> ref = RunRef(req);
  ASSERT_EQ(ref.size(), req.size());
  for (size_t i = 0; i < req.size(); ++i) {
    const Case& c = cases[i];
    const PerspBackdropCut got = PerspBackdropCutOf(c.W, c.H, c.pa, c.zoom, c.panx, c.pany, c.aspect, c.w, c.h);
    const std::vector<double> want = Nums(ref[i]);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got.draw, want[0] != 0) << "case " << i;
    // When nothing is drawn the remaining fields carry no meaning and the reply need not hold
    // them, so they are not compared.
    if (!got.draw || want[0] == 0) continue;
    // The four whole-number fields of the cut must match exactly. Raster position and zoom are
    // real numbers and get a rounding tolerance.
    EXPECT_EQ(got.c0, want[1]) << "case " << i;
    EXPECT_EQ(got.r0, want[2]) << "case " << i;
    EXPECT_EQ(got.n, want[3]) << "case " << i;
    EXPECT_EQ(got.m, want[4]) << "case " << i;
    EXPECT_NEAR(got.rasterX, want[5], 1e-12) << "case " << i;
    EXPECT_NEAR(got.rasterY, want[6], 1e-12) << "case " << i;
    EXPECT_NEAR(got.zoomX, want[7], 1e-12) << "case " << i;
    EXPECT_NEAR(got.zoomY, want[8], 1e-12) << "case " << i;
  }
  // A zero aspect, a zero-sized view or frame draws nothing.
  EXPECT_FALSE(PerspBackdropCutOf(640, 480, 1, 1, 0, 0, 0, 320, 180).draw);
  EXPECT_FALSE(PerspBackdropCutOf(0, 480, 1, 1, 0, 0, 1.5, 320, 180).draw);
  EXPECT_FALSE(PerspBackdropCutOf(640, 0, 1, 1, 0, 0, 1.5, 320, 180).draw);
  EXPECT_FALSE(PerspBackdropCutOf(640, 480, 1, 1, 0, 0, 1.5, 0, 180).draw);
}

// ---------------------------------------------------------------- flexes

// A polyline flex: second derivatives zero make the spline straight between knots.
class LineFlexes : public PerspFlexSource {
 public:
  bool FlexPoints(SceneDoc& doc, int32_t flex, int32_t frame, PerspFlexSpline& out) override {
    (void)doc, (void)flex, (void)frame;
    // Three knots at 0, 0.5 and 1, so pts must hold three points to agree with x and y2. The flex
    // and the frame are ignored: each request gets the same curve.
    out.x = {0, 0.5, 1};
    out.y = pts;
    out.y2.assign(3, Vector(0, 0, 0));
    return true;
  }
  std::vector<Vector> pts;
};

TEST(PerspFlexPick, PriorityTable) {
  const PerspHit none;
  // In each hit the first number is the kind, the third the element and the last the depth.
  // Element -1 stands for the curve, -2 for the end point, and 0 or more for a control point. The
  // saved hit is the best one found among other kinds of item.
  const PerspHit saved{1, 5, 0, 10}, curve{9, 2, -1, 3}, ctrl{9, 2, 1, 4}, endp{9, 2, -2, 4};
  EXPECT_EQ(PerspFlexPickResolve(saved, curve, ctrl, endp).elem, -2) << "end point at the control point's depth";
  // The curve is at depth 3 and the control point at 4. Control points lie on or near their curve,
  // so by depth alone they could hardly be clicked.
  EXPECT_EQ(PerspFlexPickResolve(saved, curve, ctrl, none).elem, 1) << "a nearer curve still loses";
  EXPECT_EQ(PerspFlexPickResolve(saved, curve, none, none).elem, -1);
  // The priority holds among the flex's own parts. The saved hit at depth 2 is in front of the
  // curve at 3 and the others at 4, so it stays.
  EXPECT_EQ(PerspFlexPickResolve(PerspHit{1, 5, 0, 2}, curve, ctrl, endp).kind, 1) << "a nearer other item wins";
  // "No hit" carries a very large depth, so that an ordinary hit is nearer without a separate test
  // for an empty one.
  EXPECT_EQ(PerspFlexPickResolve(none, none, none, none).depth, 1e10);
}

TEST_F(PerspItemsTest, FlexPicksEndPointOverCurveAndControlOverNearerCurve) {
  Free();
  LineFlexes lines;
  // The first stretch of the curve passes through (0, 0, -4) and its last knot is at (0, 0, -10).
  // Both lie on the view axis and so share one pixel: a single click there meets the end point,
  // the curve at depth 4 and control point 2 at depth 10.
  lines.pts = {Vector(-1, 0, -4), Vector(1, 0, -4), Vector(0, 0, -10)};
  PerspFlexSource* prev = SetPerspFlexSource(&lines);
  int32_t f = -1;
  scene.Fill([&] {
    f = NewRow(doc, A_FLEX);
    doc.SetInt(1, A_FLEX, f, 1);
    doc.SetInt(-1, A_FLEX, f, FLEX_OBJ);
    doc.SetVector(Vector(0, 0, -4), A_FLEX, f, 8);
    doc.SetInt(1, A_FLEX, f, FLEX_HASSTART);
  });
  // This view flag decides whether flexes can be picked. Clearing it at the end of the test makes
  // the same click find nothing.
  UiState(doc).SetViewFlag(0x2000, true);
  int32_t px[2];
  PixelOf(Vector(0, 0, -4), px);
  // The caller owns the item that PickThing returns, so it goes straight into a unique_ptr. A
  // click that meets nothing returns null.
  std::unique_ptr<Thing> t(v.PickThing(0, px, nullptr, 0));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Kind(), TK_FLEX);
  EXPECT_EQ(v.hitElem, -2) << "the end point over the curve";
  // The current flex shows its control points: the far point 2 behind the
  // curve's nearer pass wins over the curve.
  scene.Fill([&] {
    doc.SetInt(0, A_FLEX, f, FLEX_HASSTART);
    std::unique_ptr<FlexThing> whole(FlexThing::Make(doc, f, -1));
    SetCurrentThing(doc, whole.get());
  });
  t.reset(v.PickThing(0, px, nullptr, 0));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(v.hitKind, 9);
  EXPECT_EQ(v.hitElem, 2);
  EXPECT_NEAR(v.hitDepth, 10, 1e-3);
  // Hidden flexes: nothing.
  UiState(doc).SetViewFlag(0x2000, false);
  t.reset(v.PickThing(0, px, nullptr, 0));
  EXPECT_EQ(t, nullptr);
  SetPerspFlexSource(prev);
}

// ---------------------------------------------------------------- picks of every kind

TEST_F(PerspItemsTest, PicksReturnEveryKind) {
  Free();
  int32_t extra = -1, light = -1;
  scene.Fill([&] {
    extra = NewExtraPoint(doc);
    // The extra point, the light and the object all stand at depth 10 but well apart on screen, so
    // each click can meet one of them and the order of the kinds does not matter.
    doc.SetVector(Vector(-2, 1, -10), A_EXTRA, extra, EXTRA_POS);
    light = NewRow(doc, A_LITE);
    doc.SetVector(Vector(2, 1, -10), A_LITE, light, LITE_POS);
    doc.SetInt(1, A_LITE, light, LITE_SHOWN);
  });
  const int32_t mover = scene.AddMoving();
  Solve(mover, 0, Vector(0, -2, -10), Vector(0, 0, 0));
  scene.Fill([&] { doc.SetInt(1, A_OBJECT, mover, OBJ_SHOW); });
  int32_t px[2];
  PixelOf(Vector(-2, 1, -10), px);
  std::unique_ptr<Thing> t(v.PickThing(0, px, nullptr, 0));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Kind(), TK_EXTRA);
  EXPECT_EQ(t->Index(), extra);
  PixelOf(Vector(2, 1, -10), px);
  t.reset(v.PickThing(0, px, nullptr, 0));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Kind(), TK_LIGHT);
  EXPECT_EQ(t->LightIndex(), light);
  EXPECT_EQ(t->PartIndex(), -1);
  PixelOf(Vector(0, -2, -10), px);
  t.reset(v.PickThing(0, px, nullptr, 0));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Kind(), TK_MOVOBJ);
  int32_t row = -1;
  EXPECT_EQ(*t->ObjectIndex(&row), mover);
  // Hidden extra point: not pickable.
  scene.Fill([&] { doc.SetInt(0, A_EXTRA, extra, EXTRA_SHOW); });
  PixelOf(Vector(-2, 1, -10), px);
  t.reset(v.PickThing(0, px, nullptr, 0));
  EXPECT_EQ(t, nullptr);
  // The current item's handles: a click on the X arrow's tip returns null and the id.
  scene.Fill([&] {
    doc.SetInt(1, A_EXTRA, extra, EXTRA_SHOW);
    ExtraThing e(doc, extra);
    SetCurrentThing(doc, &e);
  });
  ExtraThing e(doc, extra);
  const PerspHandles h = v.SelectionHandles(0, &e);
  ASSERT_TRUE(h.valid);
  // The arrow is given in the handle's own frame; multiplying by h.T takes its end to world space,
  // which PixelOf expects.
  const Vector tip = h.arrows[0].shaft[1] * h.T;
  PixelOf(tip, px);
  // A null item can mean an empty spot or a handle, and this output tells the two apart. It starts
  // at 0 so that the id checked below must have come from the pick.
  int32_t handle = 0;
  t.reset(v.PickThing(0, px, &handle, 0));
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(handle, 0x6000000);
}

// ---------------------------------------------------------------- pins

TEST_F(PerspItemsTest, PinsOnlyAtTheirFrameLockedInPinModeOnTheLockedShot) {
  int32_t m = -1;
  scene.Fill([&] {
    m = zv::NewMesh(doc);
    zv::SetMeshVtx(doc, m, 0, Vector(0, 0, 0));
    zv::UpdateVtxs(doc, m);
    const Vector pos(0.5, 0.2, 3);
    const Point uv(0.1, -0.2);
    doc.SetValue(DT_VEC, &pos, sizeof pos, A_MESH, m, MESH_PINPOS, 0);
    doc.SetValue(DT_POINT, &uv, sizeof uv, A_MESH, m, MESH_PINUV, 0);
    doc.SetInt(5, A_MESH, m, MESH_PINFRAME);
    // The pins name their shot by its stored id, not by its row. The last check overwrites this
    // with an id that does not match, and the pins disappear.
    doc.SetLongId(doc.GetLongId(A_SHOT, scene.shot, SHOT_RUID), A_MESH, m, MESH_PINSHOT);
    zv::SelectMesh(doc, m, true);
    doc.SetDouble(1.5, A_SHOT, scene.shot, SHOT_ASPECT);
  });
  Solve(scene.camera, 5, Vector(0, -20, 3), Vector(kPi / 2, 0, 0));
  v.lockObj = scene.camera;
  v.viewXform.SetRow(3, Vector(0, -20, 3));
  v.mode = ModeOfClass("PinataPMode");
  ASSERT_NE(v.mode, nullptr);
  std::vector<float> lines;
  EXPECT_TRUE(v.PinItems(5, lines));
  // One pin gives twelve mark vertices of three floats. Its line is a single segment, two points
  // or six floats.
  EXPECT_EQ(v.markVerts.size(), 12u * 3);
  EXPECT_EQ(lines.size(), 6u);
  EXPECT_FALSE(v.PinItems(4, lines)) << "another frame";
  v.lockObj = -1;
  EXPECT_FALSE(v.PinItems(5, lines)) << "unlocked";
  // Each refusal changes one condition of the set-up that passed. The lock, and later the mode,
  // are restored before the next check, so that a failure has a single cause.
  v.lockObj = scene.camera;
  v.mode = PerspectModeAt(0);
  EXPECT_FALSE(v.PinItems(5, lines)) << "another mode";
  v.mode = ModeOfClass("PinataPMode");
  scene.Fill([&] { doc.SetLongId(12345, A_MESH, m, MESH_PINSHOT); });
  EXPECT_FALSE(v.PinItems(5, lines)) << "another shot";
}

// ---------------------------------------------------------------- lasso, flag

TEST(PerspLasso, DashesAlternateAndCarryOver) {
  // A square of side 1 at dash 0.3: 4 / 0.3 boundaries, the phase carried over corners.
  const std::vector<Point> sq = {Point(0, 0), Point(1, 0), Point(1, 1), Point(0, 1)};
  // The second argument is a depth: points come out multiplied by it, with z = -2. The outline is
  // closed, so its length of 4 includes the side back to the first point.
  const std::vector<PerspLassoVertex> s = PerspLassoStrip(sq, 2, 0.3);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.front().white, 1);
  int boundaries = 0;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i].x == s[i - 1].x && s[i].y == s[i - 1].y && s[i].white != s[i - 1].white) ++boundaries;
  EXPECT_EQ(boundaries, 13);  // floor(4 / 0.3)
  EXPECT_FLOAT_EQ(s.back().x, 0);
  EXPECT_FLOAT_EQ(s.back().z, -2);
  // The first boundary on the second side at 0.2 (0.9 - 1 + 0.3).
  bool found = false;
  // Boundaries fall at 0.3, 0.6 and 0.9 on the first side. The next, at 1.2, is 0.2 up the second
  // side: the point (1, 0.2), which depth 2 turns into (2, 0.4).
  for (size_t i = 1; i < s.size(); ++i)
    if (std::fabs(s[i].x - 2.0f) < 1e-6 && std::fabs(s[i].y - 0.4f) < 1e-5) found = true;
  EXPECT_TRUE(found);
  EXPECT_TRUE(PerspLassoStrip({Point(0, 0)}, 1, 0.3).empty()) << "one point draws nothing";
  EXPECT_FALSE(PerspLassoStrip({Point(0, 0), Point(1, 0)}, 1, 0.3).empty());
}

TEST(PerspPlaceFlag, PoleAndFlagAndDegenerateAxes) {
  Transform view;  // at the origin looking down -Z
  PerspPlaceFlag f;
  ASSERT_TRUE(PerspPlaceFlagGeometry(Vector(0, 0, -10), Vector(0, 1, 0), view, kPi / 2, 640, f));
  // The pole is 64 pixels tall in a view 640 wide: at distance 10 with a 90 degree field this is
  // sin(45) x 20 x 0.1, about 1.414. The flag adds 0.35 of that above F, and its tip H is level
  // with the middle of F and G, since 1.175 is halfway between 1 and 1.35.
  const double m = std::sin(kPi / 4) * 2 * 10 * 64 / 640;
  EXPECT_NEAR((f.F - Vector(0, m, -10)).Length(), 0, 1e-12);
  EXPECT_NEAR((f.G - Vector(0, 1.35 * m, -10)).Length(), 0, 1e-12);
  // (F - O) x N = (0, m, -10) x (0, 1, 0) = (10, 0, 0): the flag points along +X.
  EXPECT_NEAR((f.H - Vector(1.25 * 0.35 * m, 1.175 * m, -10)).Length(), 0, 1e-12);
  // The normal along the view ray: no flag direction.
  EXPECT_FALSE(PerspPlaceFlagGeometry(Vector(0, 0, -10), Vector(0, 0, 1), view, kPi / 2, 640, f));
  // At the camera: no pole.
  EXPECT_FALSE(PerspPlaceFlagGeometry(Vector(0, 0, 0), Vector(0, 1, 0), view, kPi / 2, 640, f));
}

}  // namespace

namespace {

// ---------------------------------------------------------------- sound behaviour

TEST_F(PerspItemsTest, GlyphAroundTheViewerLightKindsRaysAndShortPinLists) {
  Free();
  const int32_t mover = scene.AddMoving();
  Solve(mover, 0, Vector(0, 0, -0.1), Vector(0, 0, 0));
  PerspGlyph g;
  EXPECT_FALSE(v.ObjectGlyph(0, mover, g)) << "the viewer inside the glyph (size 0.2)";
  Solve(mover, 0, Vector(0, 0, -5), Vector(0, 0, 0));
  EXPECT_TRUE(v.ObjectGlyph(0, mover, g));
  EXPECT_EQ(g.kind, 7);
  // Nine floats for each of the object glyph's 16 triangles.
  EXPECT_EQ(v.markVerts.size(), 16u * 9);
  // An unknown light kind is a point light: it does not move with the viewer.
  int32_t light = -1;
  const int32_t s = scene.AddTracker(), t = scene.AddTracker();
  scene.Fill([&] {
    light = NewRow(doc, A_LITE);
    doc.SetVector(Vector(1, 2, -9), A_LITE, light, LITE_POS);
    doc.SetInt(7, A_LITE, light, LITE_KIND);
    const int32_t none = -1;
    doc.MakeList(DT_INT, &none, 4, A_LITE, light, LITE_RAYSRC);
    doc.MakeList(DT_INT, &none, 4, A_LITE, light, LITE_RAYDST);
    // Source and target are paired by position, so one ray needs both trackers in the same slot.
    // Just the source is solved at first; the target follows further down.
    doc.SetInt(s, A_LITE, light, LITE_RAYSRC, 0);
    doc.SetInt(t, A_LITE, light, LITE_RAYDST, 0);
    scene.axs().SetTrkSolved(s, Vector(0, 1, -8), 1);
  });
  // Moving the viewer makes the next check meaningful: a light that followed it would be at (4, 5,
  // -6) instead of (1, 2, -9).
  v.viewXform.SetRow(3, Vector(3, 3, 3));
  PerspLightItems l;
  ASSERT_TRUE(v.LightItems(light, 0, l));
  EXPECT_EQ(l.center, Vector(1, 2, -9));
  EXPECT_EQ(l.disc.size(), 38u * 3);
  EXPECT_TRUE(l.rays.empty()) << "the target is not solved: nothing, not even the line to the source";
  scene.Fill([&] { scene.axs().SetTrkSolved(t, Vector(0, 3, -8), 1); });
  ASSERT_TRUE(v.LightItems(light, 0, l));
  // Four points, so two segments. They appear together once both trackers are solved.
  EXPECT_EQ(l.rays.size(), 4u * 3);
  // Pin lists of different lengths: the shorter one counts.
  int32_t m = -1;
  scene.Fill([&] {
    m = zv::NewMesh(doc);
    zv::SetMeshVtx(doc, m, 0, Vector(0, 0, 0));
    zv::UpdateVtxs(doc, m);
    for (int32_t i = 0; i < 3; ++i) {
      const Vector pos(0.5 * i, 0.2, 3);
      // Three positions against the single UV written below. A pin needs both, so reading up to
      // the longer list would run past the end of the UVs.
      doc.SetValue(DT_VEC, &pos, sizeof pos, A_MESH, m, MESH_PINPOS, i);
    }
    const Point uv(0.1, -0.2);
    doc.SetValue(DT_POINT, &uv, sizeof uv, A_MESH, m, MESH_PINUV, 0);
    doc.SetInt(0, A_MESH, m, MESH_PINFRAME);
    doc.SetLongId(doc.GetLongId(A_SHOT, scene.shot, SHOT_RUID), A_MESH, m, MESH_PINSHOT);
    zv::SelectMesh(doc, m, true);
    doc.SetDouble(1.5, A_SHOT, scene.shot, SHOT_ASPECT);
  });
  Solve(scene.camera, 0, Vector(0, -20, 3), Vector(kPi / 2, 0, 0));
  v.lockObj = scene.camera;
  v.viewXform = Transform();
  v.viewXform.SetRow(0, Vector(1, 0, 0));
  v.viewXform.SetRow(1, Vector(0, 0, 1));
  // Row 2 is -Y, so the view, which looks down its own -Z, faces +Y: from y = -20 towards the pins
  // at y = 0.2.
  v.viewXform.SetRow(2, Vector(0, -1, 0));
  v.viewXform.SetRow(3, Vector(0, -20, 3));
  v.mode = ModeOfClass("PinataPMode");
  std::vector<float> lines;
  ASSERT_TRUE(v.PinItems(0, lines));
  EXPECT_EQ(v.markVerts.size(), 12u * 3) << "one pin: the UV list holds one";
}

}  // namespace
