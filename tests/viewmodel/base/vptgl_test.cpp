// The orthographic viewport's frame geometry: the grid spacing and the
// columns and rows of its lines against numpy (vptgl_ref.py), the spacing
// label, the axis triad's arms and moves in the six views and both axis
// conventions, arrowheads, the camera icon from the solid glyph, and the
// note hit test (topmost first, hidden and out-of-range notes never hit).
#include "viewmodel/base/vptgl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "scene/notes.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/trkscene.h"
#include "viewmodel/camera/camtrk.h"
#include "viewmodel/base/perglyph.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/persp/vptgeom.h"
#include "viewmodel/base/uistate.h"

namespace {

struct GridCase {
  double zoom, cx, cy, g;
  std::vector<int32_t> minorX, minorY, majorX, majorY;
  int32_t axisX, axisY;
};

// From vptgl_ref.py: a 400 x 300 client.
const GridCase kGridCases[] = {
    {1.0, 0.0, 0.0, 10.0, // minor, major spacing 10, 100
     {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 240, 250, 260, 270, 280, 290, 300, 310, 320, 330, 340, 350, 360, 370, 380, 390, 400},
     {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 240, 250, 260, 270, 280, 290, 300},
     {0, 100, 200, 300, 400},
     {50, 150, 250},
     200, 150},
    {1.0, 37.0, -12.0, 10.0, // minor, major spacing 10, 100
     {3, 13, 23, 33, 43, 53, 63, 73, 83, 93, 103, 113, 123, 133, 143, 153, 163, 173, 183, 193, 203, 213, 223, 233, 243, 253, 263, 273, 283, 293, 303, 313, 323, 333, 343, 353, 363, 373, 383, 393},
     {8, 18, 28, 38, 48, 58, 68, 78, 88, 98, 108, 118, 128, 138, 148, 158, 168, 178, 188, 198, 208, 218, 228, 238, 248, 258, 268, 278, 288, 298},
     {63, 163, 263, 363},
     {38, 138, 238},
     163, 138},
    {0.5, 0.0, 0.0, 100.0, // minor, major spacing 100, 1000
     {0, 50, 100, 150, 200, 250, 300, 350, 400},
     {0, 50, 100, 150, 200, 250, 300},
     {200},
     {150},
     200, 150},
    {0.5, 1234.0, 250.0, 100.0, // minor, major spacing 100, 1000
     {33, 83, 133, 183, 233, 283, 333, 383},
     {25, 75, 125, 175, 225, 275},
     {83},
     {275},
     -417, 275},
    {3.0, 5.0, 5.0, 10.0, // minor, major spacing 10, 100
     {5, 35, 65, 95, 125, 155, 185, 215, 245, 275, 305, 335, 365, 395},
     {15, 45, 75, 105, 135, 165, 195, 225, 255, 285},
     {185},
     {165},
     185, 165},
    {32.625, 0.0, 1.5, 1.0, // minor, major spacing 1, 10
     {4, 37, 70, 102, 135, 167, 200, 233, 265, 298, 330, 363, 396},
     {3, 36, 68, 101, 134, 166, 199, 232, 264, 297},
     {200},
     {199},
     200, 199},
};

std::vector<int32_t> Sorted(std::vector<int32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(VptGrid, LinesAtTheNumpyPositions) {
  for (const GridCase& c : kGridCases) {
    ViewportMapState s;
    s.centerX = c.cx, s.centerY = c.cy, s.scale = c.zoom, s.width = 400, s.height = 300;
    const float g = VptGridSpacing(c.zoom);
    EXPECT_EQ(double(g), c.g) << c.zoom;
    VptGridLines l;
    VptGridLayout(s, g, l);
    EXPECT_EQ(Sorted(l.minorX), c.minorX) << c.zoom << " " << c.cx;
    EXPECT_EQ(Sorted(l.minorY), c.minorY) << c.zoom << " " << c.cy;
    EXPECT_EQ(Sorted(l.majorX), c.majorX) << c.zoom << " " << c.cx;
    EXPECT_EQ(Sorted(l.majorY), c.majorY) << c.zoom << " " << c.cy;
    EXPECT_EQ(l.axisX, c.axisX);
    EXPECT_EQ(l.axisY, c.axisY);
    // Drawn from the line nearest the centre: its column first.
    ASSERT_FALSE(l.minorX.empty());
    const int32_t first = 200 + int32_t(std::lround((std::lround(c.cx / g) * double(g) - c.cx) * c.zoom));
    EXPECT_EQ(l.minorX.front(), first);
  }
}

TEST(VptGrid, SpacingAndItsLabel) {
  // zoom, label: float steps of 0.1 below 1 (numpy float32 gives
  // 0.0010000000475 and 1.0000001538e-07), %g inside 1e-6..1e6, else %.0e.
  const struct {
    double zoom;
    const char* label;
  } cases[] = {
      {1.0, "10"}, {0.5, "100"}, {0.05, "1000"}, {1e4, "0.001"}, {1e8, "1e-07"}, {10.0, "1"}, {1e-6, "1e+07"},
      {1000.0, "0.01"},
  };
  for (const auto& c : cases) EXPECT_EQ(VptSpacingText(VptGridSpacing(c.zoom)), c.label) << c.zoom;
  EXPECT_EQ(double(VptGridSpacing(1e4)), 0.0010000000474974513);
  EXPECT_EQ(double(VptGridSpacing(1e8)), 1.0000001537946446e-07);
  // Minor lines are never closer than 10 pixels.
  for (double z : {0.013, 0.7, 1.0, 2.5, 9.99, 10.0, 123.0})
    EXPECT_GE(VptGridSpacing(z) * z, 10.0 * (1 - 1e-6)) << z;
}

Transform Rows3(Vector x, Vector y, Vector z) {
  Transform t;
  t.SetRow(0, x), t.SetRow(1, y), t.SetRow(2, z);
  return t;
}

TEST(VptTriad, ArmsAndMovesInEveryView) {
  // The view kinds' rows (images of the world axes), as the viewport sets them.
  const Transform top = Rows3({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const Transform bottom = Rows3({1, 0, 0}, {0, -1, 0}, {0, 0, -1});
  const Transform left = Rows3({0, 0, -1}, {-1, 0, 0}, {0, 1, 0});
  const Transform right = Rows3({0, 0, 1}, {1, 0, 0}, {0, 1, 0});
  const Transform front = Rows3({1, 0, 0}, {0, 0, -1}, {0, 1, 0});
  const Transform back = Rows3({-1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  const int32_t H = 300;
  struct Case {
    const char* name;
    int32_t axes;
    Transform view;
    int32_t s;
    int32_t ox, oy;
    int32_t dx[3], dy[3];
    bool toward[3];
  } cases[] = {
      // Top: X right, Y up, Z end-on toward the viewer ("Zt"); no move.
      {"top", 0, top, 0, 14, H - 14, {28, 0, 0}, {0, -28, 0}, {true, true, true}},
      // Bottom: Y points down, so the origin moves up by 28; Z away ("Za").
      {"bottom", 0, bottom, 0, 14, H - 42, {28, 0, 0}, {0, 28, 0}, {true, true, false}},
      // Left: Y points left, so the origin moves right; X end-on away.
      {"left", 0, left, 0, 42, H - 14, {0, -28, 0}, {0, 0, -28}, {false, true, true}},
      {"right", 0, right, 0, 14, H - 14, {0, 28, 0}, {0, 0, -28}, {true, true, true}},
      {"front", 0, front, 0, 14, H - 14, {28, 0, 0}, {0, 0, -28}, {true, false, true}},
      {"back", 0, back, 0, 42, H - 14, {-28, 0, 0}, {0, 0, -28}, {true, true, true}},
      // High DPI: arms of 56 from (28, H - 28), moves of 56.
      {"bottom 2x", 0, bottom, 1, 28, H - 84, {56, 0, 0}, {0, 56, 0}, {true, true, false}},
      // Y-up scene in the Front view: Y up, Z end-on toward the viewer.
      {"front y-up", 1, front, 0, 14, H - 14, {28, 0, 0}, {0, -28, 0}, {true, true, true}},
      // The other Y-up convention: Z away.
      {"front y-up 2", 2, front, 0, 14, H - 14, {28, 0, 0}, {0, -28, 0}, {true, true, false}},
  };
  for (const Case& c : cases) {
    Transform rows;
    ASSERT_TRUE(VptSceneAxesRows(c.axes, rows));
    const VptTriad t = VptTriadLayout(rows * c.view, H, c.s);
    EXPECT_EQ(t.ox, c.ox) << c.name;
    EXPECT_EQ(t.oy, c.oy) << c.name;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(t.dx[i], c.dx[i]) << c.name << " axis " << i;
      EXPECT_EQ(t.dy[i], c.dy[i]) << c.name << " axis " << i;
      EXPECT_EQ(t.toward[i], c.toward[i]) << c.name << " axis " << i;
    }
  }
  // Another axis convention reads as the identity (a damaged scene).
  Transform rows;
  EXPECT_FALSE(VptSceneAxesRows(7, rows));
  EXPECT_EQ(rows.Row(1).y, 1.0);
}

TEST(VptTriad, ArrowWingsAt45DegreesBack) {
  // Tip right of the origin: wings 5 back and 5 to either side; up: 5 down.
  double w[2][2];
  VptArrowWings(14, 286, 42, 286, 0, w);
  const std::set<std::pair<long, long>> right{{std::lround(w[0][0]), std::lround(w[0][1])},
                                              {std::lround(w[1][0]), std::lround(w[1][1])}};
  EXPECT_EQ(right, (std::set<std::pair<long, long>>{{37, 281}, {37, 291}}));
  VptArrowWings(14, 286, 14, 258, 1, w);
  for (auto& p : w) {
    EXPECT_NEAR(p[1], 268.0, 1e-12);
    EXPECT_NEAR(std::fabs(p[0] - 14), 10.0, 1e-12);
  }
}

TEST(VptIcons, CameraIconIsTheSolidGlyph) {
  const VptShape& k = CameraIconGeometry();
  ASSERT_EQ(k.nverts, glyph::kCameraVertexCount);
  ASSERT_EQ(k.ntris, glyph::kCameraTriangleCount);
  for (int i = 0; i < k.nverts; ++i) {
    EXPECT_EQ(k.verts[i].x, double(glyph::kCameraVertices[i][0]));
    EXPECT_EQ(k.verts[i].z, double(glyph::kCameraVertices[i][2]));
  }
  // The drawn edges are the creases: no fan spoke to a face centre (8, 13,
  // 15, 36) and no face diagonal of the box.
  for (int t = 0; t < k.ntris; ++t) {
    const int32_t* q = k.tris[t];
    const int32_t pairs[3][2] = {{q[1], q[2]}, {q[2], q[3]}, {q[3], q[1]}};
    for (int e = 0; e < 3; ++e) {
      if (!(q[0] & (1 << e))) continue;
      for (int c : {8, 13, 15, 36}) EXPECT_TRUE(pairs[e][0] != c && pairs[e][1] != c) << t;
      if (pairs[e][0] < 8 && pairs[e][1] < 8) {
        const Vector d = k.verts[pairs[e][0]] - k.verts[pairs[e][1]];
        const int axes = (d.x != 0) + (d.y != 0) + (d.z != 0);
        EXPECT_EQ(axes, 1) << t;
      }
    }
  }
}

TEST(VptNotes, HitTestTopmostFirst) {
  TrkScene sc(20);
  int32_t a = -1, b = -1, c = -1, hidden = -1;
  sc.Fill([&] {
    a = NewNote(sc.doc);
    b = NewNote(sc.doc);
    c = NewNote(sc.doc);
    hidden = NewNote(sc.doc);
    for (int32_t r : {a, b, c, hidden}) {
      SetNoteShot(sc.doc, r, sc.shot);
      SetNoteBegin(sc.doc, r, 0);
      SetNoteEnd(sc.doc, r, 19);
    }
    SetNoteEnd(sc.doc, c, 4);  // c only up to frame 4
    sc.doc.SetInt(0, A_NOTE, hidden, NOTE_SHOWN);
  });
  // Boxes from the shared layout: a and b overlap (b later, so on top), c
  // inside b, the hidden note covering everything. Text 50 x 10 in a 640 x
  // 480 client: each box 62 x 22 opening right and down from its anchor.
  const int32_t anchors[4][2] = {{100, 100}, {130, 110}, {140, 115}, {0, 0}};
  auto boxOf = [&](int32_t row, CamNoteBox& box) {
    box = CamNoteLayout(anchors[row][0], anchors[row][1], row == hidden ? 600 : 50, row == hidden ? 400 : 10, 0, 640,
                        480);
    return true;
  };
  const struct {
    int32_t x, y, frame, want;
  } cases[] = {
      {110, 105, 10, a},   // a only
      {135, 115, 10, b},   // a and b: the later one
      {145, 120, 10, b},   // inside c, but c ended at frame 4
      {145, 120, 3, c},    // c, the last row, on top
      {161, 105, 10, a},   // a's last column is 161
      {162, 105, 10, -1},  // a's right edge is exclusive (b starts at row 110)
      {161, 121, 10, b},   // a's last row, inside b: b
      {191, 131, 10, b},   // b's last pixel
      {192, 131, 10, -1},  // past b, and the hidden note is never hit
      {5, 5, 10, -1},
  };
  for (const auto& k : cases) EXPECT_EQ(CamNoteHitTest(sc.doc, sc.shot, k.frame, k.x, k.y, boxOf), k.want) << k.x << "," << k.y;
  // Another shot: none of them (they belong to this shot).
  EXPECT_EQ(CamNoteHitTest(sc.doc, sc.shot + 1, 10, 110, 105, boxOf), -1);
}

TEST(VptNotes, QuadrantsOpenTowardsTheCentre) {
  // 640 x 480 client, text 50 x 10, s = 0: 62 x 22 boxes.
  const struct {
    int32_t ax, ay;
    PickRect box;
  } cases[] = {
      {100, 100, {100, 100, 162, 122}},  // upper left: right and down
      {500, 100, {438, 100, 500, 122}},  // upper right: left and down
      {100, 400, {100, 378, 162, 400}},  // lower left: right and up
      {500, 400, {438, 378, 500, 400}},  // lower right: left and up
  };
  for (const auto& c : cases) {
    const CamNoteBox b = CamNoteLayout(c.ax, c.ay, 50, 10, 0, 640, 480);
    EXPECT_EQ(b.box.left, c.box.left);
    EXPECT_EQ(b.box.top, c.box.top);
    EXPECT_EQ(b.box.right, c.box.right);
    EXPECT_EQ(b.box.bottom, c.box.bottom);
  }
}

TEST(VptPaths, ModesByCurrentObjectAndHierarchy) {
  // Three moving objects on paths: B a hierarchy child of A, C on its own.
  TrkScene sc(20);
  SceneDoc& doc = sc.doc;
  const int32_t A = sc.AddMoving(), B = sc.AddMoving(), C = sc.AddMoving();
  for (int32_t o : {A, B, C})
    for (int f = 0; f < 20; ++f) sc.SetPose(o, f, Vector(o + 0.1 * f, -0.2 * f, 0), Vector());
  sc.Fill([&] { doc.SetLongId(doc.GetLongId(A_OBJECT, A, OBJ_RUID), A_OBJECT, B, OBJ_PARENTRUID); });
  EXPECT_TRUE(VptIsAncestor(doc, A, B));
  EXPECT_FALSE(VptIsAncestor(doc, B, A));
  EXPECT_FALSE(VptIsAncestor(doc, A, A));
  EXPECT_FALSE(VptIsAncestor(doc, A, C));
  VptContext v;
  v.doc = &doc;
  v.state.view = Transform();
  v.state.scale = 10, v.state.width = 400, v.state.height = 300;
  const struct {
    int32_t mode, current;  // current: an object row, or -1 for the camera
    bool a, b, c;
  } cases[] = {
      {0, A, false, false, false},  // no paths
      {1, A, true, true, true},     // every path
      {2, A, true, false, false},   // the selected object's
      {2, C, false, false, true},
      {3, A, true, true, false},    // and its hierarchy descendants'
      {3, B, false, true, false},   // an ancestor is no descendant
      {3, -1, false, false, false}, // the camera current: none of the three
  };
  for (const auto& k : cases) {
    UiState(doc).show_path = k.mode;
    sc.Fill([&] {
      const ObjThing t(doc, k.current < 0 ? sc.camera : k.current, k.current < 0 ? 0 : 1);
      SetCurrentThing(doc, &t);
    });
    const bool want[3] = {k.a, k.b, k.c};
    const int32_t objs[3] = {A, B, C};
    for (int i = 0; i < 3; ++i) {
      std::vector<VptRun> runs;
      VptObjectPathRuns(v, objs[i], runs);
      EXPECT_EQ(!runs.empty() && !runs[0].segs.empty(), want[i]) << "mode " << k.mode << " current " << k.current
                                                                  << " object " << "ABC"[i];
    }
  }
}

}  // namespace
