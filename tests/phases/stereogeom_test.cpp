// The stereo geometry of a scene's stereo pair: the scene form, the leaf
// phase's answer through the installed function, and the relative rotation
// and offset of the two solved poses computed here with Eigen.
#include "tracking/stereogeom.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>

#include "bundle/stereogeom.h"
#include "phases/phleaf.h"
#include "phases/testkit.h"
#include "scene/objpath.h"

using phtest::kFrames;
using phtest::PhaseScene;

namespace {

Eigen::Matrix3d Rows(const Transform& t) {
  Eigen::Matrix3d R;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R(i, j) = t.m[i][j];
  return R;
}

}  // namespace

TEST(StereoGeometryAt, SceneAndPhaseFormsAgree) {
  PhaseScene s;
  LeafPhase leaf(s.doc);
  int32_t checked = 0;
  for (int32_t f = 0; f < kFrames; ++f)
    for (int32_t o : {s.left, s.right}) {
      StereoGeometry g, p;
      const int32_t ok = StereoGeometryAt(s.doc, o, f, g);
      EXPECT_EQ(leaf.StereoGeometryAt(o, f, p), ok);
      const double gv[6] = {g.iod, g.direction, g.elevation, g.vergence, g.tilt, g.roll};
      const double pv[6] = {p.iod, p.direction, p.elevation, p.vergence, p.tilt, p.roll};
      for (int i = 0; i < 6; ++i) EXPECT_EQ(gv[i], pv[i]) << f;
      if (f == 9) {  // no solved pose
        EXPECT_EQ(ok, 0);
        for (double v : gv) EXPECT_EQ(v, 0.0);
        continue;
      }
      ASSERT_EQ(ok, 1) << f;
      // Right dominant in the scene: s = +1, no centring.
      Transform L, R;
      ASSERT_TRUE(GetObjSolvedTransform(s.doc, s.left, f, L));
      ASSERT_TRUE(GetObjSolvedTransform(s.doc, s.right, f, R));
      const Eigen::Matrix3d M = Rows(R) * Rows(L).transpose();
      const Eigen::Vector3d q =
          Rows(R) * Eigen::Vector3d(L.m[3][0] - R.m[3][0], L.m[3][1] - R.m[3][1], L.m[3][2] - R.m[3][2]);
      EXPECT_NEAR(g.vergence, std::atan2(-M(0, 2), M(2, 2)), 1e-14);
      EXPECT_NEAR(g.tilt, std::atan2(-M(1, 2), std::hypot(M(0, 2), M(2, 2))), 1e-14);
      EXPECT_NEAR(g.roll, std::atan2(M(1, 0), M(1, 1)), 1e-14);
      EXPECT_NEAR(g.iod, q.norm(), 1e-14);
      EXPECT_NEAR(g.direction, std::atan2(-q.z(), -q.x()), 1e-14);
      EXPECT_NEAR(g.elevation, std::atan2(q.y(), std::hypot(q.x(), q.z())), 1e-14);
      ++checked;
    }
  EXPECT_EQ(checked, 2 * (kFrames - 1));
  // Not part of a stereo pair.
  StereoGeometry none;
  EXPECT_EQ(StereoGeometryAt(s.doc, s.cam, 0, none), 0);
  EXPECT_EQ(none.iod, 0.0);
}
