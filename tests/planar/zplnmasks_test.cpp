// The planar tracker's image half on a generated scene: in-plane masks, the coverage
// of trackers stacked in front, garbage mattes, the rectified patch and its average
// colour. Outlines are carried through the corners by OpenCV's perspectiveTransform
// and tested with pointPolygonTest; the patch is checked against warpPerspective.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imageio/rdrpool.h"
#include "planar/zcornerpin.h"
#include "planar/zmaskgen.h"
#include "planar/zplnaxs.h"
#include "roto/outline.h"
#include "roto/rotoaxs.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/shotcache.h"
#include "support/seqgen.h"
#include "support/trkscene.h"
#include "tracking/trkrec.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>

namespace {

using Img = std::unique_ptr<ZPImage>;
constexpr int kW = 200, kH = 150;

// A homography of the unit square into normalised image coordinates, as homogeneous
// corners (c3 = c1 + c2 - c0): the image of a plane rectangle seen in perspective.
struct Quad {
  double m[3][3];
  Vector Corner(double s, double t) const {
    return Vector(m[0][0] * s + m[0][1] * t + m[0][2], m[1][0] * s + m[1][1] * t + m[1][2],
                  m[2][0] * s + m[2][1] * t + m[2][2]);
  }
  // The frame pixel of plane point (s, t) (column x centred at x).
  cv::Point2d Pixel(double s, double t) const {
    const Vector c = Corner(s, t);
    return {(c.x / c.z + 1) * kW / 2 - 0.5, (c.y / c.z + 1) * kH / 2 - 0.5};
  }
};

std::vector<Point> Circle(double cs, double ct, double r, double aspect, int n) {
  std::vector<Point> p;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n;
    p.emplace_back(cs + r * std::cos(a), ct + aspect * r * std::sin(a));
  }
  return p;
}
std::vector<Point> Box(double s0, double t0, double s1, double t1) {
  return {Point(s0, t0), Point(s1, t0), Point(s1, t1), Point(s0, t1)};
}

// A plane outline in frame pixels, through the quad's homography (OpenCV).
std::vector<cv::Point2f> InFrame(const Quad& q, const std::vector<Point>& plane) {
  const std::vector<cv::Point2f> unit = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  std::vector<cv::Point2f> px;
  for (const cv::Point2f& u : unit) {
    const cv::Point2d p = q.Pixel(u.x, u.y);
    px.emplace_back(float(p.x), float(p.y));
  }
  const cv::Mat h = cv::getPerspectiveTransform(unit, px);
  std::vector<cv::Point2f> src, out;
  for (const Point& p : plane) src.emplace_back(float(p.x), float(p.y));
  cv::perspectiveTransform(src, out, h);
  return out;
}
// Signed distance of pixel (x, y) to the outline, positive inside.
double Inside(const std::vector<cv::Point2f>& poly, int x, int y) {
  return cv::pointPolygonTest(poly, cv::Point2f(float(x), float(y)), true);
}

class PlnMaskScene : public ::testing::Test {
 protected:
  // Frames 0 and 1 show colour(x, y) (16-bit RGB).
  void Open(const std::function<void(int, int, uint16_t*)>& colour) {
    rgb.assign(3 * kW * kH, 0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) colour(x, y, &rgb[3 * (y * kW + x)]);
    std::string first;
    for (int f = 0; f < 2; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "frm%04d.tif", f);
      ASSERT_TRUE(SeqGen::WriteTiff16(scene.dir.File(name), kW, kH, rgb.data()));
      if (f == 0) first = scene.dir.File(name);
    }
    FetcherSettings fs;
    fs.workerCount = 1, fs.framesInFlight = 1, fs.readOneFrame = 0;
    doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
    DocShotCacheTable(doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, 2)});
    scene.Fill([&] { doc.SetDouble(double(kW) / kH, A_SHOT, scene.shot, SHOT_ASPECT); });
  }
  void TearDown() override {
    doc.shot_caches.reset();
    FlushReaderPool();
  }
  // A 3-D planar tracker of object o (the camera when -1) over the quad at frame 0,
  // valid there, stacked at order.
  int32_t Planar(const Quad& q, int64_t order, int32_t o = -1, bool valid = true) {
    const int32_t t = scene.AddTracker(o);
    scene.Fill([&] {
      doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
      doc.SetInt(PLN_3D, A_TRACKER, t, TRACKER_PLNFLAGS);
      doc.SetLongId(order, A_TRACKER, t, TRACKER_PLNSTACK);
      const Vector c[4] = {q.Corner(0, 0), q.Corner(1, 0), q.Corner(0, 1), q.Corner(1, 1)};
      SetPlnCorners(axs, t, 0, c);
      const Vector m = q.Corner(0.5, 0.5);
      axs.SetTrkEnabled(t, 0, true);
      if (valid) axs.SetTrkFrame(t, 0, TRK_VALID, Point(m.x / m.z, m.y / m.z), 0.0, true);
    });
    return t;
  }
  void AddMask(int32_t t, const std::vector<Point>& pts, bool exclude, bool sharp) {
    scene.Fill([&] {
      int32_t i = PlnMaskCount(axs, t);
      for (size_t k = 0; k < pts.size(); ++k, ++i) {
        SetPlnMaskPoint(axs, t, i, pts[k]);
        int32_t f = sharp ? PLNMASK_SHARP : 0;
        if (k == 0) f |= PLNMASK_FIRST | (exclude ? PLNMASK_EXCLUDE : 0);
        SetPlnMaskFlags(axs, t, i, f);
      }
    });
  }
  PlnRect Whole() const { return PlnRect{0, 0, kW, kH}; }

  TrkScene scene{2};
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  std::vector<uint16_t> rgb;
};

// Quads of the scene: a large tilted one behind, two smaller in front.
const Quad kBack{{{0.9, 0.15, -0.5}, {-0.1, 0.8, -0.45}, {0.2, -0.15, 1.0}}};
const Quad kFrontA{{{0.5, 0.05, -0.6}, {0.02, 0.55, -0.5}, {-0.1, 0.1, 1.0}}};
const Quad kFrontB{{{0.45, -0.05, 0.05}, {0.05, 0.5, -0.1}, {0.05, 0.1, 1.0}}};

// Every pixel farther than 1.5 from each outline edge equals want(x, y); the band
// next to the edges lies within 0 .. 1.
void ExpectRegionMask(const ZPImage* m, const PlnRect& r, const std::function<double(int, int, double*)>& want) {
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->wid, r.x1 - r.x0);
  ASSERT_EQ(m->hei, r.y1 - r.y0);
  int checked = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      double margin = 1e9;
      const double w = want(x, y, &margin);
      const float got = m->Line(y - r.y0)[x - r.x0];
      ASSERT_GE(got, 0.0f);
      ASSERT_LE(got, 1.0f);
      if (margin > 1.5) {
        ASSERT_EQ(got, float(w)) << x << "," << y;
        ++checked;
      }
    }
  EXPECT_GT(checked, m->wid * m->hei / 2);
}

TEST_F(PlnMaskScene, CoverageAndOcclusionFollowTheCornersAndTheStack) {
  Open([](int, int, uint16_t* p) { p[0] = p[1] = p[2] = 30000; });
  const int32_t back = Planar(kBack, 10);
  const int32_t a = Planar(kFrontA, 20);  // an include circle: hides only the circle
  const int32_t b = Planar(kFrontB, 30);  // an exclude circle: hides its quad but the circle
  const int32_t late = Planar(kFrontB, 40, -1, false);  // not valid at frame 0
  const int32_t other = Planar(kBack, 50, scene.AddMoving());  // another object
  const double aa = GetPlnMainAspect(axs, a), ab = GetPlnMainAspect(axs, b);
  const std::vector<Point> circA = Circle(0.5, 0.5, 0.3, aa, 12), circB = Circle(0.45, 0.55, 0.25, ab, 12);
  AddMask(a, circA, false, false);
  AddMask(b, circB, true, false);
  const auto polyA = InFrame(kFrontA, Circle(0.5, 0.5, 0.3, aa, 720));
  const auto quadB = InFrame(kFrontB, Box(0, 0, 1, 1));
  const auto polyB = InFrame(kFrontB, Circle(0.45, 0.55, 0.25, ab, 720));
  const auto quadBack = InFrame(kBack, Box(0, 0, 1, 1));

  // Coverage of one tracker over a region cut from the frame.
  const PlnRect part{30, 20, 170, 130};
  Img covB(RenderPlnCoverage(axs, b, 0, part));
  ExpectRegionMask(covB.get(), part, [&](int x, int y, double* margin) {
    const double q = Inside(quadB, x, y), c = Inside(polyB, x, y);
    *margin = std::min(std::fabs(q), std::fabs(c));
    return q > 0 && c < 0 ? 0.0 : 1.0;
  });
  EXPECT_EQ(covB->x0, 30);
  EXPECT_EQ(covB->y0, 20);
  EXPECT_EQ(covB->fullwid, kW);
  // Without masks the whole quad hides.
  Img covBack(RenderPlnCoverage(axs, back, 0, Whole()));
  ExpectRegionMask(covBack.get(), Whole(), [&](int x, int y, double* margin) {
    const double q = Inside(quadBack, x, y);
    *margin = std::fabs(q);
    return q > 0 ? 0.0 : 1.0;
  });

  // The tracker behind is hidden by both in front; neither by the one behind, the
  // invalid one or the other object's.
  Img occ(AddPlnOcclusion(axs, back, nullptr, 0, Whole()));
  ExpectRegionMask(occ.get(), Whole(), [&](int x, int y, double* margin) {
    const double ca = Inside(polyA, x, y), q = Inside(quadB, x, y), cb = Inside(polyB, x, y);
    *margin = std::min({std::fabs(ca), std::fabs(q), std::fabs(cb)});
    return ca > 0 || (q > 0 && cb < 0) ? 0.0 : 1.0;
  });
  Img occA(AddPlnOcclusion(axs, a, nullptr, 0, Whole()));
  ExpectRegionMask(occA.get(), Whole(), [&](int x, int y, double* margin) {
    const double q = Inside(quadB, x, y), cb = Inside(polyB, x, y);
    *margin = std::min(std::fabs(q), std::fabs(cb));
    return q > 0 && cb < 0 ? 0.0 : 1.0;
  });
  EXPECT_EQ(AddPlnOcclusion(axs, b, nullptr, 0, Whole()), nullptr);
  EXPECT_EQ(AddPlnOcclusion(axs, other, nullptr, 0, Whole()), nullptr);
  (void)late;

  // Put on a one-plane image, the occlusion becomes its weight plane.
  PlnRect r = Whole();
  ZPImage* grey = NewZPImage(kW, kH, 1);
  ZPImage* weighted = AddPlnOcclusion(axs, a, grey, 0, r);
  ASSERT_NE(weighted, nullptr);
  ASSERT_EQ(weighted->nchan, 2);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(weighted->Line(y, 0)[x], occA->Line(y)[x]);
  delete weighted;

  // Regions the corners miss, and empty regions, give none.
  EXPECT_EQ(RenderPlnCoverage(axs, b, 0, PlnRect{0, 0, 5, 5}), nullptr);
  EXPECT_EQ(RenderPlnCoverage(axs, b, 0, PlnRect{50, 50, 50, 60}), nullptr);
}

TEST_F(PlnMaskScene, InPlaneMasksIncludeExcludeAndOrder) {
  Open([](int, int, uint16_t* p) { p[0] = p[1] = p[2] = 30000; });
  const int32_t t = Planar(kBack, 10);
  const int w = 120, h = 90;
  PlnBBox box;
  EXPECT_EQ(RenderPlnMasks(axs, t, w, h, &box), nullptr);
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(box.y0, 0);
  EXPECT_EQ(box.x1, w - 1);
  EXPECT_EQ(box.y1, h - 1);
  const double a = GetPlnMainAspect(axs, t);
  // Plane raster: s over 4 w quarter pixels; pixel column i holds sub-columns 4i .. 4i + 3.
  auto dist = [&](int x, int y, double cs, double ct, double r) {
    const double s = (x + 0.375) / w, tt = (y + 0.375) / h;
    return r - std::hypot(s - cs, (tt - ct) / a);
  };
  const double pix = 1.5 * std::max(1.0 / w, 1.0 / (h * a));  // a raster pixel and a half, square units
  // An include circle: 1 inside, 0 elsewhere, the box around it.
  AddMask(t, Circle(0.5, 0.5, 0.3, a, 12), false, false);
  Img inc(RenderPlnMasks(axs, t, w, h, &box));
  ASSERT_NE(inc, nullptr);
  ExpectRegionMask(inc.get(), PlnRect{0, 0, w, h}, [&](int x, int y, double* margin) {
    const double d = dist(x, y, 0.5, 0.5, 0.3);
    *margin = std::fabs(d) / pix * 1.5;
    return d > 0 ? 1.0 : 0.0;
  });
  EXPECT_NEAR(box.x0, 0.2 * w, 1.5);
  EXPECT_NEAR(box.x1, 0.8 * w, 1.5);
  // An exclusion box over its middle, applied later, wins there.
  AddMask(t, Box(0.4, 0.4, 0.6, 0.6), true, true);
  Img both(RenderPlnMasks(axs, t, w, h, nullptr));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double s = (x + 0.375) / w, tt = (y + 0.375) / h;
      const bool inBox = s > 0.4 + pix && s < 0.6 - pix && tt > 0.4 + 1.5 / h && tt < 0.6 - 1.5 / h;
      if (inBox) ASSERT_EQ(both->Line(y)[x], 0.0f) << x << "," << y;
      const double d = dist(x, y, 0.5, 0.5, 0.3);
      const bool outBox = s < 0.4 - pix || s > 0.6 + pix || tt < 0.4 - 1.5 / h || tt > 0.6 + 1.5 / h;
      if (outBox && std::fabs(d) > pix * 1.5) ASSERT_EQ(both->Line(y)[x], d > 0 ? 1.0f : 0.0f) << x << "," << y;
    }
  // A first mask that excludes starts from all 1 with the full box.
  const int32_t u = Planar(kBack, 11);
  AddMask(u, Circle(0.5, 0.5, 0.3, a, 12), true, false);
  Img exc(RenderPlnMasks(axs, u, w, h, &box));
  ExpectRegionMask(exc.get(), PlnRect{0, 0, w, h}, [&](int x, int y, double* margin) {
    const double d = dist(x, y, 0.5, 0.5, 0.3);
    *margin = std::fabs(d) / pix * 1.5;
    return d > 0 ? 0.0 : 1.0;
  });
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(box.x1, w - 1);
}

TEST_F(PlnMaskScene, GarbageMattesOnlyFromFreeEnabledSplines) {
  Open([](int, int, uint16_t* p) { p[0] = p[1] = p[2] = 30000; });
  const double aspect = double(kW) / kH;
  RotoAxs roto(doc);
  // The new scene's full-frame spline belongs to the camera: no matte.
  EXPECT_EQ(RenderRotoOcclusion(doc, scene.shot, 0, Whole()), nullptr);
  int32_t s = -1;
  scene.Fill([&] { s = roto.NewSpline(scene.shot, kSplineCircle, Point(-0.4, -0.3), Point(0.4, 0.3)); });
  // The matte is the inside of the spline's outline at the frame, its points placed
  // at 0.5 W (1 + x / aspect) - 0.5 across; the outline is a circle on the two points
  // as its diameter.
  SplineOutline outline;
  EvalSplineOutline(outline, doc, s, 0);
  std::vector<cv::Point2f> poly;
  for (const Point& p : outline.points)
    poly.emplace_back(float(0.5 * kW * (1 + p.x / aspect) - 0.5), float(0.5 * kH * (1 + p.y) - 0.5));
  const double cx = kW / 2.0 - 0.5, cy = kH / 2.0 - 0.5, rad = 0.5 * std::hypot(0.8 / aspect * kW / 2, 0.6 * kH / 2);
  const PlnRect r{20, 10, 180, 140};
  Img m(RenderRotoOcclusion(doc, scene.shot, 0, r));
  ExpectRegionMask(m.get(), r, [&](int x, int y, double* margin) {
    const double d = Inside(poly, x, y);
    *margin = std::fabs(d);
    EXPECT_LT(std::fabs(d - (rad - std::hypot(x - cx, y - cy))), 1.5);  // a spline circle
    return d > 0 ? 0.0 : 1.0;
  });
  // Marked to be ignored, attached to an object, or disabled at the frame: none.
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"ignored", [&] { doc.SetInt(1, A_SPLINE, s, SPLINE_IGNORE); }},
      {"on an object", [&] { doc.SetInt(scene.camera, A_SPLINE, s, SPLINE_OBJ); }},
      {"disabled", [&] { roto.SetSplineEnable(s, 0, false); }},
  };
  for (const auto& c : cases) {
    scene.Fill([&] {
      doc.SetInt(0, A_SPLINE, s, SPLINE_IGNORE);
      doc.SetInt(-1, A_SPLINE, s, SPLINE_OBJ);
      roto.SetSplineEnable(s, 0, true);
    });
    Img on(RenderRotoOcclusion(doc, scene.shot, 0, r));
    EXPECT_NE(on, nullptr) << c.what;
    scene.Fill(c.change);
    EXPECT_EQ(RenderRotoOcclusion(doc, scene.shot, 0, r), nullptr) << c.what;
  }
  // A region away from the matte gets none.
  scene.Fill([&] { roto.SetSplineEnable(s, 0, true); doc.SetInt(0, A_SPLINE, s, SPLINE_IGNORE);
                   doc.SetInt(-1, A_SPLINE, s, SPLINE_OBJ); });
  EXPECT_EQ(RenderRotoOcclusion(doc, scene.shot, 0, PlnRect{0, 0, 10, 10}), nullptr);
}

TEST_F(PlnMaskScene, PatchEqualsWarpPerspectiveWithOcclusionWeights) {
  Open([](int x, int y, uint16_t* p) {
    for (int k = 0; k < 3; ++k)
      p[k] = uint16_t(32000 + 12000 * std::sin(x / (9.0 + 2 * k)) + 12000 * std::cos(y / (7.0 + 3 * k)));
  });
  const int32_t back = Planar(kBack, 10);
  Img patch(BuildPlnPatch(axs, back, 0, 0, 0, true));
  ASSERT_NE(patch, nullptr);
  ASSERT_EQ(patch->nchan, 4);
  double c[12];
  for (int k = 0; k < 4; ++k) {
    const Vector v = kBack.Corner(k & 1, k >> 1);
    c[3 * k] = v.x, c[3 * k + 1] = v.y, c[3 * k + 2] = v.z;
  }
  int32_t w = 0, h = 0;
  PlnRectSize(kW, kH, double(kW) / kH, c, 1, 1.0, &w, &h);
  ASSERT_EQ(patch->wid, w);
  ASSERT_EQ(patch->hei, h);
  EXPECT_EQ(patch->whiteval, 65535.0f);
  // Patch pixel (x, y) is plane point (x / (w - 1), y / (h - 1)).
  const std::vector<cv::Point2f> dst = {{0, 0}, {w - 1.0f, 0}, {0, h - 1.0f}, {w - 1.0f, h - 1.0f}};
  std::vector<cv::Point2f> src;
  for (const auto& d : dst) {
    const cv::Point2d p = kBack.Pixel(d.x / (w - 1), d.y / (h - 1));
    src.emplace_back(float(p.x), float(p.y));
  }
  const cv::Mat m = cv::getPerspectiveTransform(dst, src);
  cv::Mat frame(kH, kW, CV_32FC3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int k = 0; k < 3; ++k) frame.at<cv::Vec3f>(y, x)[k] = rgb[3 * (y * kW + x) + k];
  cv::Mat ref;
  cv::warpPerspective(frame, ref, m, cv::Size(w, h), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  int checked = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const cv::Point2d p = kBack.Pixel(double(x) / (w - 1), double(y) / (h - 1));
      if (p.x < 1 || p.y < 1 || p.x > kW - 2 || p.y > kH - 2) continue;
      ASSERT_EQ(patch->Line(y, 0)[x], 1.0f) << x << "," << y;
      // OpenCV's positions step by 1/32 pixel; the texture changes by at most
      // 12000 / 7 + 12000 / 9 per pixel in each direction.
      for (int k = 0; k < 3; ++k)
        ASSERT_NEAR(patch->Line(y, k + 1)[x], ref.at<cv::Vec3f>(y, x)[k], 2 * (12000 / 7.0 + 12000 / 9.0) / 32 + 1)
            << x << "," << y << " " << k;
      ++checked;
    }
  EXPECT_GT(checked, w * h / 2);

  // A tracker in front takes its quad out of the weights.
  Planar(kFrontA, 20);
  const auto quadA = InFrame(kFrontA, Box(0, 0, 1, 1));
  scene.Fill([&] { doc.SetInt(4, A_TRACKER, back, TRACKER_CHANNEL); });  // luminance
  Img hidden(BuildPlnPatch(axs, back, 0, w, h, false));
  ASSERT_NE(hidden, nullptr);
  ASSERT_EQ(hidden->nchan, 2);
  int zeros = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const cv::Point2d p = kBack.Pixel(double(x) / (w - 1), double(y) / (h - 1));
      if (p.x < 2 || p.y < 2 || p.x > kW - 3 || p.y > kH - 3) continue;
      const double d = Inside(quadA, int(std::lround(p.x)), int(std::lround(p.y)));
      if (d > 2.5) {
        ASSERT_EQ(hidden->Line(y, 0)[x], 0.0f) << x << "," << y;
        ++zeros;
      }
      if (d < -2.5) ASSERT_EQ(hidden->Line(y, 0)[x], 1.0f) << x << "," << y;
    }
  EXPECT_GT(zeros, 100);
}

TEST_F(PlnMaskScene, AverageColourIsTheMaskedMean) {
  // Left half colour A, right half colour B.
  const uint16_t A[3] = {10000, 20000, 30000}, B[3] = {50000, 40000, 5000};
  Open([&](int x, int, uint16_t* p) {
    for (int k = 0; k < 3; ++k) p[k] = x < kW / 2 ? A[k] : B[k];
  });
  // A 2-D tracker over pixels 60 .. 140 by 40 .. 100: the patch is 81 x 61, its
  // column i on frame column 60 + i (40 of A, 41 of B).
  auto U = [](double x) { return (x + 0.5) * 2 / kW - 1; };
  auto V = [](double y) { return (y + 0.5) * 2 / kH - 1; };
  auto flat = [&] {
    const int32_t k = scene.AddTracker();
    scene.Fill([&] {
      doc.SetInt(4, A_TRACKER, k, TRACKER_TYPE);
      doc.SetInt(0, A_TRACKER, k, TRACKER_PLNFLAGS);
      const Vector c[4] = {Vector(U(60), V(40), 1), Vector(U(140), V(40), 1), Vector(U(60), V(100), 1),
                           Vector(U(140), V(100), 1)};
      SetPlnCorners(axs, k, 0, c);
    });
    return k;
  };
  const int32_t t = flat();
  Vector got;
  ASSERT_TRUE(AvgPlnColor(axs, t, 0, &got));
  const double want[3] = {(40.0 * A[0] + 41.0 * B[0]) / 81 / 65535, (40.0 * A[1] + 41.0 * B[1]) / 81 / 65535,
                          (40.0 * A[2] + 41.0 * B[2]) / 81 / 65535};
  EXPECT_NEAR(got.x, want[0], 1e-6);
  EXPECT_NEAR(got.y, want[1], 1e-6);
  EXPECT_NEAR(got.z, want[2], 1e-6);
  // An include mask on the left part measures A alone.
  AddMask(t, Box(0.05, 0.1, 0.4, 0.9), false, true);
  ASSERT_TRUE(AvgPlnColor(axs, t, 0, &got));
  EXPECT_NEAR(got.x, A[0] / 65535.0, 1e-6);
  EXPECT_NEAR(got.y, A[1] / 65535.0, 1e-6);
  EXPECT_NEAR(got.z, A[2] / 65535.0, 1e-6);
  // Excluding the whole plane leaves no weight: (0, 0, 0), still measured.
  const int32_t z = flat();
  AddMask(z, Box(-0.5, -0.5, 1.5, 1.5), true, true);
  got = Vector(1, 1, 1);
  ASSERT_TRUE(AvgPlnColor(axs, z, 0, &got));
  EXPECT_EQ(got, Vector(0, 0, 0));
  // A tracker on no shot: nothing measured.
  const int32_t o = scene.AddMoving();
  scene.Fill([&] { doc.SetInt(-1, A_OBJECT, o, OBJ_SHOT); });
  const int32_t lost = scene.AddTracker(o);
  scene.Fill([&] { doc.SetInt(4, A_TRACKER, lost, TRACKER_TYPE); });
  got = Vector(1, 1, 1);
  EXPECT_FALSE(AvgPlnColor(axs, lost, 0, &got));
  EXPECT_EQ(got, Vector(0, 0, 0));
}

}  // namespace
#endif
