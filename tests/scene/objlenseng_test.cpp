/*
 * Checks the lens helpers that work on a camera's stored lens data: the image domain and range
 * under distortion, the classic vertical scale, and the advanced parameter curves against
 * frame-by-frame reads. The fixture seeds a 50 degree field of view inside an open undo step,
 * which the tests go on editing and TearDown accepts.
 */
#include "scene/objlenseng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "lens/lenseng.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"

namespace {

using namespace shottest;

class ObjLensEngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSceneTables(doc);
    doc.BeginUndo();
    cam = NewCamera(doc);
    SetObjFovSeed(doc, cam, 0, 50.0 * std::numbers::pi / 180.0, 1);
  }
  void TearDown() override {
    if (doc.holding) doc.AcceptUndo("test");
  }
  SceneDoc doc;
  int32_t cam = -1;
};

TEST_F(ObjLensEngTest, DomainAndRangeOfTheImage) {
  double box[4];
  ObjLensImageDomain(doc, box, cam, 0, nullptr, 0, nullptr);
  EXPECT_EQ(box[0], -1.0);
  EXPECT_EQ(box[1], -1.0);
  EXPECT_EQ(box[2], 1.0);
  EXPECT_EQ(box[3], 1.0);
  // Barrel distortion: the undistorted image reaches further out, the
  // distorted one pulls in.
  SetObjAdvLensType(doc, cam, 2);
  KeyObjAdvParm(doc, 0, cam, 0, -0.1);
  double dom[4], ran[4];
  ObjLensImageDomain(doc, dom, cam, 0, nullptr, 0, nullptr);
  ObjLensImageRange(doc, ran, cam, 0, nullptr, 0, nullptr);
  EXPECT_LT(dom[0], -1.0);
  EXPECT_GT(dom[3], 1.0);
  EXPECT_GT(ran[0], -1.0);
  EXPECT_LT(ran[3], 1.0);
  // A model 3 lens with its rotation ignored equals the lens without one.
  SetObjAdvLensType(doc, cam, 3);
  KeyObjAdvParm(doc, 0, cam, 0, -0.1);
  const double rect[4] = {-0.5, -0.8, 0.9, 0.7};
  double plain[4], ignored[4], rotated[4];
  ObjLensImageRange(doc, plain, cam, 0, nullptr, 0, rect);
  KeyObjAdvParm(doc, 22, cam, 0, 0.05);
  // Parameter 22 is in the ignore list but the distortion in parameter 0 is not, so the result
  // must equal the range taken before 22 was keyed, to the last bit.
  const int32_t skip[] = {22, 40, -1};
  ObjLensImageRange(doc, ignored, cam, 0, skip, 3, rect);
  ObjLensImageRange(doc, rotated, cam, 0, nullptr, 0, rect);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(ignored[i], plain[i]);
  EXPECT_NE(rotated[0], plain[0]);
}

TEST_F(ObjLensEngTest, ClassicVerticalScale) {
  const double fov = 50.0 * std::numbers::pi / 180.0;
  EXPECT_EQ(ClassicVertScale(doc, cam, 0), 1.0);  // slope 1
  doc.SetDouble(1.5, A_OBJECT, cam, OBJ_SQUASHSLOPE);
  doc.SetDouble(fov, A_OBJECT, cam, OBJ_SQUASHFOV);
  EXPECT_NEAR(ClassicVertScale(doc, cam, 0), 1.0, 1e-15);  // at the reference field of view
  doc.SetDouble(fov * 0.5, A_OBJECT, cam, OBJ_SQUASHFOV);
  // For 50 degrees R is about 4.511 and F about 2.145, so the scale is (2.366 * 1.5 + 2.145) /
  // 4.511, about 1.262.
  const double R = 1.0 / std::tan(fov / 4), F = 1.0 / std::tan(fov / 2);
  EXPECT_NEAR(ClassicVertScale(doc, cam, 0), ((R - F) * 1.5 + F) / R, 1e-15);
  // The engine's undistort stretches the vertical by that factor.
  SolverLensParms p;
  GetObjLensModel(doc, cam, 0, p);
  // Without the quadratic term Undistort has only the vertical scale left to apply, so y goes from
  // 0.4 to about 0.505.
  p.quadratic = 0.0;
  const SolverLensEng e(p, 1.5);
  const Point u = e.Undistort(Point(0.0, 0.4), F);
  EXPECT_NEAR(u.y, 0.4 * ClassicVertScale(doc, cam, 0), 1e-14);
}

TEST_F(ObjLensEngTest, AdvancedParameterCurves) {
  SetObjAdvLensType(doc, cam, 4);
  KeyObjAdvParm(doc, 0, cam, 0, 0.1);
  KeyObjAdvParm(doc, 0, cam, 10, 0.3);
  AdvParmCurves curves(doc, 4, cam);
  EXPECT_EQ(curves.count, 7);
  double adv[7];
  // Frames 0 and 10 are keyed and 4 lies between them, so stored and interpolated values are both
  // compared.
  for (int32_t f : {0, 4, 10}) {
    curves.Eval(f, adv);
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(adv[i], GetObjAdvParm(doc, i, cam, f)) << f << " " << i;
  }
}

}  // namespace
