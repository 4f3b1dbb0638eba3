// The straight-line lens solver on points of straight 3-D edges seen through
// known lenses: lens recovery with the field of view held, the sums over
// lines, the line rules of its script methods, and worker independence.
#include "lens/strait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "lens/groovy.h"

namespace {

constexpr double kDeg = 0.017453292519943295;
constexpr double kAspect = 16.0 / 9.0;
constexpr int32_t kWidth = 1920, kHeight = 1080;

// The lens that films the lines. Angles are in degrees here and turn into radians in Frame.
struct TrueLens {
  int32_t type = 1;
  double fovDeg = 60.0, q = 0.0;
  double u0 = 0.0, v0 = 0.0, tx = 0.0, ty = 0.0;  // centre and tilt, held
};

// A small deterministic generator: uniform in [0, 1) and Gaussian.
class Lcg {
 public:
  // Unsigned arithmetic wraps modulo 2 to the 64, which the generator relies on. The seed is
  // scrambled so that neighbouring seeds such as 40 and 41 start far apart.
  explicit Lcg(uint64_t seed) : s_(seed * 2862933555777941757ull + 3037000493ull) {}
  double Uniform() {
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the upper 53 bits, as many as a double holds exactly, and divides by 2 to the 53. The
    // largest result is therefore still below 1.
    return static_cast<double>(s_ >> 11) * (1.0 / 9007199254740992.0);
  }
  double Range(double a, double b) { return a + (b - a) * Uniform(); }
  double Gauss() {
    // Box-Muller from two uniform draws. The lower bound keeps the logarithm finite when the first
    // draw is 0.
    const double u = std::max(Uniform(), 1e-300), v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  uint64_t s_;
};

// Copies the lens onto a solver, both the filming camera and the one under test. The aspect and
// its inverse must change together, and SetLensType follows as a separate step.
void Frame(QyLensSolver& s, const TrueLens& L) {
  s.aspect = kAspect;
  s.invAspect = 1.0 / kAspect;
  s.imageWidth = kWidth;
  s.lensfov = L.fovDeg * kDeg;
  s.quadratic = L.q;
  s.uvCenter[0] = L.u0;
  s.uvCenter[1] = L.v0;
  s.tilt[0] = L.tx;
  s.tilt[1] = L.ty;
  s.tiltOn = L.tx != 0.0 || L.ty != 0.0;
}

// Lines of image points on straight 3-D segments whose ends are seen inside
// the frame; noise is a standard deviation in pixels.
std::vector<std::vector<Point>> Film(const TrueLens& L, int lines, int points, double noisePx,
                                     uint64_t seed) {
  QyLensSolver cam;
  Frame(cam, L);
  EXPECT_TRUE(cam.SetLensType(L.type, QY_RADIAL));
  Lcg rng(seed);
  std::vector<std::vector<Point>> out;
  // Tries random segments until enough were accepted, so the number of draws depends on how many
  // were refused.
  while (static_cast<int>(out.size()) < lines) {
    double a[3], b[3];
    cam.ImageToRay(rng.Range(-0.97, 0.97), rng.Range(-0.97, 0.97), a);
    cam.ImageToRay(rng.Range(-0.97, 0.97), rng.Range(-0.97, 0.97), b);
    // Different depths at the two ends make the segment run obliquely in space. A straight 3-D
    // segment images as a straight line in a distortion-free perspective lens, so the bend seen is
    // the lens's.
    const double da = rng.Range(2, 8), db = rng.Range(2, 8);
    std::vector<Point> line;
    for (int k = 0; k < points; ++k) {
      // Samples the middles of equal parts: ten points run from 0.05 to 0.95, and the ends
      // themselves are left out.
      const double t = (k + 0.5) / points;
      const double p[3] = {(1 - t) * a[0] * da + t * b[0] * db, (1 - t) * a[1] * da + t * b[1] * db,
                           (1 - t) * a[2] * da + t * b[2] * db};
      double img[2];
      if (!cam.RayToImage(p, img) || std::fabs(img[0]) > 1 || std::fabs(img[1]) > 1) continue;
      // Noise comes after the frame check, so a point may end up slightly outside. It is drawn
      // even when noisePx is 0, so one seed gives the same segments at any noise level.
      img[0] += noisePx * rng.Gauss() * 2.0 / kWidth;
      img[1] += noisePx * rng.Gauss() * 2.0 / kHeight;
      line.emplace_back(img[0], img[1]);
    }
    // Segments that mostly leave the frame are dropped, and fewer than three points would carry no
    // information about bending.
    if (static_cast<int>(line.size()) >= points / 2 && line.size() >= 3) out.push_back(line);
  }
  return out;
}

void AddLines(Strait& s, const std::vector<std::vector<Point>>& lines) {
  for (const auto& l : lines) {
    // Points go to the line added last, so the line has to come first.
    s.AddLine();
    for (const Point& p : l) s.AddPoint(p.x, p.y);
  }
}

// A solver of the lens's type with the field of view held and the quadratic free.
void Prepare(Strait& s, const TrueLens& L, double quadratic) {
  Frame(s, L);
  // Replaces the true value that Frame has just set, so the solver starts from the caller's guess.
  s.quadratic = quadratic;
  s.doLens = 0;
  ASSERT_TRUE(s.SetLensType(L.type, QY_RADIAL | QY_OPT_QUADRATIC));
}

}  // namespace

TEST(Strait, RecoversTheQuadraticWithTheFieldOfViewHeld) {
  const struct {
    const char* name;
    TrueLens lens;
  } cases[] = {{"perspective barrel", {1, 60.0, -0.08}},
               {"perspective pincushion", {1, 45.0, 0.06}},
               {"wide perspective barrel", {1, 90.0, -0.15}},
               {"off-centre tilted perspective", {1, 65.0, -0.1, 0.03, -0.02, 0.02, -0.01}},
               {"equidistant fisheye", {4, 120.0, -0.05}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = Film(c.lens, 30, 15, 0.0, 7);
    Strait s;
    Prepare(s, c.lens, 0.0);
    AddLines(s, lines);
    // Shows that the start is visibly wrong, at more than half a pixel, before the update brings
    // it below 0.02.
    EXPECT_GT(s.ErrorRms(), 0.5);
    s.UpdateLens();
    EXPECT_NEAR(s.quadratic, c.lens.q, 0.01 * std::fabs(c.lens.q));
    EXPECT_NEAR(s.lensfov, c.lens.fovDeg * kDeg, 1e-15);
    EXPECT_LT(s.ErrorRms(), 0.02);
  }
}

TEST(Strait, DistortionFreeLensAndDegreesOfFreedom) {
  const TrueLens flat{1, 50.0, 0.0};
  const auto lines = Film(flat, 20, 10, 0.0, 11);
  Strait s;
  Prepare(s, flat, 0.0);
  // With nothing to divide by, the error is 0 and not NaN.
  EXPECT_EQ(s.ErrorRms(), 0.0);  // no lines
  AddLines(s, lines);
  EXPECT_LT(s.ErrorRms(), 1e-6);

  // 3 points: one degree of freedom; 2 points: nothing, and alone they give 0.
  const auto noisy = Film(flat, 3, 12, 1.0, 12);
  const struct {
    size_t points;
    double dof;
  } rows[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {12, 10}};
  // A line of n points leaves n - 2 degrees of freedom once a plane is fitted, so 12 points give
  // 10.
  for (const auto& r : rows) {
    StraitLine l;
    l.points.assign(noisy[0].begin(), noisy[0].begin() + static_cast<std::ptrdiff_t>(r.points));
    // Starting at 0.5 shows that FitLine adds to the value it is given and does not overwrite it.
    double dof = 0.5;
    const double e = s.FitLine(l, *s.work[0], dof);
    EXPECT_EQ(dof, 0.5 + r.dof) << r.points;
    if (r.dof == 0) EXPECT_EQ(e, 0.0) << r.points;
    if (r.points == 12) EXPECT_GT(e, 0.0);
  }
  Strait two;
  Prepare(two, flat, 0.0);
  for (const auto& l : noisy) {
    two.AddLine();
    two.AddPoint(l[0].x, l[0].y);
    // Film keeps lines with at least 6 of the 12 points, so index 5 exists.
    two.AddPoint(l[5].x, l[5].y);
  }
  EXPECT_EQ(two.ErrorRms(), 0.0);
}

TEST(Strait, LinesWithoutAPlaneCountNothing) {
  const TrueLens L{1, 60.0, -0.05};
  const auto lines = Film(L, 6, 10, 0.5, 21);
  Strait base;
  Prepare(base, L, -0.03);
  AddLines(base, lines);
  const double want = base.ErrorRms();
  ASSERT_GT(want, 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    Point bad;
  } rows[] = {{"not a number", {nan, 0.1}}, {"infinite", {0.2, inf}}};
  for (const auto& r : rows) {
    Strait s;
    Prepare(s, L, -0.03);
    // The bad line goes in the middle, at index 3, so lines on both sides of it must still be
    // counted.
    AddLines(s, {lines[0], lines[1], lines[2]});
    s.AddLine();
    s.AddPoint(0.1, 0.1);
    s.AddPoint(r.bad.x, r.bad.y);
    s.AddPoint(-0.3, 0.2);
    s.AddPoint(0.4, -0.1);
    AddLines(s, {lines[3], lines[4], lines[5]});
    // Exact equality: a single bad point drops its whole line, including the three good points,
    // which would otherwise add one degree of freedom.
    EXPECT_EQ(s.ErrorRms(), want) << r.name;
    double dof = 0;
    EXPECT_EQ(s.FitLine(*s.lines[3], *s.work[0], dof), 0.0) << r.name;
    EXPECT_EQ(dof, 0.0) << r.name;
  }
}

TEST(Strait, FiveLinesSumByHalving) {
  const TrueLens L{1, 60.0, -0.08};
  Strait s;
  Prepare(s, L, -0.02);
  // Lines of very different errors, so that the order of the sum shows.
  const double noise[5] = {3.0, 0.001, 0.3, 0.01, 30.0};
  // The lines get 7 to 11 points, so their degrees of freedom are 5, 6, 7, 8 and 9, which add up
  // to 35.
  for (int i = 0; i < 5; ++i) AddLines(s, Film(L, 1, 7 + i, noise[i], 40 + i));
  double e[5], d[5];
  for (int i = 0; i < 5; ++i) {
    d[i] = 0;
    e[i] = s.FitLine(*s.lines[i], *s.work[0], d[i]);
  }
  // The order is by strides of 4, 2 and 1: first 4 goes into 0, then 2 into 0 and 3 into 1, and
  // last 1 into 0. Adding from left to right could round differently.
  const double sumE = ((e[0] + e[4]) + e[2]) + (e[1] + e[3]);
  const double sumD = ((d[0] + d[4]) + d[2]) + (d[1] + d[3]);
  EXPECT_EQ(sumD, 35.0);
  ParallelTaskPool pool(3);
  s.pool = &pool;
  // Half the width, 960, turns image units into pixels.
  EXPECT_EQ(s.ErrorRms(), std::sqrt(sumE / sumD) * (kWidth * 0.5));
  EXPECT_EQ(s.lineErr.data()[0], sumE);  // summed in place
  EXPECT_EQ(s.lineDof.data()[0], sumD);
  // The sums have overwritten the first entries by now, yet LineErr still gives the line's own
  // value. It stays in image units, without the pixel factor.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.LineErr(i), std::sqrt(e[i] / d[i])) << i;
}

TEST(Strait, SameResultsOnOneAndSixteenWorkers) {
  const TrueLens L{1, 70.0, -0.1};
  const auto lines = Film(L, 50, 20, 0.3, 5);
  ParallelTaskPool one(1), sixteen(16);
  double err[2], quad[2];
  int i = 0;
  for (ParallelTaskPool* p : {&one, &sixteen}) {
    Strait s;
    s.pool = p;
    // The pool is already set on the solver here, so the line fits run on it from the start.
    Prepare(s, L, 0.0);
    AddLines(s, lines);
    s.UpdateLens();
    quad[i] = s.quadratic;
    err[i++] = s.ErrorRms();
  }
  // Exact equality, since the grouping of the sum depends on the number of lines and not on the
  // workers.
  EXPECT_EQ(quad[0], quad[1]);
  EXPECT_EQ(err[0], err[1]);
  EXPECT_NEAR(quad[0], L.q, 0.01);
}

TEST(Strait, ScriptMethods) {
  KdvInterp in;
  in.SetQuiet(true);
  struct Arg {
    char kind;  // 'n' number, 'p' point
    double x, y;
  };
  auto call = [&](Strait& s, const char* name, std::vector<Arg> given) {
    // Keeps the arguments alive through the call, as args holds bare pointers to them.
    std::vector<KdvHold> held;
    std::vector<KdvRef*> args;
    for (const Arg& a : given) {
      held.push_back(a.kind == 'p' ? static_cast<KdvRef*>(NewPointThing(&in, a.x, a.y, 1)) : NewDoubleThing(&in, a.x, 1));
      args.push_back(held.back().Get());
    }
    return s.CallMethod(&in, name, args.data(), static_cast<int32_t>(args.size()), 3);
  };

  // Line rules: L adds a line, P a point, C culls; the resulting point counts.
  const struct {
    const char* ops;
    std::vector<size_t> counts;
  } rules[] = {{"P", {}},
               {"PLPP", {2}},
               {"LPPPC", {3}},
               {"LPPC", {}},
               {"LC", {}},
               {"C", {}},
               {"LPPPLPC", {3}},
               {"LPPPLPPPPC", {3, 4}},
               {"LPPPLPPCC", {3}},
               {"LLPPCC", {}}};
  for (const auto& r : rules) {
    Strait s;
    for (const char* o = r.ops; *o; ++o) {
      if (*o == 'L') EXPECT_FALSE(call(s, "AddLine", {}));
      if (*o == 'P') EXPECT_FALSE(call(s, "AddPoint", {{'p', 0.1, 0.2}}));
      if (*o == 'C') EXPECT_FALSE(call(s, "CullLine", {}));
    }
    std::vector<size_t> got;
    for (const auto& l : s.lines) got.push_back(l->points.size());
    EXPECT_EQ(got, r.counts) << r.ops;
  }
  EXPECT_EQ(in.ErrorCount(), 0);

  // Wrong argument kinds or counts end in the script's error and change nothing.
  Strait s;
  call(s, "AddLine", {});
  call(s, "AddPoint", {{'n', 0.5, 0}});
  call(s, "AddPoint", {{'p', 0.1, 0.2}, {'p', 0.3, 0.4}});
  call(s, "AddPoint", {});
  call(s, "AddLine", {{'n', 1, 0}});
  call(s, "LineErr", {});
  // Three wrong AddPoint calls, one AddLine and one LineErr.
  EXPECT_EQ(in.ErrorCount(), 5);
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_TRUE(s.lines[0]->points.empty());
  // Before a lens type, mapping is an error, not a crash.
  call(s, "LineErr", {{'n', 0, 0}});
  call(s, "RMSErr", {});
  EXPECT_EQ(in.ErrorCount(), 7);

  const TrueLens L{1, 60.0, -0.05};
  Prepare(s, L, 0.0);
  // Removes the line left from the error checks, so index 0 is the first filmed line.
  s.lines.clear();
  for (const auto& l : Film(L, 3, 10, 0.0, 3)) {
    call(s, "AddLine", {});
    for (const Point& p : l) call(s, "AddPoint", {{'p', p.x, p.y}});
  }
  call(s, "AddLine", {});  // an empty last line
  const double rms = call(s, "RMSErr", {})->ToDouble();
  EXPECT_GT(rms, 0.1);
  const struct {
    // Indexes round to the nearest whole number, with halves to even: 2.5 gives 2 and -0.4 gives
    // 0, while -0.6 gives -1 and falls outside. 4.5e9 does not fit 32 bits, so the range has to be
    // tested before the conversion.
    double index;
    int line;  // -1: outside the lines
  } rows[] = {{0, 0},   {2, 2},   {1.4, 1},   {-0.4, 0},   {2.5, 2},    {3, 3},     {4, -1},
              {-1, -1}, {-0.6, -1}, {1e300, -1}, {-1e300, -1}, {std::nan(""), -1}, {4.5e9, -1}};
  for (const auto& r : rows) {
    const KdvHold v = call(s, "LineErr", {{'n', r.index, 0}});
    ASSERT_TRUE(v) << r.index;
    if (r.line < 0) {
      // An index outside the lines is answered with -1 and raises no script error.
      EXPECT_EQ(v->ToDouble(), -1.0) << r.index;
    } else {
      EXPECT_EQ(v->ToDouble(), s.LineErr(r.line)) << r.index;
      // Index 3 is the empty line: it exists, so it gives 0 and not -1.
      EXPECT_EQ(v->ToDouble() > 0.0, r.line < 3) << r.index;
    }
  }
  // Asking for single lines leaves the total unchanged.
  EXPECT_EQ(call(s, "RMSErr", {})->ToDouble(), rms);
  EXPECT_EQ(in.ErrorCount(), 7);
}

#if ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

// The quadratic found for a perspective lens, as OpenCV's first radial
// coefficient, straightens the edges.
TEST(Strait, FoundLensStraightensEdgesInOpenCv) {
  for (const TrueLens L : {TrueLens{1, 60.0, -0.08}, TrueLens{1, 75.0, 0.05}}) {
    SCOPED_TRACE(L.q);
    const auto lines = Film(L, 30, 15, 0.0, 17);
    Strait s;
    Prepare(s, L, 0.0);
    AddLines(s, lines);
    s.UpdateLens();
    // The focal length in half widths; for 60 degrees it is about 1.732, or 1663 pixels after
    // scaling by 960.
    const double focal = 1.0 / std::tan(s.lensfov / 2.0);
    const double f = focal * kWidth / 2.0;
    const cv::Matx33d K(f, 0, kWidth / 2.0, 0, f, kHeight / 2.0, 0, 0, 1);
    // The solver's quadratic goes with image radius in half widths, OpenCV's with radius at unit
    // depth, which is smaller by the focal length. Squared, this gives the factor: at 60 degrees
    // it is 3, so -0.08 becomes -0.24.
    const cv::Vec4d dist(s.quadratic * focal * focal, 0, 0, 0);
    double worst = 0.0;
    for (const auto& l : lines) {
      std::vector<cv::Point2d> px, und;
      for (const Point& p : l) px.emplace_back((p.x + 1) * kWidth / 2.0, (p.y + 1) * kHeight / 2.0);
      // Passing K again as the last matrix returns pixels; without it the points would come back
      // at unit depth and the limit below would mean something else. The iteration count is raised
      // so the inversion converges well below that limit.
      cv::undistortPoints(px, und, K, dist, cv::noArray(), K,
                          cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 200, 1e-14));
      // Distance from the total-least-squares line.
      cv::Vec4d fit;
      // The fit holds a unit direction followed by a point on the line, so the cross product of
      // the offset with the direction is the distance in pixels.
      cv::fitLine(und, fit, cv::DIST_L2, 0, 1e-9, 1e-9);
      for (const auto& u : und)
        worst = std::max(worst, std::fabs((u.x - fit[2]) * fit[1] - (u.y - fit[3]) * fit[0]));
    }
    EXPECT_LT(worst, 0.05);
  }
}
#endif
