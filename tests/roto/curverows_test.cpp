// The curve rows the tracker reads and writes: points clamped to the last
// element, keys, the enable track, writes that grow the list, and the
// re-interpolation between keys against the natural cubic spline's closed
// form for three knots.
#include "roto/curverows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "roto/testkit.h"
#include "scenedb/binkeys.h"

namespace {

using namespace rototest;

TEST(CurveRows, PointsKeysAndTheEnableTrack) {
  CurveScene s(10, 320, 240);
  const int32_t c = s.AddCurve({Point(0.1, 0.2), Point(-0.3, 0.4)}, 4, {2});
  EXPECT_EQ(CurveCount(s.doc), 1);
  EXPECT_EQ(CurveObject(s.doc, c), s.camera);
  EXPECT_EQ(CurvePointCount(s.doc, c), 2);
  double x = 0, y = 0;
  ASSERT_TRUE(GetCurvePoint(s.doc, c, 1, 9, x, y));  // past the list: its last element
  EXPECT_FLOAT_EQ(static_cast<float>(x), -0.3f);
  EXPECT_FLOAT_EQ(static_cast<float>(y), 0.4f);
  EXPECT_FALSE(GetCurvePoint(s.doc, c, 2, 0, x, y));
  EXPECT_TRUE(CurveHasKeyAt(s.doc, c, 2));
  EXPECT_FALSE(CurveHasKeyAt(s.doc, c, 1));
  EXPECT_FALSE(CurveHasKeyAt(s.doc, c, 7));
  // No enable track: enabled everywhere; then off from frame 5 on.
  EXPECT_TRUE(IsCurveEnabled(s.doc, c, 0));
  Unrecorded(s.doc, [&] {
    BinKeys ena(s.doc, A_CURVE, c, CURVE_ENA);
    ena.SetKey(0, true, false);
    ena.SetKey(5, false, false);
  });
  EXPECT_TRUE(IsCurveEnabled(s.doc, c, 4));
  EXPECT_FALSE(IsCurveEnabled(s.doc, c, 5));
  EXPECT_FALSE(IsCurveEnabled(s.doc, 3, 0));

  // A write past the end: the frames between take the last element, unkeyed.
  RotoKey k;
  k.flag = 1, k.x = 0.5f, k.y = -0.5f;
  s.doc.BeginUndo();
  SetCurveKey(s.doc, c, 0, 7, k);
  s.doc.AcceptUndo("Curve key");
  ASSERT_EQ(s.doc.GetCount(A_CURVEAUX, c, 0), 8);
  RotoKey got;
  ASSERT_TRUE(GetCurveKey(s.doc, c, 0, 5, got));
  EXPECT_EQ(got.flag, 0);
  EXPECT_FLOAT_EQ(got.x, 0.1f);
  ASSERT_TRUE(GetCurveKey(s.doc, c, 0, 7, got));
  EXPECT_EQ(got.flag, 1);
  EXPECT_FLOAT_EQ(got.y, -0.5f);
  s.doc.UndoStep();
  EXPECT_EQ(s.doc.GetCount(A_CURVEAUX, c, 0), 4);
}

// Natural cubic spline through (x0, y0), (x1, y1), (x2, y2): the middle
// second derivative M = 3((y2 - y1)/h1 - (y1 - y0)/h0)/(h0 + h1), ends 0.
double NaturalThree(const double kx[3], const double ky[3], double t) {
  const double h0 = kx[1] - kx[0], h1 = kx[2] - kx[1];
  const double M = 3.0 * ((ky[2] - ky[1]) / h1 - (ky[1] - ky[0]) / h0) / (h0 + h1);
  if (t <= kx[0]) return ky[0];
  if (t >= kx[2]) return ky[2];
  if (t <= kx[1]) {
    const double A = (kx[1] - t) / h0, B = (t - kx[0]) / h0;
    return A * ky[0] + B * ky[1] + (B * B * B - B) * M * h0 * h0 / 6.0;
  }
  const double A = (kx[2] - t) / h1, B = (t - kx[1]) / h1;
  return A * ky[1] + B * ky[2] + (A * A * A - A) * M * h1 * h1 / 6.0;
}

TEST(CurveRows, InterpolationBetweenKeysIsTheNaturalSpline) {
  CurveScene s(14, 320, 240);
  const int32_t c = s.AddCurve({Point(0, 0), Point(0, 0)}, 14);
  const double kf[3] = {2, 6, 11};
  const double kx[3] = {0.1, -0.2, 0.4}, ky[3] = {0.3, 0.1, 0.15};
  s.doc.BeginUndo();
  for (int k = 0; k < 3; ++k) {
    RotoKey key;
    key.flag = 1;
    key.x = static_cast<float>(kx[k]);
    key.y = static_cast<float>(ky[k]);
    SetCurveKey(s.doc, c, 1, static_cast<int32_t>(kf[k]), key);
  }
  InterpolateCurveCP(s.doc, c, 1);
  s.doc.AcceptUndo("Curve keys");
  const double fx[3] = {static_cast<float>(kx[0]), static_cast<float>(kx[1]), static_cast<float>(kx[2])};
  const double fy[3] = {static_cast<float>(ky[0]), static_cast<float>(ky[1]), static_cast<float>(ky[2])};
  for (int32_t f = 0; f < 14; ++f) {
    RotoKey got;
    ASSERT_TRUE(GetCurveKey(s.doc, c, 1, f, got));
    EXPECT_NEAR(got.x, NaturalThree(kf, fx, f), 1e-6) << f;
    EXPECT_NEAR(got.y, NaturalThree(kf, fy, f), 1e-6) << f;
    EXPECT_EQ(got.flag, f == 2 || f == 6 || f == 11 ? 1 : 0) << f;
  }
  // Point 0 has no keys and is left alone; all points (-1) gives the same.
  RotoKey p0;
  ASSERT_TRUE(GetCurveKey(s.doc, c, 0, 5, p0));
  EXPECT_EQ(p0.x, 0.0f);
  const std::string before = s.Curves();
  InterpolateCurveCP(s.doc, c, -1);
  EXPECT_EQ(s.Curves(), before);
}

}  // namespace
