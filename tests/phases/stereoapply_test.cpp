// Stereo camera placement on the generated pair of the phase test scene: for
// random geometries, each dominance and each side, placing the cameras and
// measuring them again gives the target back; the camera that stays keeps its
// pose bit for bit; with no write bit nothing changes and no step is recorded;
// a frame without a solved pose is read from the seed path.
#include "tracking/stereogeom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bundle/stereogeom.h"
#include "phases/testkit.h"
#include "scene/objpath.h"
#include "scene/shotstereo.h"
#include "scenedb/pathkey.h"
#include "scenedb/typedrows.h"

using phtest::PhaseScene;

namespace {

constexpr int32_t kLeftShot = 1;

double At(const StereoGeometry& g, int32_t k) {
  const double v[6] = {g.iod, g.direction, g.elevation, g.vergence, g.tilt, g.roll};
  return v[k];
}

bool SamePose(SceneDoc& doc, int32_t o, int32_t f, const KeyedTransform& before) {
  KeyedTransform now;
  GetObjTransform(doc, o, f, now, HEX_SOLVE);
  return std::memcmp(&now.xf, &before.xf, sizeof now.xf) == 0;
}

TEST(ApplyStereoGeometry, PlacedCamerasMeasureTheTarget) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  int32_t cases = 0;
  for (int32_t dominance = 0; dominance < 4; ++dominance)
    for (int32_t side : {-1, 0, 1})
      for (int32_t rep = 0; rep < 3; ++rep) {
        SCOPED_TRACE(testing::Message() << "dominance " << dominance << " side " << side << " rep " << rep);
        PhaseScene s;
        const int32_t f = 3;
        const double target[6] = {0.065 + 0.03 * u(rng), 0.1 * u(rng), 0.1 * u(rng),
                                  0.05 * u(rng),         0.05 * u(rng), 0.05 * u(rng)};
        s.scene.Fill([&] {
          s.doc.SetInt(dominance, A_SHOT, kLeftShot, SHOT_STDOMIN);
          for (int32_t k = 0; k < 6; ++k) KeyStereoValue(s.doc, k, kLeftShot, f, target[k]);
        });
        KeyedTransform l0, r0;
        GetObjTransform(s.doc, s.left, f, l0, HEX_SOLVE);
        GetObjTransform(s.doc, s.right, f, r0, HEX_SOLVE);
        s.doc.BeginUndo();
        EXPECT_EQ(ApplyStereoGeometry(s.doc, kLeftShot, f, f, side, 2, -1), 1);
        s.doc.AcceptUndo("StereoSet");
        StereoGeometry got;
        ASSERT_EQ(StereoGeometryAt(s.doc, s.left, f, got), 1);
        for (int32_t k = 0; k < 6; ++k) EXPECT_NEAR(At(got, k), target[k], 1e-10) << "channel " << k;
        if (side < 0) EXPECT_TRUE(SamePose(s.doc, s.right, f, r0)) << "the right camera stays";
        if (side > 0) EXPECT_TRUE(SamePose(s.doc, s.left, f, l0)) << "the left camera stays";
        KeyedTransform k;
        GetObjTransform(s.doc, side < 0 ? s.left : s.right, f, k, HEX_SOLVE);
        EXPECT_EQ(k.valid, SAMPLE_KEY);
        EXPECT_EQ(k.keytypes, 63);
        ++cases;
      }
  EXPECT_EQ(cases, 36);
}

TEST(ApplyStereoGeometry, NoWriteBitsNoPairNoPose) {
  PhaseScene s;
  const std::string bytes = s.Bytes();
  Str name;
  const bool had = s.doc.GetUndoText(name, 0);
  s.doc.BeginUndo();
  EXPECT_EQ(ApplyStereoGeometry(s.doc, kLeftShot, 0, 5, 1, 0, -1), 0);
  s.doc.AcceptUndo("StereoSet");
  EXPECT_EQ(s.Bytes(), bytes);
  Str now;
  EXPECT_EQ(s.doc.GetUndoText(now, 0), had) << "no step";
  // Shot 0 is no eye of a pair.
  EXPECT_EQ(ApplyStereoGeometry(s.doc, 0, 0, 5, 1, 2, -1), 0);
  // Frame 9 has no solved pose: it is read from the seed path and placed.
  s.doc.BeginUndo();
  EXPECT_EQ(ApplyStereoGeometry(s.doc, kLeftShot, 9, 9, 1, 2, -1), 1);
  s.doc.AcceptUndo("StereoSet");
}

// select 0: an As-Is channel keeps the actual value; Get leaves its lock-to value.
TEST(ApplyStereoGeometry, AsIsChannelsKeepTheirActualValue) {
  PhaseScene s;
  const int32_t f = 4;
  const double target[6] = {0.08, 0.05, -0.03, 0.2, 0.01, -0.02};
  s.scene.Fill([&] {
    for (int32_t k = 0; k < 6; ++k) {
      s.doc.SetInt(k == 3 ? 0 : 1, A_SHOT, kLeftShot, SHOT_STMODE0 + k);
      KeyStereoValue(s.doc, k, kLeftShot, f, target[k]);
    }
  });
  StereoGeometry actual, got;
  ASSERT_EQ(StereoGeometryAt(s.doc, s.left, f, actual), 1);
  s.doc.BeginUndo();
  EXPECT_EQ(ApplyStereoGeometry(s.doc, kLeftShot, f, f, 1, 2, 0), 1);
  s.doc.AcceptUndo("StereoSetR 1f");
  ASSERT_EQ(StereoGeometryAt(s.doc, s.left, f, got), 1);
  for (int32_t k = 0; k < 6; ++k)
    EXPECT_NEAR(At(got, k), k == 3 ? At(actual, k) : target[k], 1e-10) << "channel " << k;
  // Get: the As-Is channel's lock-to value is left as it was.
  s.doc.activeShot = kLeftShot;
  s.doc.activeObject = s.left;
  const double vergence = StereoValueAt(s.doc, 3, kLeftShot, 6);
  s.doc.BeginUndo();
  EXPECT_EQ(StereoGetValues(s.doc, 6, 6), 1);
  s.doc.AcceptUndo("StereoGet 1f");
  EXPECT_EQ(StereoValueAt(s.doc, 3, kLeftShot, 6), vergence);
  StereoGeometry at6;
  ASSERT_EQ(StereoGeometryAt(s.doc, s.left, 6, at6), 1);
  EXPECT_EQ(StereoValueAt(s.doc, 0, kLeftShot, 6), at6.iod);
}

// A generated rig (the scene's pair, every channel Known): Get over every
// frame, then Set moving either camera, gives back that camera's own path.
TEST(StereoGetValues, GetThenSetReproducesEitherCamera) {
  for (int32_t side : {1, -1}) {
    SCOPED_TRACE(side);
    PhaseScene s;
    s.scene.Fill([&] {
      for (int32_t k = 0; k < 6; ++k) s.doc.SetInt(1, A_SHOT, kLeftShot, SHOT_STMODE0 + k);
    });
    s.doc.activeShot = kLeftShot;
    s.doc.activeObject = s.left;
    const int32_t last = phtest::kFrames - 1;
    std::vector<KeyedTransform> before(size_t(last + 1));
    const int32_t moved = side > 0 ? s.right : s.left;
    for (int32_t f = 0; f <= last; ++f) GetObjTransform(s.doc, moved, f, before[size_t(f)], HEX_SOLVE);
    s.doc.BeginUndo();
    EXPECT_EQ(StereoGetValues(s.doc, 0, last), last + 1);
    EXPECT_EQ(ApplyStereoGeometry(s.doc, kLeftShot, 0, last, side, 2, 0), last + 1);
    s.doc.AcceptUndo("StereoSet All");
    int32_t compared = 0;
    for (int32_t f = 0; f <= last; ++f) {
      if (f == 9) continue;  // no solved pose: Get stored zeros there
      KeyedTransform now;
      GetObjTransform(s.doc, moved, f, now, HEX_SOLVE);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(now.xf.m[i][j], before[size_t(f)].xf.m[i][j], 1e-10) << f;
      ++compared;
    }
    EXPECT_EQ(compared, last);
  }
}

// A generated 200-frame rig: the right camera placed from the left by known
// geometry whose distance, vergence, tilt and roll vary. Get All reads that
// geometry back, and Set All of either camera from it reproduces that
// camera's own path.
TEST(StereoGetValues, GeneratedRigOverTwoHundredFrames) {
  constexpr int32_t kRig = 200;
  auto geometry = [](int32_t f) {
    StereoGeometry g;
    g.iod = 0.065 + 0.01 * std::sin(0.05 * f);
    g.direction = 0.02 * std::cos(0.03 * f);
    g.elevation = -0.01;
    g.vergence = 0.03 * std::sin(0.02 * f);
    g.tilt = 0.01 * std::cos(0.04 * f);
    g.roll = 0.005 * std::sin(0.07 * f);
    return g;
  };
  for (int32_t dominance : {0, 1})
    for (int32_t side : {1, -1}) {
      SCOPED_TRACE(testing::Message() << "dominance " << dominance << " side " << side);
      TrkScene scene(kRig);
      SceneDoc& doc = scene.doc;
      int32_t right = -1;
      const int32_t left = scene.camera, L = scene.shot;
      scene.Fill([&] {
        const int32_t R = doc.GetCount(A_SHOT);
        doc.CopyNodesFrom(1, doc, A_SHOT, R, -1, A_SHOT, L, -1);
        doc.SetInt(1, A_SHOT, L, SHOT_STEREO);
        doc.SetInt(2, A_SHOT, R, SHOT_STEREO);
        right = NewCamera(doc);
        doc.SetInt(R, A_OBJECT, right, OBJ_SHOT);
        ResetStereoGeometry(doc, L);
        doc.SetInt(dominance, A_SHOT, L, SHOT_STDOMIN);
        for (int32_t k = 0; k < 6; ++k) doc.SetInt(1, A_SHOT, L, SHOT_STMODE0 + k);
        for (int32_t f = 0; f < kRig; ++f) {
          Transform l;
          l.RotFromAnglesZXY(Vector(0.01 * f, 0.2 * std::sin(0.01 * f), 0.1));
          l.SetRow(3, Vector(0.03 * f, -10.0 + 0.01 * f, 1.5));
          Transform rel;
          StereoRelXform(dominance, geometry(f), rel);
          // rel places the secondary camera from the dominant one.
          const Transform r = dominance == 0 ? rel * l : Transform::Inverse(rel) * l;
          SetObjSolvedTransform(doc, left, f, l, SAMPLE_KEY, 63);
          SetObjSolvedTransform(doc, right, f, r, SAMPLE_KEY, 63);
        }
      });
      ASSERT_TRUE(IsMatchedStereoPair(doc, L));
      doc.activeShot = L;
      doc.activeObject = left;
      const int32_t moved = side > 0 ? right : left;
      std::vector<KeyedTransform> before(kRig);
      for (int32_t f = 0; f < kRig; ++f) GetObjTransform(doc, moved, f, before[size_t(f)], HEX_SOLVE);
      doc.BeginUndo();
      EXPECT_EQ(StereoGetValues(doc, 0, kRig - 1), kRig);
      for (int32_t f = 0; f < kRig; f += 7) {
        const StereoGeometry g = geometry(f);
        for (int32_t k = 0; k < 6; ++k) EXPECT_NEAR(StereoValueAt(doc, k, L, f), At(g, k), 1e-10) << f << " " << k;
      }
      EXPECT_EQ(ApplyStereoGeometry(doc, L, 0, kRig - 1, side, 2, 0), kRig);
      doc.AcceptUndo("StereoSet All");
      double worst = 0.0;
      for (int32_t f = 0; f < kRig; ++f) {
        KeyedTransform now;
        GetObjTransform(doc, moved, f, now, HEX_SOLVE);
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 3; ++j) worst = std::max(worst, std::fabs(now.xf.m[i][j] - before[size_t(f)].xf.m[i][j]));
      }
      EXPECT_LT(worst, 1e-10);
    }
}

}  // namespace
