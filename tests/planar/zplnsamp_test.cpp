// The planar sampler's record: grid counts and steps from the preferences, the
// decoding order of candidates, the search region of 2-D trackers (predicted and
// keyed), the reduced level's size, the anti-alias kernels and the ownership of
// shared image pairs.
#include "planar/zplnsamp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "planar/zfilter.h"
#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "scenedb/rowattr.h"
#include "support/trkscene.h"
#include "tracking/trkrec.h"

namespace {

constexpr double kDeg = M_PI / 180;

class PlnSamplerTest : public ::testing::Test {
 protected:
  // A planar tracker of motion flags tracked at frame 0 over the corners (image
  // units), its reference point there recorded as its position.
  int32_t Tracked(int32_t flags, const Point* c) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
      doc.SetInt(flags, A_TRACKER, t, TRACKER_PLNFLAGS);
      const Vector v[4] = {Vector(c[0].x, c[0].y, 1), Vector(c[1].x, c[1].y, 1), Vector(c[2].x, c[2].y, 1),
                           Vector(c[3].x, c[3].y, 1)};
      SetPlnCorners(axs, t, 0, v);
      axs.SetTrkEnabled(t, 0, true);
      axs.SetTrkFrame(t, 0, TRK_VALID, PlnPlanePoint(v, false, GetPlnCenter(axs, t)), 0.0, true);
    });
    return t;
  }
  TrkScene scene{20};
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
};

const Point kQuad[4] = {Point(-0.2, -0.1), Point(0.1, -0.12), Point(-0.18, 0.15), Point(0.12, 0.2)};

TEST_F(PlnSamplerTest, GridCountsAndStepsFromThePreferences) {
  const int32_t t = Tracked(0, kQuad);
  PlnSampler s(doc, t);
  s.width = 1920, s.height = 1080;
  const struct {
    const char* what;
    double w, angle, scale;
    int32_t nx, nRot, nScale;
    double rotStep, logScaleStep;
  } cases[] = {
      // q = 0.015 / 2 / (4 / 1920) = 3.6; 2.5 / 1 rounds to 2 (ties to even); ln 1.015 / ln 1.005 = 2.985.
      {"defaults", 0.015, 2.5 * kDeg, 1.015, 9, 5, 7, 1.25 * kDeg, std::log(1.015) / 3},
      {"1.5 steps or less", 1.5 * 2 * 4 / 1920.0, 1.5 * kDeg, 1.0, 1, 1, 1, 0, 0},
      {"just over", 1.51 * 2 * 4 / 1920.0, 1.6 * kDeg, 1.0076, 5, 5, 5, 0.8 * kDeg, std::log(1.0076) / 2},
      {"position only", 0.015, 0.0, 1.0, 9, 1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    s.searchSize = Point(c.w, 0.0);
    s.angleRange = c.angle;
    s.scaleRange = c.scale;
    s.SetupGrid();
    EXPECT_EQ(s.nx, c.nx) << c.what;
    EXPECT_EQ(s.ny, 1) << c.what;
    EXPECT_EQ(s.nRot, c.nRot) << c.what;
    EXPECT_NEAR(s.rotStep, c.rotStep, 1e-15) << c.what;
    EXPECT_EQ(s.nScale, c.nScale) << c.what;
    EXPECT_NEAR(s.logScaleStep, c.logScaleStep, 1e-15) << c.what;
    EXPECT_DOUBLE_EQ(s.xStep, 4.0 / 1920) << c.what;
    EXPECT_DOUBLE_EQ(s.yStep, 4.0 / 1080) << c.what;
    EXPECT_EQ(s.CandidateCount(), c.nx * c.nRot * c.nScale) << c.what;
  }
}

TEST_F(PlnSamplerTest, CandidatesDecodeScaleFastestAndMoveTheStartCorners) {
  const int32_t t = Tracked(6, kQuad);
  PlnSampler s(doc, t);
  s.nx = 3, s.ny = 5, s.nRot = 3, s.nScale = 7;
  const struct {
    int32_t i;
    PlnGridPlace want;
  } cases[] = {
      {0, {-1, -2, -1, -3}}, {1, {-1, -2, -1, -2}}, {7, {-1, -2, 0, -3}},
      {21, {-1, -1, -1, -3}}, {105, {0, -2, -1, -3}}, {3 * 5 * 3 * 7 - 1, {1, 2, 1, 3}},
  };
  for (const auto& c : cases) {
    const PlnGridPlace p = s.DecodeCandidate(c.i);
    EXPECT_EQ(p.dx, c.want.dx) << c.i;
    EXPECT_EQ(p.dy, c.want.dy) << c.i;
    EXPECT_EQ(p.dr, c.want.dr) << c.i;
    EXPECT_EQ(p.ds, c.want.ds) << c.i;
  }
  // The middle candidate is the start quad at the search centre; rotation and scale
  // act in square units (v over the image aspect).
  s.aspect = 16.0 / 9, s.invAspect = 9.0 / 16;
  s.searchCentre = Point(0.05, -0.02);
  for (int k = 0; k < 4; ++k) s.cornerOffsets[k] = kQuad[k] - Point(-0.04, 0.03);
  s.xStep = 0.002, s.yStep = 0.003, s.rotStep = 2 * kDeg, s.logScaleStep = 0.01;
  const int32_t middle = s.CandidateCount() / 2;
  double c[12];
  s.CandidateCorners(middle, c);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(c[3 * k], 0.05 + s.cornerOffsets[k].x, 1e-15);
    EXPECT_NEAR(c[3 * k + 1], -0.02 + s.cornerOffsets[k].y, 1e-15);
    EXPECT_EQ(c[3 * k + 2], 1.0);
  }
  // One step of each: column +1, row -1, rotation +1, scale +2.
  const int32_t i = middle + 2 + 7 - 21 + 105;
  s.CandidateCorners(i, c);
  const Point mid(0.05 + 0.002, -0.02 - 0.003);
  const double ang = 2 * kDeg, sc = std::exp(0.02);
  for (int k = 0; k < 4; ++k) {
    const Point o = s.cornerOffsets[k];
    const double qx = o.x, qy = o.y / s.aspect;  // square units
    const double rx = sc * (std::cos(ang) * qx - std::sin(ang) * qy), ry = sc * (std::sin(ang) * qx + std::cos(ang) * qy);
    EXPECT_NEAR(c[3 * k], mid.x + rx, 1e-15) << k;
    EXPECT_NEAR(c[3 * k + 1], mid.y + ry * s.aspect, 1e-15) << k;
  }
}

TEST_F(PlnSamplerTest, PredictedSearchOfA2DTracker) {
  const double angle = 3 * kDeg, scl = 0.02;
  for (int32_t flags : {0, 6}) {
    const int32_t t = Tracked(flags, kQuad);
    scene.Fill([&] {
      SetPlnRotSearch(axs, t, angle);
      SetPlnSclSearch(axs, t, scl);
    });
    PlnSampler s(doc, t);
    ASSERT_EQ(s.SetupSearch2D(1), 1) << flags;
    EXPECT_EQ(s.searchKeyed, 0);
    // Predicted from frame 0: the reference point's image there.
    Vector v[4];
    GetPlnCorners(axs, t, 0, v, nullptr, nullptr);
    const Point ref = PlnPlanePoint(v, false, s.centre);
    EXPECT_NEAR(s.searchCentre.x, ref.x, 1e-6);
    EXPECT_NEAR(s.searchCentre.y, ref.y, 1e-6);
    const Point size = axs.GetTrkSearch(t, 1);
    EXPECT_EQ(s.searchSize, size);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(s.cornerOffsets[k].x, kQuad[k].x - ref.x, 1e-12);
      EXPECT_NEAR(s.cornerOffsets[k].y, kQuad[k].y - ref.y, 1e-12);
    }
    if (flags == 0) {
      // "2D T": position only; the box is the quad widened by half the search size.
      EXPECT_EQ(s.nRot, 1);
      EXPECT_EQ(s.nScale, 1);
      EXPECT_NEAR(s.searchBox[0], s.searchCentre.x - ref.x - 0.2 - size.x / 2, 1e-6);
      EXPECT_NEAR(s.searchBox[2], s.searchCentre.x - ref.x + 0.12 + size.x / 2, 1e-6);
      EXPECT_NEAR(s.searchBox[1], s.searchCentre.y - ref.y - 0.12 - size.y / 2, 1e-6);
      EXPECT_NEAR(s.searchBox[3], s.searchCentre.y - ref.y + 0.2 + size.y / 2, 1e-6);
    } else {
      EXPECT_EQ(s.angleRange, angle);
      EXPECT_EQ(s.scaleRange, 1.0 + scl);
      EXPECT_EQ(s.nRot, 7);   // 3 steps: 2 rint(3) + 1
      EXPECT_EQ(s.nScale, 9);  // ln 1.02 / ln 1.005 = 3.97
      // The box holds every corner of the grid's largest placements.
      const int32_t n = s.CandidateCount();
      for (int32_t i : {0, n - 1, s.nScale - 1, s.nScale * (s.nRot - 1)}) {
        PlnSampler g(doc, t);
        ASSERT_EQ(g.SetupSearch2D(1), 1);
        g.searchCentre = s.searchCentre;  // the centre candidate column and row
        g.nx = g.ny = 1;
        double c[12];
        g.CandidateCorners(i % (s.nRot * s.nScale), c);
        for (int k = 0; k < 4; ++k) {
          EXPECT_GE(c[3 * k], s.searchBox[0] + size.x / 2 - 1e-12);
          EXPECT_LE(c[3 * k], s.searchBox[2] - size.x / 2 + 1e-12);
        }
      }
    }
  }
}

TEST_F(PlnSamplerTest, KeyedSearchPolygonSmallerThanTheQuad) {
  const int32_t t = Tracked(0, kQuad);
  // Search keys at frame 3 nearer together than the quad's corners.
  const Point keys[4] = {Point(-0.05, -0.04), Point(0.03, -0.04), Point(-0.05, 0.05), Point(0.03, 0.05)};
  scene.Fill([&] {
    for (int k = 0; k < 4; ++k) SetPlnSearchKey(axs, t, k, 3, keys[k]);
  });
  PlnSampler s(doc, t);
  ASSERT_EQ(s.SetupSearch2D(3), 1);
  EXPECT_EQ(s.searchKeyed, 1);
  EXPECT_EQ(s.searchPoly[0], keys[0]);
  EXPECT_EQ(s.searchPoly[2], keys[3]);
  EXPECT_EQ(s.searchPoly[3], keys[2]);
  EXPECT_EQ(s.searchPoly[4], keys[0]);
  // Low bound xmin - min offset is above the high bound xmax - max offset; the range
  // spans both and the grid is centred between them.
  double lo = 1e30, hi = -1e30, loy = 1e30, hiy = -1e30;
  for (const Point& o : s.cornerOffsets) lo = std::min(lo, o.x), hi = std::max(hi, o.x), loy = std::min(loy, o.y), hiy = std::max(hiy, o.y);
  const double low = -0.05 - lo, high = 0.03 - hi;
  ASSERT_GT(low, high);
  EXPECT_NEAR(s.searchCentre.x, (low + high) / 2, 1e-15);
  EXPECT_NEAR(s.searchSize.x, low - high, 1e-15);
  EXPECT_NEAR(s.searchCentre.y, ((-0.04 - loy) + (0.05 - hiy)) / 2, 1e-15);
  EXPECT_EQ(s.searchBox[0], -0.05);
  EXPECT_EQ(s.searchBox[3], 0.05);
}

TEST_F(PlnSamplerTest, NoFrameToStartFrom) {
  const int32_t t = scene.AddTracker();
  scene.Fill([&] { doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE); });
  PlnSampler s(doc, t);
  EXPECT_EQ(s.SetupSearch2D(4), 0);
}

// A 3-D tracker's search: its start pose is the rectangle of the nearest valid frame
// centred on the predicted reference point (plus the point's offset from the pose
// centre), with the camera's seed field of view when known; the grid's row step is
// in pose units.
TEST_F(PlnSamplerTest, Search3DStartPoseAndCandidates) {
  const double aspect = scene.Aspect();
  PlnPose start;
  const double sv[8] = {0.05, -0.04, 0.4, -0.3, 0.2, 0.45, 1.4, std::tan(50 * kDeg / 2)};
  std::copy(sv, sv + 8, start.v);
  Vector hom[4];
  Point pos[4];
  PlnCornersFromPose(start, aspect, hom, pos);
  for (int32_t flags : {int32_t(PLN_3D), int32_t(PLN_3D | PLN_KNOWNFOV)}) {
    const int32_t t = Tracked(flags, pos);
    scene.SetFov(scene.camera, 1, 40 * kDeg);
    PlnSampler s(doc, t);
    PlnPose P;
    ASSERT_EQ(s.SetupSearch3D(1, &P), 1) << flags;
    PlnPose fit;
    ASSERT_NE(PlnPoseFromCorners(pos, aspect, &fit), 0);
    EXPECT_NEAR(P.v[PLNPOSE_CX], fit.v[PLNPOSE_CX], 1e-6) << flags;
    EXPECT_NEAR(P.v[PLNPOSE_CY], fit.v[PLNPOSE_CY], 1e-6) << flags;
    EXPECT_NEAR(P.v[PLNPOSE_CY] * aspect, s.searchCentre.y, 1e-12);
    for (int q : {PLNPOSE_RX, PLNPOSE_RY, PLNPOSE_RZ, PLNPOSE_SIZE, PLNPOSE_ASPECT})
      EXPECT_EQ(P.v[q], fit.v[q]) << flags << " " << q;
    EXPECT_NEAR(P.v[PLNPOSE_TANFOV], flags & PLN_KNOWNFOV ? std::tan(20 * kDeg) : fit.v[PLNPOSE_TANFOV], 1e-12);
    // No flag tests in 3-D: rotation and scale ranges from the tracker's settings.
    EXPECT_EQ(s.angleRange, doc.GetDouble(A_TRACKER, t, TRACKER_PLNROTMAX));
    EXPECT_EQ(s.nRot, 5);
    EXPECT_EQ(s.nScale, 7);
    EXPECT_NEAR(s.yStep, 4.0 / s.height / aspect, 1e-15);
    const int32_t mid = s.CandidateCount() / 2;
    const PlnPose m = s.CandidatePose(mid, P), step = s.CandidatePose(mid + 1 + s.nScale, P);
    for (int q = 0; q < 8; ++q) EXPECT_EQ(m.v[q], P.v[q]) << q;
    EXPECT_NEAR(step.v[PLNPOSE_SIZE], P.v[PLNPOSE_SIZE] * std::exp(s.logScaleStep), 1e-15);
    EXPECT_NEAR(step.v[PLNPOSE_RZ], P.v[PLNPOSE_RZ] + s.rotStep, 1e-15);
    // The search corners shown for the frame are the search box's.
    Point c[4];
    ASSERT_TRUE(GetPlnSearchCorners(axs, t, 1, c));
    EXPECT_EQ(c[0], Point(s.searchBox[0], s.searchBox[1]));
    EXPECT_EQ(c[3], Point(s.searchBox[2], s.searchBox[3]));
  }
}

TEST_F(PlnSamplerTest, SearchCornersFromKeysOrNone) {
  const int32_t t = Tracked(0, kQuad);
  const Point keys[4] = {Point(-0.3, -0.2), Point(0.2, -0.2), Point(-0.3, 0.3), Point(0.2, 0.3)};
  scene.Fill([&] {
    for (int k = 0; k < 4; ++k) SetPlnSearchKey(axs, t, k, 2, keys[k]);
  });
  Point c[4];
  ASSERT_TRUE(GetPlnSearchCorners(axs, t, 2, c));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(c[k], keys[k]);
  const int32_t lost = scene.AddTracker();
  scene.Fill([&] { doc.SetInt(4, A_TRACKER, lost, TRACKER_TYPE); });
  EXPECT_FALSE(GetPlnSearchCorners(axs, lost, 2, c));
}

TEST(PlnReducedSizeTest, QuarterHalfOrNone) {
  const struct {
    int32_t w, h, rw, rh, factor;
  } cases[] = {{201, 1000, 101, 500, 2}, {200, 1000, 200, 1000, 0}, {401, 401, 101, 101, 4}, {1000, 401, 250, 101, 4}};
  for (const auto& c : cases) {
    int32_t rw = 0, rh = 0;
    EXPECT_EQ(PlnReducedSize(c.w, c.h, &rw, &rh), c.factor) << c.w << "x" << c.h;
    EXPECT_EQ(rw, c.rw) << c.w << "x" << c.h;
    EXPECT_EQ(rh, c.rh) << c.w << "x" << c.h;
  }
}

TEST_F(PlnSamplerTest, KernelsFollowThePixelAspectAndPairsAreFreedOnce) {
  const int32_t t = scene.AddTracker();
  const struct {
    double pixelAspect;
    int32_t f;
    double across, down;
  } cases[] = {{0.5, 4, 0.65 * 4, 0.65 * 2}, {2.0, 4, 0.65 * 2, 0.65 * 4}, {1.0, 2, 0.65 * 2, 0.65 * 2}};
  for (const auto& c : cases) {
    PlnSampler s(doc, t);
    s.pixelAspect = c.pixelAspect;
    s.SetKernels(c.f);
    int hx = 0, hy = 0;
    EXPECT_EQ(s.kernelX, ZGaussKernel(c.across, &hx)) << c.pixelAspect;
    EXPECT_EQ(s.kernelY, ZGaussKernel(c.down, &hy)) << c.pixelAspect;
    EXPECT_EQ(s.kernelHalfX, hx);
    EXPECT_EQ(s.kernelHalfY, hy);
  }
  // One image held twice in each pair, another pair distinct: each freed once.
  PlnSampler s(doc, t);
  s.refImage = s.refImageBlurred = NewZPImage(8, 8, 1);
  s.refPatch = NewZPImage(8, 8, 2);
  s.refPatchReduced = NewZPImage(4, 4, 2);
  s.maskFull = s.maskReduced = NewZPMask(8, 8);
  s.frameImage = s.frameImageBlurred = NewZPImage(8, 8, 3);
}

}  // namespace
