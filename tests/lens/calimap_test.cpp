/*
 * Tests the lens maps that MakePrepLensCali builds: which class it picks, whether Distort and
 * Undistort agree with SolverLensEng and with each other, and what the radial inverse does at its
 * limits. Points run from -1 to 1 on both axes, and the aspect is passed with each call.
 * Engine-backed maps need PrepareEngine before they give results, and maps built by hand need
 * maxRadius set before BuildInverseTable. Where OpenCV is available, the maps are also compared
 * with its undistortion map pixel by pixel.
 */
#include "lens/calimap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <typeinfo>
#include <vector>

#include "lens/testkit.h"

#if ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

constexpr double kAspect = 1.5;
// Radius of the corner (1, 1) once x is scaled by the aspect: sqrt(1 + 2.25), about 1.803.
const double kReach = std::sqrt(1.0 + kAspect * kAspect);

PrepLens Classic(double k2, double k3, double k4, double h = 1.0, double e = 1.0) {
  PrepLens L;
  L.k2 = k2;
  L.k3 = k3;
  L.k4 = k4;
  L.h = h;
  L.e = e;
  return L;
}

// Holds a reference for the test's scope.
struct Held {
  // A new map starts with no references, so this AddRef makes the count 1 and the matching Release
  // destroys the map, unless someone else holds it too.
  explicit Held(CaliMap* m) : map(m) { map->AddRef(); }
  ~Held() { map->Release(); }
  CaliMap* map;
};

// 121 points in steps of 0.2, with the corners and the exact centre (i = j = 5), so radius 0 is
// covered too.
std::vector<Point> Grid() {
  std::vector<Point> g;
  for (int i = 0; i <= 10; ++i)
    for (int j = 0; j <= 10; ++j) g.emplace_back(-1.0 + i / 5.0, -1.0 + j / 5.0);
  return g;
}

// InvCount() above 0 shows that the inverse comes from a sampled table. Here that holds for the
// kinds with a cubic or quartic term, except with negative eccentricity. A change of h or e alone,
// with no polynomial term, gives the vertical scaling map.
TEST(CaliMapTest, FactoryChoosesTheCheapestExactMap) {
  struct Case {
    PrepLens lens;
    // A reference, because type_info cannot be copied; the objects typeid yields live until the
    // program ends.
    const std::type_info& kind;
    bool table;
  };
  const Case cases[] = {
      {Classic(0.05, 0, 0), typeid(QuadLensCali), false},
      {Classic(0.05, 0.01, 0), typeid(CubeLensCali), true},
      {Classic(0.05, 0, 0.01), typeid(QuartOnlyLensCali), true},
      {Classic(0.05, 0.01, 0.01), typeid(QuartLensCali), true},
      {Classic(0, 0, 0, 1.2), typeid(VScaleLensCali), false},
      {Classic(0, 0, 0, 1.0, 0.8), typeid(VScaleLensCali), false},
      {Classic(0.05, 0.01, 0, 1.1, 0.9), typeid(FullLensCali), true},
      {Classic(0.05, 0.01, 0, 1.1, -0.5), typeid(NegEccLensCali), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.name());
    Held h(MakePrepLensCali(c.lens, 1.0, kReach));
    EXPECT_EQ(typeid(*h.map), c.kind);
    EXPECT_EQ(h.map->InvCount() > 0, c.table);
    EXPECT_EQ(h.map->IsNull(), 0);
    if (c.kind != typeid(VScaleLensCali)) EXPECT_DOUBLE_EQ(h.map->maxRadius, 1.05 * kReach);
  }
  // Every term 0: the shared identity, no new map.
  CaliMap* null = MakePrepLensCali(Classic(0, 0, 0), 1.0, kReach);
  EXPECT_EQ(null, SharedNullLensCali());
  EXPECT_EQ(null->IsNull(), 1);
  // A lens-file map is handed back as it is.
  PrepLens withFile = Classic(0.2, 0, 0);
  // The shared identity serves as the file map. Since k2 is not zero, getting the same pointer
  // back shows that fileMap takes precedence over the polynomial.
  withFile.fileMap = null;
  EXPECT_EQ(MakePrepLensCali(withFile, 1.0, kReach), null);
  // An advanced model goes through the engine.
  PrepLens adv;
  adv.model = 2;
  adv.adv[0] = -0.05;
  adv.advCount = 8;
  Held e(MakePrepLensCali(adv, 1.0, kReach));
  EXPECT_EQ(typeid(*e.map), typeid(SolverLensEngCali));
  EXPECT_EQ(e.map->IsNull(), 0);
}

TEST(CaliMapTest, PolynomialMapsEqualTheClassicEngine) {
  const double F = 1.0 / std::tan(0.5);
  for (const auto& k : {std::array{0.05, 0.0, 0.0}, std::array{-0.04, 0.0, 0.0}, std::array{0.03, 0.01, 0.0},
                        std::array{-0.03, 0.0, 0.004}, std::array{0.02, -0.01, 0.003}}) {
    SCOPED_TRACE(testing::Message() << k[0] << " " << k[1] << " " << k[2]);
    Held m(MakePrepLensCali(Classic(k[0], k[1], k[2]), 1.0, kReach));
    const SolverLensEng eng(ClassicLens(k[0], k[1], k[2]), kAspect);
    for (const Point& p : Grid()) {
      int32_t ok = 0, eok = 0;
      Point d;
      m.map->Distort(d, p, kAspect, &ok);
      const Point want = eng.Distort(p, F, &eok);
      EXPECT_NEAR(d.x, want.x, 1e-12);
      EXPECT_NEAR(d.y, want.y, 1e-12);
      Point u;
      m.map->Undistort(u, d, kAspect, &ok);
      // The distorted point is compared everywhere, the way back only where the engine accepted
      // the point and Undistort succeeded.
      if (eok && ok) {
        EXPECT_NEAR(u.x, p.x, 1e-8);
        EXPECT_NEAR(u.y, p.y, 1e-8);
      }
    }
  }
}

TEST(CaliMapTest, RoundTripsOfTheScaledAndEccentricKinds) {
  const PrepLens lenses[] = {Classic(0, 0, 0, 1.3), Classic(0.05, 0.01, 0.002, 1.1, 0.9),
                             Classic(-0.04, 0.0, 0.003, 0.9, 0.7), Classic(0.05, 0.3, 0.002, 1.1, -0.5)};
  for (const PrepLens& L : lenses) {
    Held m(MakePrepLensCali(L, 1.0, kReach));
    SCOPED_TRACE(typeid(*m.map).name());
    for (const Point& p : Grid()) {
      int32_t ok = 0;
      Point d, u;
      m.map->Distort(d, p, kAspect, &ok);
      m.map->Undistort(u, d, kAspect, &ok);
      ASSERT_EQ(ok, 1) << p.x << "," << p.y;
      EXPECT_NEAR(u.x, p.x, 1e-8);
      EXPECT_NEAR(u.y, p.y, 1e-8);
    }
  }
  // Negative eccentricity: the cubic term has no effect.
  Held a(MakePrepLensCali(Classic(0.05, 0.3, 0.002, 1.1, -0.5), 1.0, kReach));
  Held b(MakePrepLensCali(Classic(0.05, 0.0, 0.002, 1.1, -0.5), 1.0, kReach));
  for (const Point& p : Grid()) {
    Point x, y;
    a.map->Distort(x, p, kAspect, nullptr);
    b.map->Distort(y, p, kAspect, nullptr);
    // Exact equality, no tolerance: 0.3 and 0.0 as cubic term must give the same result.
    EXPECT_EQ(x, y);
  }
  // Vertical scaling alone: v divided by h, radii untouched.
  Held v(MakePrepLensCali(Classic(0, 0, 0, 1.25), 1.0, kReach));
  Point d;
  v.map->Distort(d, Point(0.4, 0.5), kAspect, nullptr);
  // 0.5 / 1.25 = 0.4, while u stays at 0.4.
  EXPECT_EQ(d, Point(0.4, 0.4));
}

TEST(CaliMapTest, InverseEdges) {
  // A negative quadratic alone: from 99% of the largest distorted radius on, the fold.
  QuadLensCali q(-0.2);
  double s = 0.0;
  EXPECT_EQ(q.RadialInvScale(q.foldClamp * 1.01, s), 1);
  // Radius times scale gives foldIn, so the undistorted radius is held at the fold, and the result
  // still counts as valid.
  EXPECT_DOUBLE_EQ(s, q.foldIn / (q.foldClamp * 1.01));
  EXPECT_EQ(q.RadialInvScale(0.0, s), 1);
  EXPECT_EQ(s, 1.0);
  // Beyond the inverse table: the outer ratio, not valid.
  QuartOnlyLensCali t(-0.1, 0.001);
  // Must be set before the table is built, as it bounds the sampling. Here r(1 - 0.1r² + 0.001r⁴)
  // stops growing near r = 1.882, so the table ends short of 2.0.
  t.maxRadius = 2.0;
  t.BuildInverseTable();
  EXPECT_EQ(t.RadialInvScale(t.invOut.back() * 1.01, s), 0);
  EXPECT_EQ(s, t.outerInvRatio);
  // A negative radius is refused with a neutral scale of 1, while zero below is accepted.
  EXPECT_EQ(t.RadialInvScale(-0.5, s), 0);
  EXPECT_EQ(s, 1.0);
  EXPECT_EQ(t.RadialInvScale(0.0, s), 1);
  // The samples end before the first that does not grow.
  for (int32_t i = 1; i < t.InvCount(); ++i) EXPECT_LT(t.invOut[i - 1], t.invOut[i]);
  // 500 samples per unit of radius, at most 2001.
  CubeLensCali wide(0.1, 0.01);
  wide.maxRadius = 6.0;
  wide.BuildInverseTable();
  // 6.0 * 500 would need 3000 steps, so the limit applies.
  EXPECT_EQ(wide.InvCount(), 2001);
}

TEST(CaliMapTest, EngineMapNeedsPreparing) {
  for (int32_t model : {2, 6, 10}) {
    PrepLens L;
    L.model = model;
    L.adv[0] = 0.03;
    L.advCount = 8;
    if (model == 10) L.adv[4] = L.adv[5] = 1.0;
    Held m(MakePrepLensCali(L, 1.0, kReach));
    // The 7 and the (5, 5) are start values that no expected result equals, so an output left
    // unwritten would be noticed.
    int32_t ok = 7;
    Point out(5, 5);
    m.map->Distort(out, Point(0.3, 0.2), kAspect, &ok);
    EXPECT_EQ(out, Point(0, 0));
    EXPECT_EQ(ok, 0);  // never the caller's old flag
    ok = 7;
    m.map->Undistort(out, Point(0.3, 0.2), kAspect, &ok);
    EXPECT_EQ(ok, 0);
    m.map->PrepareEngine(kAspect);
    SolverLensParms p = static_cast<SolverLensEngCali*>(m.map)->parms;
    const SolverLensEng e(p, kAspect);
    const double F = 1.0 / std::tan(0.5);
    for (const Point& x : Grid()) {
      int32_t a = 0, b = 0;
      m.map->Distort(out, x, kAspect, &a);
      // Compared exactly, since the map should do nothing but call an engine with the same
      // parameters and aspect; the valid flags must match as well.
      EXPECT_EQ(out, e.Distort(x, F, &b));
      EXPECT_EQ(a, b);
    }
  }
}

#if ZV_HAVE_OPENCV
// Maps at every pixel of a small frame of the map's aspect against
// cv::initUndistortRectifyMap with the converted coefficients: the Classic
// kinds and the engine's model 2.
TEST(CaliMapTest, MapsEqualOpenCvUndistortRectifyMap) {
  constexpr int W = 360, H = 240;  // aspect 1.5
  // f is half the diagonal, about 216.3 pixels. The Classic terms take the radius in half heights,
  // OpenCV in units of f, so the r² term is multiplied by s2 = (2f / H)² = 3.25 and the r⁴ term by
  // its square: -0.04 becomes -0.13 and 0.004 becomes 0.04225.
  const double f = std::hypot(W, H) / 2, s2 = (2 * f / H) * (2 * f / H);
  const cv::Matx33d K(f, 0, W / 2.0, 0, f, H / 2.0, 0, 0, 1);
  PrepLens adv;
  adv.model = 2;
  adv.advCount = 8;
  // OpenCV orders its coefficients k1, k2, p1, p2. Against the last row below, adv[0] and adv[3]
  // are k1 and k2, adv[1] is p2, and adv[2] is p1 with its sign reversed. These are not scaled by
  // s2.
  for (auto [i, v] : {std::pair{0, -0.1}, {3, 0.02}, {1, 0.004}, {2, -0.003}}) adv.adv[i] = v;
  struct Case {
    const char* name;
    PrepLens lens;
    cv::Vec4d D;
  };
  const Case cases[] = {
      {"classic quadratic", Classic(-0.04, 0, 0), {-0.04 * s2, 0, 0, 0}},
      {"classic barrel quartic", Classic(-0.04, 0, 0.004), {-0.04 * s2, 0.004 * s2 * s2, 0, 0}},
      {"classic pincushion quartic", Classic(0.05, 0, 0.01), {0.05 * s2, 0.01 * s2 * s2, 0, 0}},
      {"model 2", adv, {-0.1, 0.02, 0.003, 0.004}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat mx, my;
    // For each pixel of the corrected image this gives the position in the distorted one, so its
    // counterpart is Distort, not Undistort.
    cv::initUndistortRectifyMap(K, c.D, cv::noArray(), K, cv::Size(W, H), CV_32FC1, mx, my);
    Held m(MakePrepLensCali(c.lens, 1.0, kReach));
    m.map->PrepareEngine(kAspect);
    double worst = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // Pixel (0, 0) becomes (-1, -1) and (180, 120) the centre; the lines below turn the result
        // back into pixels.
        const Point p((x - W / 2.0) / (W / 2.0), (y - H / 2.0) / (H / 2.0));
        int32_t ok = 0;
        Point d;
        m.map->Distort(d, p, kAspect, &ok);
        ASSERT_EQ(ok, 1) << x << "," << y;
        const double dx = W / 2.0 + d.x * W / 2.0 - mx.at<float>(y, x);
        const double dy = H / 2.0 + d.y * H / 2.0 - my.at<float>(y, x);
        worst = std::max(worst, std::hypot(dx, dy));
      }
    // In pixels. OpenCV's map holds floats, so an exact match cannot be expected.
    EXPECT_LT(worst, 1e-3);
  }
}
#endif

TEST(CaliMapTest, LastReleaseDestroys) {
  // Static because a local struct cannot use the automatic variables of the function around it.
  static int deaths = 0;
  struct Counted : NullLensCali {
    ~Counted() override { ++deaths; }
  };
  CaliMap* m = new Counted;
  EXPECT_EQ(m->AddRef(), 1);
  EXPECT_EQ(m->AddRef(), 2);
  EXPECT_EQ(m->Release(), 1);
  EXPECT_EQ(deaths, 0);
  // The map is gone after this call, so m must not be used again; only the counter is read.
  EXPECT_EQ(m->Release(), 0);
  EXPECT_EQ(deaths, 1);
}

}  // namespace
