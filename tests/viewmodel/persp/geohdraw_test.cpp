// The GeoH drawing's portable half: joint colours adding up over a tree, the
// isolated weight ramp, the do-not-track dimming, the packed colours with
// alpha, and the bone, joint and arrowhead glyphs against their geometry.
#include "viewmodel/persp/geohdraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geoh/geohops.h"
#include "mesh/meshaxs.h"
#include "mesh/testkit.h"
#include "prefs/prefs.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"

namespace {

// Fixes the scene that the tests of joint colours and weight ramps read: a four-vertex mesh hung
// on a root joint with two sibling children, each joint with its own colour, vertex mask and
// weights. Each test builds its own Tree, so deleting weights or adding do-not-track entries in
// one test can't reach another. The packing and glyph tests need no scene and check plain buffers
// against worked numbers.
struct Tree {
  meshtest::MeshScene s;
  int32_t mesh = -1, root = -1, a = -1, b = -1;
  // Vertex 0: root 1, a 0.4, b 0.6; vertex 1: a 0.5; vertex 2: a 0.625; vertex 3 unlisted.
  Tree() {
    mesh = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{7, {0, 1, 2}}, {7, {1, 3, 2}}});
    s.Fill([&] {
      root = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      a = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      b = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      zv::SetMeshParent(s.doc, mesh, root);
      // Colours are packed with red in the low byte, so 0x204080 is red 0x80, green 0x40, blue
      // 0x20.
      s.doc.SetInt(0x204080, A_OBJECT, root, OBJ_COLOR);
      s.doc.SetInt(0x0000FF, A_OBJECT, a, OBJ_COLOR);
      s.doc.SetInt(0xFF0000, A_OBJECT, b, OBJ_COLOR);
      // One mask byte per mesh vertex; vertex 3 is 0 in all three masks, which is why its colour
      // must stay black.
      const uint8_t mr[4] = {1, 0, 0, 0}, ma[4] = {1, 1, 1, 0}, mb[4] = {1, 0, 0, 0};
      const float wr[4] = {1, 0, 0, 0}, wa[4] = {0.4f, 0.5f, 0.625f, 0}, wb[4] = {0.6f, 0, 0, 0};
      InitGeoHWeights(s.doc, root, mesh, mr, wr);
      InitGeoHWeights(s.doc, a, mesh, ma, wa);
      InitGeoHWeights(s.doc, b, mesh, mb, wb);
    });
  }
};

TEST(GeoHDraw, JointColoursAddUpOverTheTree) {
  Tree t;
  // Four vertices of three channels: channel k of vertex v sits at 3 * v + k.
  std::vector<float> c(12, 0.0f);
  AccumGeoHColors(t.s.doc, t.mesh, t.root, -1, c);
  // Root's (0x80, 0x40, 0x20) in full, then 0.4 of red, then 0.6 of blue.
  EXPECT_NEAR(c[0], 0x80 / 255.0 + 0.4, 1e-6);
  EXPECT_NEAR(c[1], 0x40 / 255.0, 1e-6);
  EXPECT_NEAR(c[2], 0x20 / 255.0 + 0.6, 1e-6);
  EXPECT_NEAR(c[3], 0.5, 1e-6);
  EXPECT_NEAR(c[6], 0.625, 1e-6);
  EXPECT_EQ(c[9] + c[10] + c[11], 0.0f);
  // The selected joint shows preference colour 21.
  std::vector<float> sel(12, 0.0f);
  AccumGeoHColors(t.s.doc, t.mesh, t.root, t.a, sel);
  const int32_t p = PrefColor(21);
  // Green of vertex 1 is the telling channel: the root has no weight there and a's own colour is
  // pure red, so any green comes from the preference, halved by the weight 0.5.
  EXPECT_NEAR(sel[4], 0.5 * ((p >> 8) & 255) / 255.0, 1e-6);
  // Do-not-track vertices at 35 %: the list names vertex 1 only.
  t.s.Fill([&] { SetGeoHDontTrackAt(t.s.doc, t.root, 0, 1); });
  // Works in place on the sums from the first pass: vertex 1's red drops from 0.5 to 0.175, while
  // vertex 0 must not change.
  DimGeoHDontTrack(t.s.doc, t.root, c);
  EXPECT_NEAR(c[3], 0.35 * 0.5, 1e-6);
  EXPECT_NEAR(c[0], 0x80 / 255.0 + 0.4, 1e-6);
}

TEST(GeoHDraw, AWeightListOfAnotherLengthCountsAsNone) {
  Tree t;
  // Leaves two weights for three listed vertices.
  t.s.Fill([&] { t.s.doc.DeleteItems(1, A_OBJECT, t.a, OBJ_GEOHWEIGHTS, 0); });
  std::vector<float> c(12, 0.0f);
  // Starting at a instead of the root keeps the root's colour out of the sums.
  AccumGeoHColors(t.s.doc, t.mesh, t.a, -1, c);
  for (int v = 0; v < 3; ++v) EXPECT_FLOAT_EQ(c[3 * v], 1.0f) << v;  // full red, nothing halts
}

TEST(GeoHDraw, IsolatedRampFollowsTheTable) {
  Tree t;
  std::vector<float> c(12, 0.0f);
  GeoHWeightRamp(t.s.doc, t.mesh, t.a, true, c);
  // Between 0.25 and 0.5 the expected blue falls as 3.2 * (0.5 - w): weight 0.4 gives 0.32. The
  // unlisted vertex gets dark blue, not black.
  const float want[4][3] = {{0, 0.7f, 0.32f}, {0, 0.7f, 0}, {0.4f, 0.7f, 0}, {0, 0, 0.5f}};
  for (int v = 0; v < 4; ++v)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[3 * v + k], want[v][k], 1e-6) << v << " " << k;
  struct Case {
    double w;
    float rgb[3];
  } cases[] = {{1.0, {1, 0, 0}}, {0.875, {0.8f, 0.35f, 0}}, {0.1, {0, 0.28f, 0.8f}}, {0.3, {0, 0.7f, 0.64f}}};
  for (const Case& k : cases) {
    float out[3];
    GeoHRampColor(k.w, true, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], k.rgb[i], 1e-6) << k.w;
  }
  // Filled with ones to show that the ramp overwrites: the unlisted vertex must come back as 0.
  std::vector<float> grey(12, 1.0f);
  GeoHWeightRamp(t.s.doc, t.mesh, t.a, false, grey);
  EXPECT_NEAR(grey[6], 0.625, 1e-6);
  EXPECT_EQ(grey[9], 0.0f);
}

TEST(GeoHDraw, PackedColoursCarryAlphaBelowFullOpacity) {
  const std::vector<float> c = {1.0f, 0.5f, 0.0f, 0.2f, 0.2f, 0.2f};
  std::vector<uint8_t> out;
  // The result is the number of bytes per vertex, 4 with alpha and 3 without. A hidden vertex
  // loses its alpha too.
  EXPECT_EQ(PackGeoHColors(c, {1, 0}, 0.5, out), 4);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 128, 0, 128, 0, 0, 0, 0}));  // 127.5 to even; hidden black
  EXPECT_EQ(PackGeoHColors(c, {1, 1}, 1.0, out), 3);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 128, 0, 51, 51, 51}));
}

// Segment end points of a line list.
std::vector<Vector> Points(const std::vector<float>& l) {
  std::vector<Vector> p;
  // Testing i + 2 against the size, rather than subtracting from it, keeps an empty list from
  // wrapping the unsigned count.
  for (size_t i = 0; i + 2 < l.size(); i += 3) p.emplace_back(l[i], l[i + 1], l[i + 2]);
  return p;
}

TEST(GeoHDraw, BoneReachesTheChildAndStarKeepsItsSize) {
  Transform p;
  p.SetRow(3, Vector(1, 2, 3));
  std::vector<float> lines;
  GeoHBoneLines(p, Vector(1, 2, 5), lines);
  // Six floats make one segment, so this is 24 segments.
  ASSERT_EQ(lines.size(), 8u * 3u * 6u);
  double maxZ = 0, maxSide = 0;
  for (const Vector& v : Points(lines)) {
    maxZ = std::max(maxZ, v.z - 3);
    maxSide = std::max(maxSide, std::hypot(v.x - 1, v.y - 2));
    // Points on the axis are skipped; with the child at distance d = 2, the others must sit at 0.3
    // * 2 = 0.6.
    if (std::hypot(v.x - 1, v.y - 2) > 1e-6) EXPECT_NEAR(v.z - 3, 0.6, 1e-6);  // the waist at 0.3 d
  }
  EXPECT_NEAR(maxZ, 2.0, 1e-6);
  // Also proves that off-axis points exist, without which the waist check in the loop would pass
  // untested.
  EXPECT_NEAR(maxSide, 0.2, 1e-6);  // 0.1 d
  // Bone segments left in the list would upset the count and the reach below.
  lines.clear();
  GeoHJointLines(p, 4.0, lines);
  ASSERT_EQ(lines.size(), 16u * 3u * 6u);
  double reach = 0;
  for (const Vector& v : Points(lines)) reach = std::max(reach, (v - p.Origin()).Length());
  // Half of the size 4 passed in, measured from the pivot's origin.
  EXPECT_NEAR(reach, 2.0, 1e-6);
}

TEST(GeoHDraw, AxesAndArrowheads) {
  Vector ax[3];
  ASSERT_TRUE(GeoHPivotAxes(1, ax));
  EXPECT_EQ(ax[1], Vector(0, 0, 1));
  EXPECT_EQ(ax[2], Vector(0, -1, 0));
  ASSERT_TRUE(GeoHPivotAxes(2, ax));
  EXPECT_EQ(ax[2], Vector(0, 1, 0));
  EXPECT_FALSE(GeoHPivotAxes(3, ax));
  std::vector<float> l;
  DrawAxisArrowhead(Vector(1, 0, 0), -1, Vector(0, 0, 1), l);
  // Both segments end at (-1, 0, 0); their other ends lie 0.1 further along -X and 0.1 to either
  // side along the third argument.
  EXPECT_EQ(l, (std::vector<float>{-1.1f, 0, 0.1f, -1, 0, 0, -1.1f, 0, -0.1f, -1, 0, 0}));
  // The angle is 90 degrees, so the tangent of its half is 1 and only the distance 10 and the size
  // 2 scale the result.
  EXPECT_NEAR(GeoHPivotSize(Vector(0, 0, 10), Vector(), 2 * std::atan(1.0), 2.0), 0.25, 1e-12);
}

}  // namespace
