// 3-D planar tracking of a rectangle that tilts and turns while the camera zooms out,
// drawn by formula on a frame wider than the solves' default derivative step allows:
// every frame is the pinhole image K [r1 r2 t] of a textured plane, and the true
// corners and field of view come from the same camera.
#include "planar/zplntrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "imageio/rdrpool.h"
#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "support/seqgen.h"
#include "support/trkscene.h"
#include "tracking/trkrec.h"

namespace {

constexpr double kDeg = M_PI / 180.0;

// A textured rectangle in front of a pinhole camera, frame by frame: every pixel is
// the mean of 3 x 3 samples of the plane through the inverse of H = K [r1 r2 t].
class PlaneShot {
 public:
  static constexpr int kW = 960, kH = 540;
  static constexpr double kHalfW = 0.5, kHalfH = 0.3;  // the rectangle, plane units

  explicit PlaneShot(int frames) : frames_(frames) {}
  virtual ~PlaneShot() = default;
  virtual double Fov(int f) const = 0;  // horizontal
  virtual double Gain(int) const { return 1.0; }  // on every colour of frame f
  // The plane's angles (first side, second side, roll) and its centre in the camera.
  virtual void Place(int f, double* angles, double* t) const = 0;
  // H maps plane points (X, Y, 1) to pixel positions (pixel centres at integers).
  void H(int f, double* h) const {
    const double fpx = (kW / 2.0) / std::tan(Fov(f) / 2);
    double a[3], t[3];
    Place(f, a, t);
    const double cx = std::cos(a[0]), sx = std::sin(a[0]), cy = std::cos(a[1]), sy = std::sin(a[1]);
    const double cz = std::cos(a[2]), sz = std::sin(a[2]);
    // The first two columns of R = Rz Ry Rx: the plane's axes in the camera.
    const double r[3][2] = {{cz * cy, cz * sy * sx - sz * cx}, {sz * cy, sz * sy * sx + cz * cx}, {-sy, cy * sx}};
    const double K[3][3] = {{fpx, 0, kW / 2.0 - 0.5}, {0, fpx, kH / 2.0 - 0.5}, {0, 0, 1}};
    const double P[3][3] = {{r[0][0], r[0][1], t[0]}, {r[1][0], r[1][1], t[1]}, {r[2][0], r[2][1], t[2]}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) h[3 * i + j] = K[i][0] * P[0][j] + K[i][1] * P[1][j] + K[i][2] * P[2][j];
  }
  // The rectangle's corners at f in pixels, projected from its 3-D corners: (-,-),
  // (+,-), (-,+), (+,+).
  void Corners(int f, Point* px) const {
    double h[9];
    H(f, h);
    const double sg[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
      const double X = sg[k][0] * kHalfW, Y = sg[k][1] * kHalfH;
      const double w = h[6] * X + h[7] * Y + h[8];
      px[k] = Point((h[0] * X + h[1] * Y + h[2]) / w, (h[3] * X + h[4] * Y + h[5]) / w);
    }
  }
  // Frame f as 16-bit RGB, each pixel the mean of 3 x 3 samples of the plane.
  std::vector<uint16_t> Render(int f) const {
    double h[9], g[9];
    H(f, h);
    Invert(h, g);
    std::vector<uint16_t> px(size_t(kW) * kH * 3);
    const double gain = Gain(f);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        double sum[3] = {0, 0, 0};
        for (int sj = -1; sj <= 1; ++sj)
          for (int si = -1; si <= 1; ++si) {
            const double u = x + si / 3.0, v = y + sj / 3.0;
            const double w = g[6] * u + g[7] * v + g[8];
            Texture((g[0] * u + g[1] * v + g[2]) / w, (g[3] * u + g[4] * v + g[5]) / w, sum);
          }
        for (int c = 0; c < 3; ++c)
          px[3 * (size_t(y) * kW + x) + c] = uint16_t(std::lround(std::clamp(gain * sum[c] / 9, 0.0, 1.0) * 65535));
      }
    return px;
  }
  std::string Write(const std::string& dir) const {
    std::string first;
    for (int f = 0; f < frames_; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "/zt%04d.tif", f);
      if (!SeqGen::WriteTiff16(dir + name, kW, kH, Render(f).data())) return "";
      if (f == 0) first = dir + name;
    }
    return first;
  }

 private:
  // Adds the plane's colour at (X, Y) to out.
  virtual void Texture(double X, double Y, double* out) const = 0;
  static void Invert(const double* m, double* o) {
    o[0] = m[4] * m[8] - m[5] * m[7], o[1] = m[2] * m[7] - m[1] * m[8], o[2] = m[1] * m[5] - m[2] * m[4];
    o[3] = m[5] * m[6] - m[3] * m[8], o[4] = m[0] * m[8] - m[2] * m[6], o[5] = m[2] * m[3] - m[0] * m[5];
    o[6] = m[3] * m[7] - m[4] * m[6], o[7] = m[1] * m[6] - m[0] * m[7], o[8] = m[0] * m[4] - m[1] * m[3];
  }

 protected:
  int frames_;
};

// The first frames of a slow shot of span frames: the plane tilts towards 60 degrees
// about its first side and swings 25 about its second, rolls 10, comes nearer and
// drifts, while the horizontal field of view opens from 30 towards 60 degrees.
class ZoomTilt : public PlaneShot {
 public:
  explicit ZoomTilt(int frames, int span = 300) : PlaneShot(frames), span_(span) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> jit(-0.3, 0.3), amp(-0.35, 0.35);
    for (int j = 0; j < kCells; ++j)
      for (int i = 0; i < kCells; ++i) {
        Blob& b = blobs_[j * kCells + i];
        b.x = kX0 + (i + 0.5 + jit(rng)) * kSpacing;
        b.y = kX0 + (j + 0.5 + jit(rng)) * kSpacing;
        for (double& a : b.a) a = amp(rng);
      }
  }
  double S(int f) const { return double(f) / (span_ - 1); }
  double Fov(int f) const override { return (30.0 + 30.0 * S(f)) * kDeg; }
  void Place(int f, double* a, double* t) const override {
    const double s = S(f);
    a[0] = 60 * kDeg * std::sin(M_PI * s), a[1] = 25 * kDeg * std::sin(2 * M_PI * s), a[2] = 10 * kDeg * s;
    const double z = 6.0 * (1 - 0.4 * s), half = z * std::tan(Fov(f) / 2);
    t[0] = 0.25 * half * std::sin(2 * M_PI * s), t[1] = 0.12 * half * std::sin(4 * M_PI * s), t[2] = z;
  }

 private:
  static constexpr int kCells = 36;
  static constexpr double kSpacing = 0.05, kSigma = 0.012, kX0 = -0.9;
  struct Blob {
    double x, y, a[3];
  };
  // Grey with colour blobs over the plane's middle, plain grey beyond.
  void Texture(double X, double Y, double* out) const override {
    double v[3] = {0.5, 0.5, 0.5};
    const int ci = int(std::floor((X - kX0) / kSpacing)), cj = int(std::floor((Y - kX0) / kSpacing));
    for (int j = cj - 1; j <= cj + 1; ++j)
      for (int i = ci - 1; i <= ci + 1; ++i) {
        if (i < 0 || j < 0 || i >= kCells || j >= kCells) continue;
        const Blob& b = blobs_[j * kCells + i];
        const double e = std::exp(-((X - b.x) * (X - b.x) + (Y - b.y) * (Y - b.y)) / (2 * kSigma * kSigma));
        for (int c = 0; c < 3; ++c) v[c] += b.a[c] * e;
      }
    for (int c = 0; c < 3; ++c) out[c] += v[c];
  }
  int span_;
  Blob blobs_[kCells * kCells];
};

// A plane of fine detail (about a pixel and a half between the lattice values of its
// noise at the key) in front of a fixed 45-degree lens, coming nearer until it is
// 1.6 times its key's size, tilting 20 and 10 degrees and rolling 5 as it comes.
class NearingFine : public PlaneShot {
 public:
  explicit NearingFine(int frames, double growth = 0.6, double gain = 0.0)
      : PlaneShot(frames), growth_(growth), gain_(gain) {}
  double Fov(int) const override { return 45 * kDeg; }
  double Gain(int f) const override { return 1.0 + gain_ * S(f); }
  void Place(int f, double* a, double* t) const override {
    const double s = S(f);
    a[0] = 20 * kDeg * s, a[1] = 10 * kDeg * s, a[2] = 5 * kDeg * s;
    t[0] = 0.04 * s, t[1] = -0.03 * s, t[2] = 3.0 / (1 + growth_ * s);
  }

 private:
  double S(int f) const { return double(f) / (frames_ - 1); }
  double growth_, gain_;
  static constexpr double kCell = 0.0039;  // plane units between lattice values
  // Value noise: each colour smoothly interpolated between hashed lattice values.
  void Texture(double X, double Y, double* out) const override {
    const double gx = X / kCell, gy = Y / kCell;
    const double fx = std::floor(gx), fy = std::floor(gy);
    const double tx = gx - fx, ty = gy - fy;
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const auto ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
    for (int c = 0; c < 3; ++c) {
      const double v00 = Lattice(ix, iy, c), v10 = Lattice(ix + 1, iy, c);
      const double v01 = Lattice(ix, iy + 1, c), v11 = Lattice(ix + 1, iy + 1, c);
      const double top = v00 + (v10 - v00) * sx, bottom = v01 + (v11 - v01) * sx;
      out[c] += 0.5 + 0.35 * (top + (bottom - top) * sy);
    }
  }
  static double Lattice(int64_t i, int64_t j, int c) {
    uint64_t h = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(j) * 0xC2B2AE3D27D4EB4Full ^
                 static_cast<uint64_t>(c + 1) * 0x165667B19E3779F9ull;
    h ^= h >> 31, h *= 0xBF58476D1CE4E5B9ull, h ^= h >> 29;
    return static_cast<double>(h >> 11) / static_cast<double>(uint64_t{1} << 53) * 2 - 1;
  }
};

// Pixel positions to image units and back.
Point Image(const Point& px) { return Point((px.x + 0.5) * 2 / PlaneShot::kW - 1, (px.y + 0.5) * 2 / PlaneShot::kH - 1); }
Point Pixel(const Point& uv) { return Point((uv.x + 1) * PlaneShot::kW / 2 - 0.5, (uv.y + 1) * PlaneShot::kH / 2 - 0.5); }

template <class Shot, int Frames>
class PlnShot : public ::testing::Test {
 public:
  static constexpr int kFrames = Frames;
  void SetUp() override {
    const std::string first = seq.Write(scene.dir.Path());
    ASSERT_FALSE(first.empty());
    FetcherSettings fs;
    fs.workerCount = 1, fs.framesInFlight = 1, fs.readOneFrame = 0;
    doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
    DocShotCacheTable(doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, kFrames)});
    scene.Fill([&] { doc.SetDouble(double(PlaneShot::kW) / PlaneShot::kH, A_SHOT, scene.shot, SHOT_ASPECT); });
  }
  void TearDown() override {
    doc.shot_caches.reset();
    FlushReaderPool();
  }
  int32_t Keyed(int32_t flags, int32_t detail, int32_t lighting = 0) {
    Point px[4];
    seq.Corners(0, px);
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
      SetPlnFlags(axs, t, flags);
      SetPlnDetail(axs, t, detail);
      SetPlnLighting(axs, t, lighting);
      for (int k = 0; k < 4; ++k) SetPlnKey(axs, t, k, 0, Image(px[k]));
      axs.SetTrkEnabled(t, 0, true);
    });
    return t;
  }
  double CornerRms(int32_t t, int32_t f) {
    Vector c[4];
    bool h = false;
    Point pos[4], truth[4];
    GetPlnCorners(axs, t, f, c, &h, pos);
    seq.Corners(f, truth);
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
      const Point p = Pixel(pos[k]);
      sum += (p.x - truth[k].x) * (p.x - truth[k].x) + (p.y - truth[k].y) * (p.y - truth[k].y);
    }
    return std::sqrt(sum / 4);
  }
  uint32_t Track(int32_t t, int32_t f) {
    uint32_t r = 0;
    scene.Fill([&] { r = TrackPlnFrame(axs, t, f, nullptr); });
    return r;
  }

  Shot seq{Frames};
  TrkScene scene{Frames};
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
};
class PlnZoom : public PlnShot<ZoomTilt, 16> {};
class PlnFine : public PlnShot<NearingFine, 13> {};
// The same plane going away to 0.625 of its key's size.
struct Receding : NearingFine {
  explicit Receding(int frames) : NearingFine(frames, -0.375) {}
};
class PlnFineAway : public PlnShot<Receding, 13> {};

// The camera's own corners: a tilted rectangle's pose has the camera's horizontal
// field of view and the rectangle's aspect; facing the camera it has none (90 degrees).
TEST(PlnZoomTruth, TheTrueCornersGiveTheCamerasFieldOfView) {
  const ZoomTilt seq(1, 300);
  const double aspect = double(ZoomTilt::kW) / ZoomTilt::kH;
  for (int f : {0, 5, 15, 60, 150, 250}) {
    SCOPED_TRACE(f);
    Point px[4], uv[4];
    seq.Corners(f, px);
    for (int k = 0; k < 4; ++k) uv[k] = Image(px[k]);
    PlnPose p;
    const int32_t r = PlnPoseFromCorners(uv, aspect, &p);
    EXPECT_EQ(r, f == 0 ? -1 : 1);
    EXPECT_NEAR(p.v[PLNPOSE_TANFOV], f == 0 ? 1.0 : std::tan(seq.Fov(f) / 2), 1e-9);
    EXPECT_NEAR(p.v[PLNPOSE_ASPECT], ZoomTilt::kHalfW / ZoomTilt::kHalfH, 1e-9);
  }
}

// Keyed facing the camera at frame 0 (no field of view there), tracked at "High": a
// zooming tracker has found the camera's field of view once the plane has tilted a
// few degrees, and follows the corners to hundredths of a pixel; one given the
// camera's follows from the start.
TEST_F(PlnZoom, ZoomFindsTheFieldOfViewOnAWideFrame) {
  for (int f = 0; f < kFrames; ++f) scene.SetFov(scene.camera, f, seq.Fov(f));
  const struct {
    const char* name;
    int32_t flags, from;
  } cases[] = {{"3D Zoom", PLN_3D | PLN_ZOOM, 9}, {"3D Known FOV", PLN_3D | PLN_KNOWNFOV, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t t = Keyed(c.flags, 2);
    EXPECT_EQ(Track(t, 0), 15u);
    double sum = 0;
    for (int f = 1; f < kFrames; ++f) {
      SCOPED_TRACE(f);
      ASSERT_EQ(Track(t, f), 7u);
      if (f < c.from) continue;
      sum += CornerRms(t, f);
      Transform pose;
      double fov = 0, w = 0, h = 0;
      ASSERT_TRUE(GetPln3DPose(axs, t, f, 1, &pose, &fov, &w, &h));
      EXPECT_NEAR(fov / kDeg, seq.Fov(f) / kDeg, 0.5);
    }
    EXPECT_LE(sum / (kFrames - c.from), 0.02);
  }
}

// "3D Perspective" holds the field of view of its key, which a key facing the camera
// does not have (90 degrees): it follows the zoom only with the camera's solved one.
// Without it the frames it cannot fit read not tracked.
TEST_F(PlnZoom, PerspectiveTakesTheCamerasSolvedFieldOfView) {
  const int32_t held = Keyed(PLN_3D, 2);
  // Held at 90 degrees it cannot follow the plane for long: the frames it reads
  // tracked are close, the rest are not tracked.
  EXPECT_EQ(Track(held, 0), 15u);
  int32_t last = 0;
  for (int f = 1; f < kFrames; ++f) {
    const uint32_t r = Track(held, f);
    if (r == 1u) continue;
    EXPECT_EQ(r, 7u) << f;
    EXPECT_LE(CornerRms(held, f), 1.5) << f;
    last = f;
  }
  ASSERT_GE(last, kFrames / 2);
  Transform pose;
  double fov = 0, w = 0, h = 0;
  ASSERT_TRUE(GetPln3DPose(axs, held, last, 1, &pose, &fov, &w, &h));
  EXPECT_NEAR(fov, M_PI / 2, 1e-9);
  scene.Fill([&] {
    for (int f = 0; f < kFrames; ++f) {
      const FOVKey k{seq.Fov(f), 1, 1};
      doc.SetValue(DT_FOVKEY, &k, 16, A_OBJECT, scene.camera, OBJ_FOVHIST, f);
    }
  });
  const int32_t t = Keyed(PLN_3D, 2);
  double sum = 0;
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f);
    ASSERT_EQ(Track(t, f), f ? 7u : 15u);
    if (!f) continue;
    sum += CornerRms(t, f);
    ASSERT_TRUE(GetPln3DPose(axs, t, f, 1, &pose, &fov, &w, &h));
    EXPECT_NEAR(fov, seq.Fov(f), 1e-9);
  }
  EXPECT_LE(sum / (kFrames - 1), 0.02);
}

// "3D Known FOV" with the camera's field of view, keyed at frame 0 and tracked at
// "Low" and "High", each against the corners the shot's camera projects: "High" is
// within slack of "Low"'s mean corner error (the level that is anti-aliased as the
// solve is built) and never worse than worstHigh.
template <class Fixture>
void HighAsCloseAsLow(Fixture& t, int32_t lighting, double slack, double worstHigh) {
  for (int f = 0; f < Fixture::kFrames; ++f) t.scene.SetFov(t.scene.camera, f, t.seq.Fov(f));
  double mean[3] = {0, 0, 0}, worst[3] = {0, 0, 0};
  for (int32_t detail : {0, 2}) {
    SCOPED_TRACE(detail);
    const int32_t tr = t.Keyed(PLN_3D | PLN_KNOWNFOV, detail, lighting);
    EXPECT_EQ(t.Track(tr, 0), 15u);
    for (int f = 1; f < Fixture::kFrames; ++f) {
      SCOPED_TRACE(f);
      ASSERT_EQ(t.Track(tr, f), 7u);
      const double e = t.CornerRms(tr, f);
      mean[detail] += e / (Fixture::kFrames - 1), worst[detail] = std::max(worst[detail], e);
    }
    std::printf("detail %d: corner RMS mean %.4f max %.4f px\n", detail, mean[detail], worst[detail]);
  }
  EXPECT_LE(mean[2], mean[0] + slack);
  EXPECT_LE(worst[2], worstHigh);
}

// Fine detail on a plane growing to 1.6 times its key's size, at "High" with the
// camera's field of view: the full level compares pixels too fine for a bilinear
// warp, and more of them than its patch holds. It is as close as "Low", whose
// reduced level is anti-aliased (unfiltered: 0.073 px on average against 0.037).
TEST_F(PlnFine, FullLevelHoldsFineDetailOnANearingPlane) { HighAsCloseAsLow(*this, 0, 0.01, 0.07); }

// Going away: the frame's pixels are coarser than the patch's, so the reference takes
// the blur the frame's filter gives in the patch, and the two keep one contrast
// (unfiltered 0.026 px on average against 0.012 at "Low"; the frame alone filtered
// 0.017).
TEST_F(PlnFineAway, FullLevelMatchesTheBlurOfARecedingPlane) { HighAsCloseAsLow(*this, 0, 0.005, 0.03); }

}  // namespace
