/*
 * Checks the coordinate side of the warp: a PrepPlan is filled in and handed with a source size
 * and flags to a PrepWarpPlan, which is then asked for sizes, rectangles and mapped points. No
 * image is touched. Points are normalised, with -1 and 1 at the frame's edges, except in the calls
 * that take pixels. Expected values come from hand arithmetic, from mapping a point there and
 * back, from OpenCV where it is built in, and from a Python script that is fed the same requests
 * through a text file.
 */
#include "prep/prepwarp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lens/calimap.h"

#if ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

// A request over a source of the given aspect with the output aspect equal to it.
void Neutral(PrepPlan& r, double aspect) {
  // Fields not set here keep what a new PrepPlan holds, so after this call a test sets just the
  // settings it is about.
  r.srcAspect = r.outAspect = aspect;
  r.interp = 0;
}

TEST(PrepWarpPlan, EdgeCases) {
  {  // neutral: every mode returns its input, sizes equal
    PrepPlan r;
    Neutral(r, 2.0);
    PrepWarpPlan p(r, 0, 1000, 500, 0);
    EXPECT_EQ(p.outW, 1000);
    EXPECT_EQ(p.outH, 500);
    EXPECT_EQ(p.paddedW, 1000);
    EXPECT_EQ(p.lensNull, 1);
    const double pts[][2] = {{0, 0}, {-1, -1}, {0.3, -0.7}, {1.5, 2.5}};
    // The list includes (1.5, 2.5), which lies outside the frame: mapping carries on past the
    // edges and does not clamp.
    for (auto& q : pts)
      for (int dir = 0; dir < 2; ++dir) {
        double o[2];
        // The mode is a set of bits: 2 is the stabiliser, 4 the lens, 8 the padding, and 1 picks
        // the direction. So 14 runs the three stages towards the output and 15 runs them towards
        // the source.
        ASSERT_EQ(p.MapPoint(14 | dir, q, o), 1);
        EXPECT_NEAR(o[0], q[0], 1e-12);
        EXPECT_NEAR(o[1], q[1], 1e-12);
      }
  }
  {  // left padding 0.1 on 1000 pixels
    PrepPlan r;
    Neutral(r, 2.0);
    // Padding is a fraction of the source size, rounded to whole pixels: 0.1 of 1000 adds 100
    // columns on the left, and source column 0 becomes padded column 100.
    r.padding[0] = 0.1;
    PrepWarpPlan p(r, 0, 1000, 500, 0);
    EXPECT_EQ(p.paddedW, 1100);
    EXPECT_EQ(p.padPixL, 100);
    // Pixel centres sit half a pixel in, so column 0 is at 0.5 * 2 / 1000 - 1 = -0.999. In the
    // padded frame the same column has its centre at 100.5 of 1100, about -0.8173.
    const double src0[2] = {(0 + 0.5) * 2 / 1000 - 1, 0};
    double o[2];
    ASSERT_EQ(p.MapPoint(WARP_PAD, src0, o), 1);
    EXPECT_NEAR(o[0], -1 + 2 * 100.5 / 1100, 1e-12);
    const double edge[2] = {-1, 0};
    // Mode 9 is the padding stage towards the source. It scales by 1.1 and shifts by -0.1, so -1
    // becomes -1.2: 100 columns outside a source whose half width is 500.
    ASSERT_EQ(p.MapPoint(9, edge, o), 1);
    EXPECT_NEAR(o[0], -1.2, 1e-12);
  }
  {  // application order, no output size: the unpadded width solves u + 2 rint(0.05 u) = 1100
    PrepPlan r;
    Neutral(r, 2.0);
    r.preApply = 1;
    r.padding[0] = r.padding[2] = 0.05;
    // The input already contains the padding here, and the plan has to find the size without it:
    // 1000 fits because 1000 + 50 + 50 = 1100. The content runs from column 50 up to 1050, the
    // right bound exclusive.
    PrepWarpPlan p(r, 0, 1100, 550, 0);
    EXPECT_EQ(p.srcW, 1000);
    EXPECT_EQ(p.paddedW, 1100);
    EXPECT_EQ(p.padPixL, 50);
    EXPECT_EQ(p.padPixR, 1050);
    EXPECT_EQ(p.outW, 1100);
  }
  {  // region of interest: half width 0.25 on 1920 pixels
    PrepPlan r;
    Neutral(r, 16.0 / 9);
    // The region is given as a centre and half sizes in normalised units. A half width of 0.25
    // about centre 0 covers a quarter of 1920, which is 480 columns around 960, hence 720 to 1200.
    // The half height is left alone and keeps the full 1080 rows.
    r.roi[2] = 0.25;
    PrepWarpPlan p(r, 0, 1920, 1080, 0);
    ASSERT_EQ(p.ComputeRects(), 0);
    EXPECT_EQ(p.outRect[0], 720);
    EXPECT_EQ(p.outRect[2], 1200);
    EXPECT_EQ(p.outRect[1], 0);
    EXPECT_EQ(p.outRect[3], 1080);
    // The needed source: the mapped border widened by 2 and 3 pixels.
    EXPECT_EQ(p.srcRect[0], 718);
    // The right bound is exclusive: the last column shown is 1199, and 3 more make 1202.
    EXPECT_EQ(p.srcRect[2], 1202);
  }
  {  // fill bounds, neutral
    PrepPlan r;
    Neutral(r, 16.0 / 9);
    PrepWarpPlan p(r, 0, 1920, 1080, 0);
    double in[4], out[4], zoom;
    // With nothing to warp the frame fills itself exactly, so both rectangles (left, top, right,
    // bottom) are the whole normalised frame and the zoom stays 1.
    p.FillBounds(in, out, zoom);
    const double want[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(in[i], want[i], 1e-12) << i;
      EXPECT_NEAR(out[i], want[i], 1e-12) << i;
    }
    EXPECT_NEAR(zoom, 1, 1e-12);
  }
  {  // 360 VR "Present": the output centre is the source centre
    PrepPlan r;
    Neutral(r, 2.0);
    r.vrMode = 1;
    PrepWarpPlan p(r, 0, 2048, 1024, 0);
    // VrOutToSrc works in pixels with whole numbers at the pixel centres, so the middle of 2048
    // columns is (2048 - 1) / 2 = 1023.5 and that of 1024 rows is 511.5.
    const double c[2] = {1023.5, 511.5};
    double o[2];
    ASSERT_EQ(p.VrOutToSrc(c, o), 1);
    EXPECT_NEAR(o[0], 1023.5, 1e-9);
    EXPECT_NEAR(o[1], 511.5, 1e-9);
    ASSERT_EQ(p.ComputeRects(), 0);
    EXPECT_EQ(p.srcRect[2], 2048);  // 360 VR needs the whole source
  }
}

// Numbers a damaged scene may hold: the plan maps nothing rather than
// dividing by zero, and sizes stay in range.
TEST(PrepWarpPlan, DamagedSettings) {
  struct Case {
    const char* what;
    double fov, zoom;
  };
  // The projection uses 1 / tan(fov / 2) and its inverse: a field of view of 0 makes the first
  // infinite, and pi drives it to practically 0, so the second blows up. A zoom of 0 flattens the
  // matrix, which then cannot be inverted for the other direction.
  const Case cases[] = {{"field of view 0", 0, 1}, {"field of view pi", kPi, 1}, {"zoom 0", kPi / 4, 0}};
  for (const Case& c : cases) {
    PrepPlan r;
    Neutral(r, 16.0 / 9);
    r.stabA.fixFov = c.fov;
    r.stabA.fixScale = c.zoom;
    PrepWarpPlan p(r, 0, 1920, 1080, 0);
    EXPECT_NE(p.ComputeRects(), 0) << c.what;
    const double q[2] = {0.1, 0.2};
    // The 5s must be overwritten: a failed MapPoint returns 0 and also writes (0, 0), so no stale
    // point is left in the result.
    double o[2] = {5, 5};
    EXPECT_EQ(p.MapPoint(15, q, o), 0) << c.what;
    EXPECT_EQ(o[0], 0);
    EXPECT_EQ(o[1], 0);
    EXPECT_EQ(p.MapPoint(14, q, o), 0) << c.what;
    const double pix[2] = {10, 10};
    EXPECT_EQ(p.OutPixToSrcPix(pix, o), 0) << c.what;
  }
  PrepPlan r;
  Neutral(r, 16.0 / 9);
  PrepWarpPlan p(r, 0, 1920, 1080, 0);
  // A sound plan still refuses coordinates that are not finite, whether normalised or in pixels,
  // and does not pass NaN or infinity on.
  const double bad[][2] = {{NAN, 0}, {0, INFINITY}, {-INFINITY, 1}};
  for (auto& q : bad) {
    double o[2] = {5, 5};
    EXPECT_EQ(p.MapPoint(15, q, o), 0);
    EXPECT_EQ(o[0], 0);
    EXPECT_EQ(p.OutPixToSrcPix(q, o), 0);
  }
  struct Size {
    int32_t outW, outH, resample, wantW, wantH, factor;
  };
  // Negative and zero output sizes count as unset and fall back to the source size. Large ones are
  // cut to 32768 on each side separately, so 100000 by 50000 ends up square. The resample setting
  // turns into a divisor: 3 gives 2 and halves 1920 to 960, 17 gives 4 and leaves 480, and -4
  // gives 1.
  const Size sizes[] = {{-5, -5, 1, 1920, 1080, 1},
                        {100000, 50000, 1, 32768, 32768, 1},
                        {0, 0, 3, 960, 540, 2},
                        {0, 0, 17, 480, 270, 4},
                        {0, 0, -4, 1920, 1080, 1}};
  for (const Size& s : sizes) {
    PrepPlan q;
    Neutral(q, 16.0 / 9);
    q.outWidth = s.outW, q.outHeight = s.outH, q.resample = s.resample;
    PrepWarpPlan d(q, 0, 1920, 1080, 0);
    EXPECT_EQ(d.outW, s.wantW) << s.outW << " " << s.resample;
    EXPECT_EQ(d.outH, s.wantH) << s.outW << " " << s.resample;
    EXPECT_EQ(d.factor, s.factor);
  }
}

// A rotation of the stabiliser turns points about the centre in the
// aspect-corrected plane; zoom scales them.
TEST(PrepWarpPlan, StabilisationRotatesAndZooms) {
  PrepPlan r;
  Neutral(r, 16.0 / 9);
  const double a = 16.0 / 9, ang = 0.3, z = 1.25;
  r.stabA.fixRotation = ang;
  r.stabA.fixScale = z;
  PrepWarpPlan p(r, 0, 1920, 1080, 0);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < 50; ++i) {
    const double q[2] = {u(rng), u(rng)};
    double o[2];
    // Without the direction bit the stage runs from source to output, so a zoom of 1.25 pushes
    // points away from the centre.
    ASSERT_EQ(p.MapPoint(WARP_STAB, q, o), 1);
    // In aspect-corrected units (x a, y) the map is a similarity about the centre.
    const double r0 = std::hypot(q[0] * a, q[1]), r1 = std::hypot(o[0] * a, o[1]);
    EXPECT_NEAR(r1 / r0, z, 1e-9);
    // The difference of two atan2 results can be off by a full turn, and remainder brings it back.
    // A point at 3.0 turned by 0.3 reads as -2.983; the difference -5.983 becomes 0.3 again.
    const double turn = std::remainder(std::atan2(o[1], o[0] * a) - std::atan2(q[1], q[0] * a), 2 * kPi);
    // fabs drops the sign, so this checks the size of the turn but not which way it goes.
    EXPECT_NEAR(std::fabs(turn), ang, 1e-9);
    double back[2];
    ASSERT_EQ(p.MapPoint(WARP_STAB | WARP_OUT_TO_SRC, o, back), 1);
    EXPECT_NEAR(back[0], q[0], 1e-12);
    EXPECT_NEAR(back[1], q[1], 1e-12);
  }
}

// Random requests: to the source (15) and back to the output (14) returns the
// point wherever both succeed (the lens kept inside its fold).
TEST(PrepWarpPlan, RoundTrips) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  int checked = 0;
  for (int k = 0; k < 200; ++k) {
    PrepPlan r;
    Neutral(r, 1.5 + 0.5 * u(rng));
    // max cuts the negative draws to 0, so about half of the sides have no padding and the others
    // have up to 0.1.
    for (double& pad : r.padding) pad = std::max(0.0, 0.1 * u(rng));
    // The lens multiplies a radius r by 1 + k r^2, which folds where 1 + 3 k r^2 = 0. At k = -0.04
    // that is r = 2.9, while the corner of a 2:1 frame is at about 2.24, so points inside the
    // frame stay clear of it.
    r.distort = 0.04 * u(rng);
    r.scale = 1 + 0.1 * u(rng);
    r.stabA.fixRotation = 0.2 * u(rng);
    r.stabA.fixScale = 1 + 0.2 * u(rng);
    r.stabA.fixMotion[0] = 0.05 * u(rng), r.stabA.fixMotion[1] = 0.05 * u(rng);
    r.stabA.fixFov = 0.6 + 0.3 * u(rng);
    for (int i = 0; i < 3; ++i) r.stabA.act[i] = 0.05 * u(rng), r.stabA.ref[i] = 0.05 * u(rng);
    // The two low bits of k choose the blend and the order, so any four requests in a row cover
    // their four combinations.
    r.stabBlend = k & 1;
    r.preApply = (k >> 1) & 1;
    if (k % 3 == 0) r.outWidth = 1280, r.outHeight = 720, r.outAspect = 16.0 / 9;
    PrepWarpPlan p(r, 0, 1920, 1080, 0);
    for (int i = 0; i < 20; ++i) {
      const double q[2] = {0.9 * u(rng), 0.9 * u(rng)};
      double o[2], back[2];
      // A point may leave the view or the range of the lens on either leg. Such a point has no
      // round trip to compare and is passed over.
      if (!p.MapPoint(15, q, o) || !p.MapPoint(14, o, back)) continue;
      EXPECT_NEAR(back[0], q[0], 1e-9) << k;
      EXPECT_NEAR(back[1], q[1], 1e-9) << k;
      ++checked;
    }
  }
  // 4000 points are tried and more than half must make the trip; without this floor a plan that
  // mapped nothing would pass.
  EXPECT_GT(checked, 2000);
}

#if ZV_HAVE_OPENCV
// The Classic lens against OpenCV's radial model on the same polynomial: the
// padded-normalised (u, v) is OpenCV's (a u, v) with k1 = quadratic, k2 = quartic.
TEST(PrepWarpPlan, ClassicLensMatchesOpenCv) {
  const double a = 16.0 / 9;
  PrepPlan r;
  Neutral(r, a);
  r.distort = -0.06;
  r.quartic = 0.01;
  PrepWarpPlan p(r, 0, 1920, 1080, 0);
  // A plan that took the lens for neutral would return its input unchanged, so this has to hold
  // before the comparison means anything.
  ASSERT_EQ(p.lensNull, 0);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-0.95, 0.95);
  std::vector<cv::Point3d> obj;
  std::vector<cv::Point2d> und;
  for (int i = 0; i < 200; ++i) {
    const double x = u(rng), y = u(rng);
    obj.emplace_back(a * x, y, 1.0);
    und.emplace_back(x, y);
  }
  // An identity camera with no rotation or shift, and points at depth 1, leave projectPoints
  // nothing to do but apply the distortion.
  const cv::Mat K = cv::Mat::eye(3, 3, CV_64F);
  // OpenCV orders the coefficients k1, k2, p1, p2, k3. The tangential pair and the sixth-power
  // term stay 0, as the plan's polynomial is given no counterpart for them.
  const cv::Mat dist = (cv::Mat_<double>(1, 5) << r.distort, r.quartic, 0, 0, 0);
  std::vector<cv::Point2d> proj;
  cv::projectPoints(obj, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, dist, proj);
  for (size_t i = 0; i < obj.size(); ++i) {
    double o[2];
    const double q[2] = {und[i].x, und[i].y};
    ASSERT_EQ(p.MapPoint(WARP_LENS | WARP_OUT_TO_SRC, q, o), 1);
    EXPECT_NEAR(o[0] * a, proj[i].x, 1e-6);
    EXPECT_NEAR(o[1], proj[i].y, 1e-6);
  }
  // Undistortion: OpenCV's iteration run to convergence.
  std::vector<cv::Point2d> distorted, back;
  for (auto& q : proj) distorted.push_back(q);
  // The inverse has no closed form and is approached step by step, so the limits are set tight
  // enough for the leftover error to stay below the 1e-6 compared here.
  cv::undistortPoints(distorted, back, K, dist, cv::noArray(), cv::noArray(),
                          cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 200, 1e-15));
  for (size_t i = 0; i < back.size(); ++i) {
    double o[2];
    // OpenCV's x carries the aspect factor: it is divided out before the call and multiplied back
    // into the result for the comparison.
    const double q[2] = {distorted[i].x / a, distorted[i].y};
    ASSERT_EQ(p.MapPoint(WARP_LENS, q, o), 1);
    EXPECT_NEAR(o[0] * a, back[i].x, 1e-6);
    EXPECT_NEAR(o[1], back[i].y, 1e-6);
  }
}
#endif

}  // namespace

#include "support/pyrun.h"
#include "support/tempdir.h"

namespace {

// MapPoint in every mode against a numpy reference written from the plan's
// formulas in double: random padding, Classic terms, scale, stabiliser records,
// output sizes, both orders and the 360 VR modes.
TEST(PrepWarpPlan, MapPointMatchesNumpy) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-1, 1);
  // The request is kept next to its points because it is used twice: written out as text for the
  // script, then used to build the plan once the answers are back.
  struct Sent {
    PrepPlan r;
    int32_t w, h;
    std::vector<double> pts;
  };
  std::vector<Sent> cases(160);
  std::string text;
  char buf[4096];
  for (size_t k = 0; k < cases.size(); ++k) {
    Sent& c = cases[k];
    PrepPlan& r = c.r;
    // Sizes change with k, from 1872 to 1920 columns and 1080 to 1096 rows, so rounding of the
    // padding is tried on different widths. The aspect is drawn separately, which makes the pixels
    // slightly non-square.
    c.w = 1920 - 8 * static_cast<int32_t>(k % 7);
    c.h = 1080 + 4 * static_cast<int32_t>(k % 5);
    r.srcAspect = 1.78 + 0.2 * u(rng);
    r.outAspect = (k % 4 == 0) ? 1.5 : r.srcAspect;
    for (double& p : r.padding) p = std::max(0.0, 0.08 * u(rng));
    r.distort = 0.08 * u(rng);
    // Cubic and quartic terms only where the lens is inverted by its table (not compared).
    const bool fwdOnly = k % 3 == 1;
    if (fwdOnly) r.cubic = 0.02 * u(rng), r.quartic = 0.02 * u(rng);
    r.scale = (k % 5 == 0) ? 1.0 : 1 + 0.1 * u(rng);
    StabFrame& s = r.stabA;
    for (int i = 0; i < 3; ++i) s.act[i] = 0.1 * u(rng), s.ref[i] = 0.1 * u(rng);
    s.fixMotion[0] = 0.05 * u(rng), s.fixMotion[1] = 0.05 * u(rng);
    s.fixRotation = 0.1 * u(rng);
    s.fixScale = 1 + 0.15 * u(rng);
    s.fixFov = 0.8 + 0.3 * u(rng);
    r.stabBlend = (k >> 1) & 1;
    r.preApply = (k % 8 == 3) ? 1 : 0;
    if (k % 6 == 2) r.outWidth = 1280, r.outHeight = 720;
    // One case in ten is a 360 VR one, and the tens digit steps through the modes: k = 9 gives 1,
    // 19 gives 2 and 29 gives 3.
    r.vrMode = (k % 10 == 9) ? static_cast<int32_t>(1 + (k / 10) % 3) : 0;
    // The script's 360 VR branch reacts to the stabiliser bit alone, so the lens terms are cleared
    // to keep both sides on the same map.
    if (r.vrMode) r.distort = r.cubic = r.quartic = 0, r.scale = 1;
    for (int i = 0; i < 6; ++i) c.pts.push_back(0.95 * u(rng)), c.pts.push_back(0.95 * u(rng));
    // The order here must match the script's slices: two sizes, 21 doubles read as v[2:23], six
    // integers as v[23:29], then the points from v[29:] on. 17 significant digits bring each
    // double back exactly.
    std::snprintf(buf, sizeof buf,
                  "%d %d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g "
                  "%.17g %.17g %.17g %.17g %.17g %.17g %d %d %d %d %d %d",
                  c.w, c.h, r.srcAspect, r.outAspect, r.padding[0], r.padding[1], r.padding[2], r.padding[3],
                  r.distort, r.cubic, r.quartic, r.scale, s.act[0], s.act[1], s.act[2], s.ref[0], s.ref[1], s.ref[2],
                  s.fixMotion[0], s.fixMotion[1], s.fixRotation, s.fixScale, s.fixFov, r.stabBlend, r.preApply,
                  r.outWidth, r.outHeight, r.vrMode, fwdOnly ? 1 : 0);
    text += buf;
    for (double p : c.pts) {
      std::snprintf(buf, sizeof buf, " %.17g", p);
      text += buf;
    }
    text += "\n";
  }
  TempDir dir;
  const std::string in = dir.File("cases.txt");
  {
    FILE* f = std::fopen(in.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // The script multiplies row vectors from the left, so products read in the order the steps
  // apply. For each point it prints 16 triples, one per mode: a flag, x and y. The flag is 1 for a
  // mapped point, 0 where the map must fail (behind the view, for example) and -1 where the lens
  // inverse is not to be compared, including radii past a fold.
  const std::string script = R"PY(
import sys, numpy as np
from math import pi
def Rx(a):
    c, s = np.cos(a), np.sin(a); return np.array([[1,0,0],[0,c,s],[0,-s,c]])
def Ry(a):
    c, s = np.cos(a), np.sin(a); return np.array([[c,0,-s],[0,1,0],[s,0,c]])
def Rz(a):
    c, s = np.cos(a), np.sin(a); return np.array([[c,s,0],[-s,c,0],[0,0,1]])
def R(a, b, c): return Rz(c) @ Rx(a) @ Ry(b)
inv = np.linalg.inv
def H(M, x, y):
    v = np.array([x, y, 1.0]) @ M
    if not v[2] > 0: return None
    return v[0] / v[2], v[1] / v[2]
def equi_dir(x, y, w, h):
    lat = (y + 0.5) / h * pi - pi / 2; lon = (x + 0.5) / w * 2 * pi - pi
    return np.array([np.sin(lon) * np.cos(lat), -np.sin(lat), -np.cos(lon) * np.cos(lat)])
def equi_pix(d, w, h):
    return ((np.arctan2(d[0], -d[2]) + pi) / (2 * pi) * w - 0.5,
            (pi / 2 - np.arctan2(d[1], np.hypot(d[2], d[0]))) / pi * h - 0.5)
for line in open(sys.argv[1]):
    v = line.split()
    W, Hh = int(v[0]), int(v[1])
    f = [float(t) for t in v[2:23]]
    sa, oa, pl, pt, pr, pb, k2, k3, k4, sc = f[:10]
    act = f[10:13]; ref = f[13:16]; mu, mv, rot, zoom, fov = f[16:21]
    blend, pre, ow, oh, vr, fwd = [int(t) for t in v[23:29]]
    pts = [float(t) for t in v[29:]]
    rn = lambda x: int(np.rint(x))
    if not pre:
        sw, sh = W, Hh; spa = sa * sh / sw
        pw = sw + rn(sw * pl) + rn(sw * pr); ph = sh + rn(sh * pt) + rn(sh * pb)
        pa = pw * spa / ph
        OW, OH = (ow, oh) if ow > 0 else (pw, ph); OA = oa
    else:
        def unp(n, a, b):
            u = rn(n / (a + 1 + b))
            for _ in range(3):
                s = u + rn(u * a) + rn(u * b)
                u += 1 if s < n else (-1 if s > n else 0)
            return u
        if ow > 0:
            sw, sh = ow, oh; pw = sw + rn(sw * pl) + rn(sw * pr); ph = sh + rn(sh * pt) + rn(sh * pb)
        else:
            pw, ph = W, Hh; sw, sh = unp(W, pl, pr), unp(Hh, pt, pb)
        spa = oa * sh / sw; pa = pw * spa / ph; OW, OH = W, Hh; OA = sa
    A = inv(R(act[1], act[0], act[2])); B = R(ref[1], ref[0], ref[2])
    Z = np.eye(3)
    if not vr:
        Z = R(0, 0, rot); Z[:2] *= zoom
    M = A @ (Z @ B) if blend else A @ inv(B) @ Z
    S = M @ R(mv, mu, 0) if not vr else M @ inv(R(mv, mu, rot))
    t = 1 / np.tan(fov / 2); ain = OA if vr else pa
    K = np.diag([t, -t * OA, -1.0]); Ki = np.diag([1 / t, -(1 / t) / ain, -1.0])
    s2o = Ki @ S @ K; o2s = inv(s2o)
    null = (k2 == 0 and k3 == 0 and k4 == 0 and sc == 1)
    def dist(x, y):
        if null: return x, y
        x, y = x / sc, y / sc
        r = np.hypot(pa * x, y); s = 1 + k2 * r * r + k3 * r ** 3 + k4 * r ** 4
        return x * s, y * s
    def undist(x, y):
        if null: return x, y
        rd = np.hypot(pa * x, y)
        if rd == 0: return 0.0, 0.0
        # The smallest positive real root of k4 r^5 + k3 r^4 + k2 r^3 + r - rd; none past a fold.
        roots = np.roots([k4, k3, k2, 0.0, 1.0, -rd])
        real = [z.real for z in roots if abs(z.imag) < 1e-9 and z.real > 0]
        if not real: return None
        ru = min(real)
        for _ in range(3):
            ru -= (ru * (1 + k2 * ru * ru + k3 * ru ** 3 + k4 * ru ** 4) - rd) / (1 + 3 * k2 * ru * ru + 4 * k3 * ru ** 3 + 5 * k4 * ru ** 4)
        return x * ru / rd * sc, y * ru / rd * sc
    sx, ox = 1 + pl + pr, pr - pl; sy, oy = 1 + pt + pb, pb - pt
    def vr_o2s(px, py):
        if vr == 1: d = equi_dir(px, py, OW, OH)
        else:
            xn = (px + 0.5) * 2 / OW - 1; yn = (py + 0.5) * 2 / OH - 1
            d = np.array([xn / t, -yn / (t * OA), -1.0]); d /= np.linalg.norm(d)
        return equi_pix(d @ inv(S), sw, sh)
    def vr_s2o(px, py):
        d = equi_dir(px, py, sw, sh) @ S
        if vr == 1: return equi_pix(d, OW, OH)
        if d[2] >= 0: return None
        xn = d[0] * t / -d[2]; yn = -d[1] * t * OA / -d[2]
        return (xn + 1) * OW / 2 - 0.5, (yn + 1) * OH / 2 - 0.5
    out = []
    for i in range(0, len(pts), 2):
        for mode in range(16):
            x, y = pts[i], pts[i + 1]; ok = True
            toS = mode & 1
            if vr:
                if mode & 2:
                    fw, fh, tw, th = (OW, OH, sw, sh) if toS else (sw, sh, OW, OH)
                    p = (vr_o2s if toS else vr_s2o)(fw * (x + 1) / 2 - 0.5, fh * (y + 1) / 2 - 0.5)
                    if p is None: ok = False
                    else: x, y = (p[0] + 0.5) * 2 / tw - 1, (p[1] + 0.5) * 2 / th - 1
            elif toS:
                if mode & 2:
                    p = H(o2s, x, y); ok = p is not None
                    if ok: x, y = p
                if ok and mode & 4: x, y = dist(x, y)
                if ok and mode & 8: x, y = x * sx + ox, y * sy + oy
            else:
                if fwd and mode & 4: ok = None
                if mode & 8: x, y = (x - ox) / sx, (y - oy) / sy
                if ok and mode & 4:
                    p = undist(x, y)
                    if p is None: ok = None
                    else: x, y = p
                if ok and mode & 2:
                    p = H(s2o, x, y); ok = p is not None
                    if ok: x, y = p
            out.append('%d %.17g %.17g' % (-1 if ok is None else (1 if ok else 0), x if ok else 0, y if ok else 0))
    print(' '.join(out))
)PY";
  int status = 0;
  const std::string res = RunPythonWith("/usr/bin/python3", script, in, &status);
  ASSERT_EQ(status, 0);
  std::istringstream lines(res);
  int compared = 0, failedBoth = 0;
  for (const Sent& c : cases) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream nums(line);
    PrepWarpPlan p(c.r, 0, c.w, c.h, 0);
    // Points outside, modes inside: the same nesting as in the script, since the triples are read
    // strictly in sequence.
    for (size_t i = 0; i < c.pts.size(); i += 2)
      for (int mode = 0; mode < 16; ++mode) {
        int ok;
        double ex, ey;
        nums >> ok >> ex >> ey;
        // The skip comes after the read, so the stream stays in step with the loops.
        if (ok < 0) continue;
        const double q[2] = {c.pts[i], c.pts[i + 1]};
        double o[2];
        const int got = p.MapPoint(mode, q, o);
        EXPECT_EQ(got, ok) << "case " << (&c - cases.data()) << " mode " << mode;
        if (!got || !ok) {
          ++failedBoth;
          continue;
        }
        EXPECT_NEAR(o[0], ex, 1e-9) << "case " << (&c - cases.data()) << " mode " << mode;
        EXPECT_NEAR(o[1], ey, 1e-9) << "case " << (&c - cases.data()) << " mode " << mode;
        ++compared;
      }
  }
  // 160 cases of 6 points in 16 modes make 15360 triples, so about a fifth may be skipped or fail
  // to map before this trips.
  EXPECT_GT(compared, 12000);
}

}  // namespace
