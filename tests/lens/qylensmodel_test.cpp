// The solver lens models: round trips of every projection through the tilt and
// aim, the radial table and its fold, bounds, and the perspective and fisheye
// models against OpenCV's camera models.
#include "lens/qylensmodel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lens/lenssolver.h"

#if ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

constexpr double kDeg = 0.017453292519943295;

// One lens to test. The field of view is in degrees, while anarot is in radians; q, c and k are
// the quadratic, cubic and quartic radial terms. The defaults describe a plain lens without
// squeeze.
struct LensCase {
  std::string name;
  int32_t type;
  int32_t disto;
  double fovDeg, q, c, k;
  double aspect = 1.5, squeeze = 1.0;
  double anarot = 0.0, anavsqz = 1.0, anavradadj = 1.0;
  double radius = 1.0;
};

// Copies a case into the solver and then picks the model, so the model is set up with the final
// values. The two reciprocals must be kept in step with aspect and squeeze. It returns void
// because ASSERT_TRUE leaves the function with a plain return.
void UseLens(QyLensSolver& s, const LensCase& c) {
  s.aspect = c.aspect;
  s.invAspect = 1.0 / c.aspect;
  s.squeeze = c.squeeze;
  s.invSqueeze = 1.0 / c.squeeze;
  s.lensfov = c.fovDeg * kDeg;
  s.quadratic = c.q;
  s.cubic = c.c;
  s.quartic = c.k;
  s.anarot = c.anarot;
  s.anavsqz = c.anavsqz;
  s.anavradadj = c.anavradadj;
  s.lensradius = c.radius;
  ASSERT_TRUE(s.SetLensType(c.type, c.disto));
}

// A solver that scores a lens by how far it maps known directions from their
// recorded image points.
class FitSolver : public QyLensSolver {
 public:
  std::vector<std::array<double, 3>> dirs;
  std::vector<std::array<double, 2>> pts;
  // Root mean square distance between projected and recorded points. dirs[i] and pts[i] belong
  // together, so both lists must be filled in step, and they must not be empty or the mean is 0 /
  // 0.
  double ErrorRms() override {
    double sum = 0.0;
    for (size_t i = 0; i < dirs.size(); ++i) {
      double o[2];
      RayToImage(dirs[i].data(), o);
      sum += (o[0] - pts[i][0]) * (o[0] - pts[i][0]) + (o[1] - pts[i][1]) * (o[1] - pts[i][1]);
    }
    return std::sqrt(sum / static_cast<double>(dirs.size()));
  }
};

const std::vector<LensCase>& Cases() {
  // Built once and kept for the whole run, so the returned reference stays good. The first row has
  // a quadratic term but no radial bit, so that term must have no effect on the mapping.
  static const std::vector<LensCase> cases = {
      {"linear_plain", 1, 0x00, 60, 0.3, 0, 0},
      {"linear_barrel", 1, 0x10, 70, -0.12, 0.01, 0.02},
      {"linear_pincushion", 1, 0x10, 50, 0.2, -0.03, 0.05, 1.0},
      {"invlinear", 2, 0x10, 65, -0.1, 0.02, 0.01},
      {"anamorphic", 3, 0x10, 55, -0.08, 0.0, 0.01, 1.5, 2.0, 3 * kDeg, 1.1, 0.7},
      {"anamorphic_negadj", 3, 0x10, 55, -0.05, 0.0, 0.01, 1.5, 1.3, 2 * kDeg, 0.9, -0.4},
      {"anamorphic_cubic", 3, 0x10, 45, 0.06, 0.02, 0.0, 1.78, 1.0, 0.0, 1.0, 1.0},
      {"fisheye", 4, 0x10, 180, -0.02, 0.0, 0.01, 1.5, 1.0, 0, 1, 1, 1.2},
      {"equisolid", 5, 0x10, 170, 0.03, 0, 0, 1.33, 1.0, 0, 1, 1, 1.1},
      {"ortho", 6, 0x10, 160, -0.01, 0, 0, 1.0, 1.0, 0, 1, 1, 1.3},
      {"stereographic", 7, 0x10, 200, 0.02, 0, -0.01, 1.6, 1.0, 0, 1, 1, 1.15},
  };
  return cases;
}

}  // namespace

TEST(QyLensModel, RoundTripsOfEveryProjectionThroughTiltAndAim) {
  for (const LensCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    QyLensSolver s;
    UseLens(s, c);
    // Centre, tilt and aim are all nonzero, so a step that is missing or in the wrong order in one
    // direction shows up as a failed round trip.
    s.uvCenter[0] = 0.03;
    s.uvCenter[1] = -0.02;
    s.tilt[0] = 0.02;
    s.tilt[1] = -0.015;
    s.tiltOn = 1;
    // A small aim rotation about y then x.
    const double a = 0.1, b = -0.05;
    const double ry[9] = {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
    const double rx[9] = {1, 0, 0, 0, std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b)};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // aim is the product of ry and rx, stored row by row. A product of rotations is again a
        // rotation, so it can be undone without loss.
        double v = 0;
        for (int k = 0; k < 3; ++k) v += ry[3 * i + k] * rx[3 * k + j];
        s.aim[3 * i + j] = v;
      }
    int tested = 0;
    // Repeated adding of 0.15 may land slightly above 0.9; the limit of 0.91 keeps the last step
    // in, for 13 x 13 = 169 points.
    for (double y = -0.9; y <= 0.91; y += 0.15)
      for (double x = -0.9; x <= 0.91; x += 0.15) {
        double d[3], back[2];
        ASSERT_TRUE(s.ImageToRay(x, y, d));
        const bool ok = s.RayToImage(d, back);
        ASSERT_TRUE(ok) << x << "," << y;
        // In the models' radius units (half widths).
        EXPECT_NEAR(back[0], x, 1e-9) << x << "," << y;
        // y runs in half heights. Dividing by the aspect puts it in half widths, the unit of x, so
        // both axes have the same tolerance.
        EXPECT_NEAR(back[1] / c.aspect, y / c.aspect, 1e-9) << x << "," << y;
        ++tested;
      }
    EXPECT_GT(tested, 100);
  }
}

TEST(QyLensModel, WithoutTheRadialBitBothRadialFunctionsAreTheIdentity) {
  QyLensSolver s;
  // 0xE0 sets several bits but not 0x10, the one that switches the radial terms on. The
  // coefficients are nonzero to show that they are ignored.
  UseLens(s, {"plain", 1, 0xE0, 60, 0.5, 0.3, -0.4});
  EXPECT_TRUE(s.model->invTable.empty());
  for (double r : {0.0, 0.3, 1.7, 5.0}) {
    // Exact equality, since r must pass through without arithmetic.
    EXPECT_EQ(s.model->RadialForward(r), r);
    EXPECT_EQ(s.model->RadialInverse(r), r);
  }
}

TEST(QyLensModel, RadialTableInvertsTheForwardFunction) {
  QyLensSolver s;
  UseLens(s, {"t", 1, 0x10, 60, -0.05, 0.01, 0.003});
  const auto& m = *s.model;
  ASSERT_GT(m.invTable.size(), 100u);
  EXPECT_EQ(m.foldFound, 0);
  // Entry k holds the true radius whose distorted radius is 0.01 k, so entry 50 must map forward
  // to 0.5.
  for (size_t k = 0; k < m.invTable.size(); ++k)
    EXPECT_NEAR(m.RadialForward(m.invTable[k]), 0.01 * static_cast<double>(k), 1e-9) << k;
  // Far beyond the table the walk goes on.
  for (double r : {0.37, 2.4, 6.0}) EXPECT_NEAR(m.RadialForward(m.RadialInverse(r)), r, 1e-9) << r;
}

TEST(QyLensModel, AFoldingPolynomialEndsTheTableAndBoundsTheMapping) {
  // f(r) = r (1 - 0.5 r^2) stops growing at r = sqrt(2/3).
  QyLensSolver s;
  UseLens(s, {"fold", 1, 0x10, 60, -0.5, 0, 0});
  const auto& m = *s.model;
  const double in = std::sqrt(2.0 / 3.0);
  ASSERT_EQ(m.foldFound, 1);
  // The slope is zero at the fold, so an error of 2e-6 in the radius changes the value there by
  // about 5e-12. That is why foldOut can be held to 1e-9 and foldIn cannot.
  EXPECT_NEAR(m.foldIn, in, 2e-6);
  EXPECT_NEAR(m.foldOut, in * (1 - 0.5 * in * in), 1e-9);
  // The last entry must not stand for a radius beyond the fold. With foldOut = 0.5443 the table
  // can reach entry 54, for 0.54.
  EXPECT_LE(0.01 * static_cast<double>(m.invTable.size() - 1), m.foldOut);
  // At the fold and beyond it the inverse stays at the fold radius instead of failing or running
  // on.
  EXPECT_EQ(m.RadialInverse(m.foldOut), m.foldIn);
  EXPECT_EQ(m.RadialInverse(5.0), m.foldIn);
  EXPECT_NEAR(m.RadialForward(m.RadialInverse(0.5)), 0.5, 1e-9);
  // Directions beyond the fold radius are not imaged.
  const double F = 1.0 / std::tan(30 * kDeg);
  double o[2];
  // Starts at a value that is neither answer, so the checks prove that the flag is written.
  int32_t flag = -1;
  const double inside[3] = {0.7 / F, 0, -1}, beyond[3] = {0.9 / F, 0, -1};
  s.model->ProjectPoint(o, inside, &flag);
  EXPECT_EQ(flag, 1);
  s.model->ProjectPoint(o, beyond, &flag);
  EXPECT_EQ(flag, 0);
}

TEST(QyLensModel, AWalkBeyondTheTableFindsALateFold) {
  // Mild enough to grow across the table, folding only at r ~ 3.2.
  QyLensSolver s;
  s.aspect = 16.0;
  s.invAspect = 1.0 / 16.0;
  s.lensfov = 60 * kDeg;
  s.quadratic = -1.0 / 30.0;
  ASSERT_TRUE(s.SetLensType(1, 0x10));
  const auto& m = *s.model;
  // The table ended before the fold, so the flag is still clear and the fold has to be found while
  // inverting.
  EXPECT_EQ(m.foldFound, 0);
  // The derivative is 1 - r^2 / 10, zero at r = sqrt(10) = 3.162, where the distorted radius is
  // 3.162 * 2/3 = 2.108.
  const double in = std::sqrt(10.0);
  const double out = in * (1.0 - in * in / 30.0);
  // A radius 0.1 above the largest possible one gives the fold radius back, as it does when the
  // table itself meets the fold.
  EXPECT_NEAR(m.RadialInverse(out + 0.1), in, 2e-6);
  EXPECT_NEAR(m.RadialForward(m.RadialInverse(2.0)), 2.0, 1e-9);
}

TEST(QyLensModel, ParametersFollowTheDistortionTypeAndLowerBoundsOnlyWhenNonNegative) {
  QyLensSolver s;
  s.lensfov = 40 * kDeg;
  s.anamode = 7;
  ASSERT_TRUE(s.SetLensType(3, 0xF3));
  auto& m = *s.model;
  // u0 v0 tx ty quadratic cubic quartic lensfov anarot anavsqz anavradadj
  ASSERT_EQ(m.n, 11);
  // The model holds pointers into the solver's own fields. Their order is the order of p and of
  // the bounds, so the indices used below depend on it.
  const std::vector<double*> want = {&s.uvCenter[0], &s.uvCenter[1], &s.tilt[0], &s.tilt[1],
                                     &s.quadratic,   &s.cubic,       &s.quartic, &s.lensfov,
                                     &s.anarot,      &s.anavsqz,     &s.anavradadj};
  EXPECT_EQ(m.params, want);
  // Entry 7 is the field of view, held between 0.5 and 140 degrees here; entry 9 is anavsqz.
  EXPECT_DOUBLE_EQ(m.LowerBound(7), 0.5 * kDeg);
  EXPECT_DOUBLE_EQ(m.UpperBound(7), 140 * kDeg);
  EXPECT_DOUBLE_EQ(m.LowerBound(9), 0.5);
  EXPECT_EQ(m.DerivKind(3), 2);
  EXPECT_EQ(m.DerivStep(), 2.5e-7);
  m.p[0] = -3.0;     // u0: negative bound, not enforced
  m.p[7] = 0.001;    // lensfov: raised
  // Writes p back to the solver and raises values that lie under a lower bound of zero or more.
  // That is why -3 passes for the centre while 0.001 becomes 0.5 degrees.
  m.SetParams();
  EXPECT_EQ(s.uvCenter[0], -3.0);
  EXPECT_DOUBLE_EQ(s.lensfov, 0.5 * kDeg);
  s.quartic = 0.25;
  // The way back: a value changed on the solver reaches p through this call.
  m.GetParams();
  EXPECT_EQ(m.p[6], 0.25);

  QyLensSolver f;
  f.doLens = 0;
  ASSERT_TRUE(f.SetLensType(4, 0x10));
  // 0x10 turns the radial terms on but frees none of them, and with doLens off the field of view
  // is held as well, so nothing is left to solve.
  EXPECT_EQ(f.model->n, 0);
  f.doLens = 1;
  ASSERT_TRUE(f.SetLensType(6, 0x01));
  // Two centre values and the field of view. For this lens type the field of view may go up to 360
  // degrees.
  EXPECT_EQ(f.model->n, 3);
  EXPECT_DOUBLE_EQ(f.model->UpperBound(2), 360 * kDeg);
}

TEST(QyLensModel, MinimisingRecoversAKnownLens) {
  FitSolver s;
  s.aspect = 1.5;
  s.invAspect = 1 / 1.5;
  s.lensfov = 55 * kDeg;
  s.quadratic = -0.09;
  s.quartic = 0.015;
  ASSERT_TRUE(s.SetLensType(1, 0x10));
  for (double y = -0.9; y <= 0.91; y += 0.2)
    for (double x = -0.9; x <= 0.91; x += 0.2) {
      std::array<double, 3> d;
      // The directions are recorded while the solver still has the true lens, so the coefficients
      // must not be cleared before this loop is done.
      s.ImageToRay(x, y, d.data());
      s.dirs.push_back(d);
      s.pts.push_back({x, y});
    }
  s.quadratic = 0.0;
  s.quartic = 0.0;
  // Holds the field of view at its true 55 degrees, which leaves the radial terms to carry the
  // fit.
  s.doLens = 0;
  // The type is set again because the set of free parameters is chosen there; the first call freed
  // no radial term.
  ASSERT_TRUE(s.SetLensType(1, 0x10 | 0x20 | 0x80));
  // Loads the cleared coefficients into p, so the search starts from zero.
  s.model->GetParams();
  s.model->Minimize();
  const double err = s.model->Evaluate();
  EXPECT_LT(err, 1e-6);
  EXPECT_NEAR(s.quadratic, -0.09, 1e-4);
  EXPECT_NEAR(s.quartic, 0.015, 1e-4);
}

TEST(QyLensModel, EdgeCasesOfTheProjections) {
  // The orthographic lens past its circle gives a direction in the image plane.
  QyLensSolver o;
  UseLens(o, {"ortho", 6, 0x00, 90, 0, 0, 0, 1.0});
  double d[3];
  o.model->Undistort2D(d, 1.2, 1.0);  // rho = 1.56 sin 45 > 1
  EXPECT_EQ(d[2], 0.0);
  double p[2];
  int32_t flag = -1;
  // The camera looks along negative z, so a positive z lies behind it.
  const double behind[3] = {0.1, 0.2, 0.5};
  o.model->ProjectPoint(p, behind, &flag);
  EXPECT_EQ(flag, 0);

  // Negative radius adjustment without coefficients: one table.
  QyLensSolver a;
  UseLens(a, {"ana", 3, 0x10, 50, 0, 0, 0, 1.5, 1.0, 0, 1, -0.5});
  // The cast relies on type 3 creating a QyAnamorphicLens. With zero coefficients a second table
  // would be the same as the first, so one is enough even for a negative adjustment.
  EXPECT_EQ(static_cast<QyAnamorphicLens&>(*a.model).twoTables, 0);
  a.model->Undistort2D(d, 0.1, 0.8);
  a.model->ProjectPoint(p, d, &flag);
  EXPECT_EQ(flag, 1);
  EXPECT_NEAR(p[0], 0.1, 1e-12);
  EXPECT_NEAR(p[1], 0.8, 1e-12);

  // A direction in the image plane has no perspective image point.
  for (int32_t type : {1, 2, 3}) {
    QyLensSolver l;
    UseLens(l, {"side", type, 0x10, 60, -0.1, 0, 0});
    // z is zero, so the perspective division has no answer. The call must refuse, and still leave
    // finite numbers in p for a caller that reads them.
    const double side[3] = {1, 0, 0};
    flag = -1;
    EXPECT_FALSE(l.RayToImage(side, p)) << type;
    EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1])) << type;
  }

  // Another lens type leaves the solver without a model.
  QyLensSolver n;
  // A valid type comes first, so that the failing call below has a model to drop.
  ASSERT_TRUE(n.SetLensType(1, 0));
  EXPECT_FALSE(n.SetLensType(8, 0));
  // The refused type is still recorded, while the model is gone and both mappings answer false.
  EXPECT_EQ(n.lenstype, 8);
  EXPECT_EQ(n.model, nullptr);
  EXPECT_FALSE(n.ImageToRay(0.1, 0.1, d));
  EXPECT_FALSE(n.RayToImage(behind, p));
}

TEST(QyLensModel, BrokenNumbersFinishWithoutHanging) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // There is no expected value to compare: getting through the loops for seven lens types and five
  // broken numbers is the test.
  for (double v : {nan, inf, -inf, 1e300, -1e300}) {
    for (int32_t type = 1; type <= 7; ++type) {
      QyLensSolver s;
      s.lensfov = 60 * kDeg;
      s.quadratic = v;
      ASSERT_TRUE(s.SetLensType(type, 0x10)) << type;
      double d[3], p[2];
      s.ImageToRay(0.5, 0.3, d);
      s.RayToImage(d, p);
      s.model->RadialInverse(v);
      s.model->RadialInverse(3.0);
      const double dn[3] = {nan, 0.2, -1};
      s.RayToImage(dn, p);
      SUCCEED();
    }
  }
}

#if ZV_HAVE_OPENCV
TEST(QyLensModel, PerspectiveAndFisheyeMatchOpenCv) {
  const double W = 1920, H = 1080;
  struct Cv {
    int32_t type;
    double fovDeg, q, k;
  };
  for (const Cv& c : {Cv{1, 65, -0.08, 0.012}, Cv{1, 40, 0.05, 0.0}, Cv{4, 160, 0, 0}}) {
    SCOPED_TRACE(c.type);
    QyLensSolver s;
    s.aspect = W / H;
    s.invAspect = H / W;
    s.lensfov = c.fovDeg * kDeg;
    s.quadratic = c.q;
    s.quartic = c.k;
    s.lensradius = 1.0;
    ASSERT_TRUE(s.SetLensType(c.type, 0x10));
    std::vector<cv::Point3d> obj;
    for (double y = -0.6; y <= 0.61; y += 0.1)
      for (double x = -0.9; x <= 0.91; x += 0.1) obj.push_back({x, y, 1.0 + 0.3 * x * y});
    std::vector<cv::Point2d> img;
    const cv::Mat rvec = cv::Mat::zeros(3, 1, CV_64F), tvec = cv::Mat::zeros(3, 1, CV_64F);
    if (c.type == 1) {
      // F is the focal length in half widths and f the same length in pixels, as one half width is
      // W / 2 pixels.
      const double F = 1.0 / std::tan(s.lensfov / 2), f = F * W / 2;
      const cv::Mat K = (cv::Mat_<double>(3, 3) << f, 0, W / 2, 0, f, H / 2, 0, 0, 1);
      // OpenCV applies its terms to the radius before the focal length, the solver to the radius
      // after it. With r = F * rho, q * r^2 equals q * F^2 * rho^2, and the quartic term takes
      // F^4.
      const cv::Mat D = (cv::Mat_<double>(1, 5) << c.q * F * F, c.k * F * F * F * F, 0, 0, 0);
      cv::projectPoints(obj, rvec, tvec, K, D, img);
    } else {
      // On this fisheye the radius grows evenly with the angle. Half of 160 degrees is 1.396
      // radians and lands on radius 1, so f = 960 / 1.396, about 688 pixels per radian.
      const double f = W / 2 / ((s.lensfov / 2) / s.lensradius);
      const cv::Matx33d K(f, 0, W / 2, 0, f, H / 2, 0, 0, 1);
      cv::fisheye::projectPoints(obj, img, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K,
                                 cv::Vec4d(0, 0, 0, 0));
    }
    for (size_t i = 0; i < obj.size(); ++i) {
      // OpenCV has y down and z forward, the solver's directions have y up and z backward, so both
      // signs flip.
      const double d[3] = {obj[i].x, -obj[i].y, -obj[i].z};
      double p[2];
      ASSERT_TRUE(s.RayToImage(d, p));
      // The solver's image runs from -1 to 1 with y downward, so adding 1 and scaling by half the
      // size gives OpenCV's pixels.
      EXPECT_NEAR((p[0] + 1) * W / 2, img[i].x, 1e-6) << i;
      EXPECT_NEAR((p[1] + 1) * H / 2, img[i].y, 1e-6) << i;
    }
  }
}
#endif
