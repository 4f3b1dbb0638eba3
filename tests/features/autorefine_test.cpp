#include "features/autorefine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "features/blipframes.h"
#include "foundation/parallel.h"
#include "support/trkscene.h"
#include "tracking/trkrec.h"

namespace {

// A smooth texture of Gaussian blobs, its value at (x, y) in texture units.
double Texture(double x, double y) {
  double v = 0.3;
  for (int k = 0; k < 60; ++k) {
    const double cx = std::fmod(37.3 * k, 96.0), cy = std::fmod(53.9 * k + 11, 96.0), s = 1.5 + std::fmod(k * 0.7, 3.0);
    const double a = (k % 2 ? 0.25 : -0.2);
    v += a * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s));
  }
  return v;
}

// A 96 x 96 frame of the texture seen through the map from pixel position to
// texture position p -> c + M (p - q): each pixel the mean of 4 x 4 sub-pixel
// samples, times gain plus bias, in 16-bit levels.
// With g, the map of a plane seen at a slant: p -> c + M (p - q) / (1 + g . (p - q)).
std::vector<uint16_t> Frame(const double M[4], double qx, double qy, double cx, double cy, double gain, double bias,
                            const double* g = nullptr) {
  std::vector<uint16_t> px(96 * 96);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      double s = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          const double X = x + (i + 0.5) / 4 - qx, Y = y + (j + 0.5) / 4 - qy;
          const double d = g ? 1 + g[0] * X + g[1] * Y : 1.0;
          s += Texture(cx + (M[0] * X + M[1] * Y) / d, cy + (M[2] * X + M[3] * Y) / d);
        }
      const double v = gain * s / 16 + bias;
      px[static_cast<size_t>(y) * 96 + x] = static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
    }
  return px;
}

RefineFrame Prepared(std::vector<uint16_t>& px) {
  Gray16Image img;
  img.width = img.height = img.stride = 96;
  img.pixels = px.data();
  RefineFrame f;
  PrepareRefineFrame(img, f);
  return f;
}

// The view unmoved: texture position equals pixel position.
RefineFrame UnmovedFrame() {
  const double I[4] = {1, 0, 0, 1};
  std::vector<uint16_t> a = Frame(I, 0, 0, 0, 0, 1, 0);
  return Prepared(a);
}

}  // namespace

// The pattern at a texture point in one frame lands on that point in a frame
// shifted, scaled, rotated, sheared and lit otherwise, from a start 1.4 px off.
TEST(AutoRefine, AlignmentFindsTheSamePointUnderAnAffineViewChange) {
  const double I[4] = {1, 0, 0, 1};
  std::vector<uint16_t> a = Frame(I, 0, 0, 0, 0, 1, 0);
  const RefineFrame fa = Prepared(a);
  // Texture point (47.3, 45.8) is at pixel position (47.3, 45.8) in the first frame.
  const double tx = 47.3, ty = 45.8;
  const double c4 = std::cos(4 * M_PI / 180), s4 = std::sin(4 * M_PI / 180);
  const struct {
    const char* what;
    double M[4], cx, cy, gain, bias;
  } cases[] = {
      {"zoom 1.03 and shift", {1 / 1.03, 0, 0, 1 / 1.03}, 45.2, 46.9, 1, 0},
      {"zoom 0.97 and shift", {1 / 0.97, 0, 0, 1 / 0.97}, 48.7, 44.9, 1, 0},
      {"shift", {1, 0, 0, 1}, 44.63, 50.81, 1, 0},
      {"scale 1.06", {1 / 1.06, 0, 0, 1 / 1.06}, 46.1, 47.2, 1, 0},
      {"rotation 4 degrees", {c4, -s4, s4, c4}, 49.5, 46.4, 1, 0},
      {"shear and scale", {0.97, 0.05, -0.03, 1.02}, 47.9, 48.6, 1, 0},
      {"gain 1.3, offset 0.05", {1, 0, 0, 1}, 49.2, 47.35, 1.3, 0.05},
  };
  // Half 6 is the smallest pattern (frames up to 540 lines high).
  for (const int32_t half : {7, 6}) {
  for (const auto& c : cases) {
    RefinePattern pat;
    ASSERT_TRUE(MakeRefinePattern(fa, tx, ty, half, pat));
    std::vector<uint16_t> b = Frame(c.M, 48, 48, c.cx, c.cy, c.gain, c.bias);
    const RefineFrame fb = Prepared(b);
    // Where the texture point is in frame b: c + M (p - q) = t.
    const double dx = tx - c.cx, dy = ty - c.cy, det = c.M[0] * c.M[3] - c.M[1] * c.M[2];
    const double px = 48 + (c.M[3] * dx - c.M[1] * dy) / det, py = 48 + (-c.M[2] * dx + c.M[0] * dy) / det;
    RefineWarp w;
    w.x = px + 1.1, w.y = py - 0.9;
    double corr = 0;
    ASSERT_TRUE(AlignRefinePattern(pat, fb, w, 0.9, &corr)) << c.what << ", half " << half;
    // Fewer samples of the same detail: a little less sure.
    const double tol = half == 7 ? 0.015 : 0.02;
    EXPECT_NEAR(w.x, px, tol) << c.what << ", half " << half;
    EXPECT_NEAR(w.y, py, tol) << c.what << ", half " << half;
    EXPECT_GT(corr, 0.99) << c.what << ", half " << half;
  }
  }
}

// A plane seen at a slant (its scale changing by a tenth or so across the
// pattern, as on the ground of a 1080p walk): the pattern lands on its
// texture point within 0.01 px (0.007 measured). An affine warp was 0.1-0.4 px
// off here, the same way on every tracker of the plane, growing as the view
// changes along the track.
TEST(AutoRefine, AlignmentFindsTheSamePointOnASlantedPlane) {
  const RefineFrame fa = UnmovedFrame();
  const double tx = 47.3, ty = 45.8;
  const struct {
    const char* what;
    double M[4], g[2], cx, cy;
  } cases[] = {
      {"receding downwards", {1 / 1.1, 0, 0, 1 / 1.1}, {0, 0.005}, 46.1, 47.2},
      {"receding to the right and down", {1 / 1.2, 0, 0, 1 / 1.2}, {0.004, 0.004}, 48.2, 44.6},
      {"sheared, receding upwards", {0.97, 0.05, -0.03, 1.02}, {0, -0.006}, 47.9, 48.6},
  };
  // Half 14 is a 1080p frame's pattern, 10 the smallest that takes the
  // perspective terms.
  for (const int32_t half : {14, 10})
    for (const auto& c : cases) {
      RefinePattern pat;
      ASSERT_TRUE(MakeRefinePattern(fa, tx, ty, half, pat));
      std::vector<uint16_t> b = Frame(c.M, 48, 48, c.cx, c.cy, 1, 0, c.g);
      const RefineFrame fb = Prepared(b);
      // Where the texture point is in frame b: (M - (t - c) g^T) u = t - c, p = q + u.
      const double ex = tx - c.cx, ey = ty - c.cy;
      const double m00 = c.M[0] - ex * c.g[0], m01 = c.M[1] - ex * c.g[1], m10 = c.M[2] - ey * c.g[0],
                   m11 = c.M[3] - ey * c.g[1], det = m00 * m11 - m01 * m10;
      const double px = 48 + (m11 * ex - m01 * ey) / det, py = 48 + (-m10 * ex + m00 * ey) / det;
      RefineWarp w;
      w.x = px + 0.6, w.y = py - 0.5;
      double corr = 0;
      ASSERT_TRUE(AlignRefinePattern(pat, fb, w, 0.9, &corr)) << c.what << ", half " << half;
      EXPECT_NEAR(w.x, px, 0.01) << c.what << ", half " << half;
      EXPECT_NEAR(w.y, py, 0.01) << c.what << ", half " << half;
      EXPECT_GT(corr, 0.99) << c.what << ", half " << half;
    }
}

// A side of the pattern shows, in the later frame, another surface that
// moved otherwise (a nearer box's side, say, 9-11 px from the point): its
// pixels no longer fit and weigh less, and the pattern lands within 0.03 px
// of its texture point (0.017-0.022 measured; 0.086-0.153 px off with every
// pixel weighed alike).
TEST(AutoRefine, AlignmentWeighsDownAnotherSurfaceAtThePatternsSide) {
  const RefineFrame fa = UnmovedFrame();
  const double tx = 47.3, ty = 45.8;
  const struct {
    const char* what;
    bool below;     // the other surface below the point, else to its right
    double side;    // pixels from the point where it begins
    double ox, oy;  // its texture's offset
  } cases[] = {
      {"right, 9 px", false, 9.0, 2.5, -1.5},
      {"right, 10 px", false, 10.0, 1.2, 1.8},
      {"below, 11 px", true, 11.0, 2.5, -1.5},
  };
  for (const auto& c : cases) {
    RefinePattern pat;
    ASSERT_TRUE(MakeRefinePattern(fa, tx, ty, 14, pat));
    // The view shifted and scaled by 1.03 about (48, 48); the other surface
    // shows the texture elsewhere.
    const double M[4] = {1 / 1.03, 0, 0, 1 / 1.03}, cx = 46.1, cy = 47.2;
    std::vector<uint16_t> b = Frame(M, 48, 48, cx, cy, 1, 0);
    const std::vector<uint16_t> other = Frame(M, 48, 48, cx + c.ox, cy + c.oy, 1, 0);
    const double px = 48 + (tx - cx) * 1.03, py = 48 + (ty - cy) * 1.03;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x)
        if ((c.below ? y + 0.5 - py : x + 0.5 - px) > c.side) b[size_t(y) * 96 + x] = other[size_t(y) * 96 + x];
    const RefineFrame fb = Prepared(b);
    RefineWarp w;
    w.x = px + 0.5, w.y = py - 0.4;
    ASSERT_TRUE(AlignRefinePattern(pat, fb, w, 0.8)) << c.what;
    EXPECT_LT(std::hypot(w.x - px, w.y - py), 0.03) << c.what;
  }
}

// Another part of the texture under the start is no match: the alignment
// fails instead of answering a place.
TEST(AutoRefine, AlignmentOntoAnotherPatternFails) {
  const double I[4] = {1, 0, 0, 1};
  std::vector<uint16_t> a = Frame(I, 0, 0, 0, 0, 1, 0), b = Frame(I, 0, 0, 31, -17, 1, 0);
  const RefineFrame fa = Prepared(a), fb = Prepared(b);
  RefinePattern pat;
  ASSERT_TRUE(MakeRefinePattern(fa, 47.3, 45.8, 7, pat));
  RefineWarp w;
  w.x = 47.3, w.y = 45.8;
  EXPECT_FALSE(AlignRefinePattern(pat, fb, w, 0.9));
  EXPECT_EQ(w.x, 47.3);
}

namespace {

// Frames in memory for the refinement.
class MemFrames final : public BlipFrameSource {
 public:
  // Frames 96 wide and `height` high: the 96 x 96 frames at the top, flat grey below.
  explicit MemFrames(std::vector<std::vector<uint16_t>> f, int32_t height = 96)
      : frames_(std::move(f)), height_(height) {}
  bool FrameSize(SceneDoc&, int32_t, int32_t& w, int32_t& h) override {
    w = 96, h = height_;
    return true;
  }
  bool Gray16(SceneDoc&, int32_t, int32_t f, Gray16Image& img) override {
    if (f < 0 || f >= static_cast<int32_t>(frames_.size())) return false;
    for (int y = 0; y < height_; ++y) {
      uint16_t* row = img.pixels + static_cast<size_t>(y) * img.stride;
      if (y < 96)
        std::memcpy(row, frames_[static_cast<size_t>(f)].data() + y * 96, 96 * 2);
      else
        std::fill(row, row + 96, uint16_t(20000));
    }
    return true;
  }
  bool Rgb8(SceneDoc&, int32_t, int32_t, Rgb8Frame&) override { return false; }
  bool Alpha(SceneDoc&, int32_t, int32_t, std::vector<uint8_t>&, int32_t&, int32_t&) override { return false; }

 private:
  std::vector<std::vector<uint16_t>> frames_;
  int32_t height_;
};

// The view's shift in each of six frames and each blip's error, pixels: the
// texture point (47.3, 45.8) is at (47.3 - shift x, 45.8 - shift y).
constexpr double kShiftX[6] = {0, 1.37, 2.71, 4.02, 5.48, 6.9}, kShiftY[6] = {0, -0.81, -1.53, -2.4, -3.12, -3.95};
constexpr double kBlipErrX[6] = {0, 0.31, -0.22, 0.1, 0.4, -0.35}, kBlipErrY[6] = {0, -0.27, 0.35, 0.2, -0.12, 0.18};
double TruthX(int f) { return 47.3 - kShiftX[f]; }
double TruthY(int f) { return 45.8 - kShiftY[f]; }

// The six frames of the shifting view, and the blip trail of the texture
// point (off by `errors` times the blips' errors).
std::vector<std::vector<uint16_t>> ShiftedFrames() {
  const double I[4] = {1, 0, 0, 1};
  std::vector<std::vector<uint16_t>> px;
  for (int f = 0; f < 6; ++f) px.push_back(Frame(I, 0, 0, kShiftX[f], kShiftY[f], 1, 0));
  return px;
}
std::vector<std::pair<double, double>> ShiftedTrail(double errors) {
  std::vector<std::pair<double, double>> at;
  for (int f = 0; f < 6; ++f) at.emplace_back(TruthX(f) + errors * kBlipErrX[f], TruthY(f) + errors * kBlipErrY[f]);
  return at;
}

// A locked automatic tracker whose blip trail stands at the pixel positions
// given, one per frame from frame 0, each a key.
int32_t AddBlipTrail(TrkScene& scene, const std::vector<std::pair<double, double>>& at, int32_t height = 96) {
  const int32_t t = scene.AddTracker();
  TrkAxs& axs = scene.axs();
  scene.Fill([&] {
    scene.doc.SetInt(0, A_TRACKER, t, TRACKER_BLIP);
    axs.SetTrkEnabled(t, 0, true);
    for (size_t f = 0; f < at.size(); ++f) {
      const Point p(2 * at[f].first / 96 - 1, 2 * at[f].second / height - 1);
      axs.SetTrkKey(t, int32_t(f), p, true);
      axs.SetTrkFrame(t, int32_t(f), TRK_PROCESSED | TRK_ENABLED | TRK_VALID | TRK_KEY, p, 1.0, true);
    }
    scene.doc.SetInt(1, A_TRACKER, t, TRACKER_DONE);
  });
  return t;
}

}  // namespace

// A locked automatic tracker whose blip trail is off by up to 0.4 px: after
// the refinement each frame holds the first frame's surface point; at frame 3,
// which shows another part of the texture, the tracker is lost: frames 3-5
// are no longer tracked.
TEST(AutoRefine, AutomaticTrackersMoveOntoTheirFirstFramesPoint) {
  TrkScene scene(6);
  const double I[4] = {1, 0, 0, 1};
  std::vector<std::vector<uint16_t>> px = ShiftedFrames();
  px[3] = Frame(I, 0, 0, 31, -17, 1, 0);
  MemFrames frames(px);
  const int32_t t = AddBlipTrail(scene, ShiftedTrail(1));
  TrkAxs& axs = scene.axs();
  ParallelTaskPool pool(2);
  scene.Fill([&] { EXPECT_EQ(RefineAutoTrackers(scene.doc, frames, scene.camera, &pool), 2); });
  for (int f = 0; f < 6; ++f) {
    const TrackerHist h = axs.GetTrkHist(t, f);
    if (f >= 3) {
      EXPECT_FALSE(h.flags & TRK_VALID);
      EXPECT_LT(axs.FindTrkKey(t, f), 0);
      continue;
    }
    ASSERT_TRUE(h.flags & TRK_VALID) << f;
    EXPECT_NEAR((h.u + 1) * 48, TruthX(f), 0.015) << f;
    EXPECT_NEAR((h.v + 1) * 48, TruthY(f), 0.015) << f;
  }
  EXPECT_TRUE(axs.IsTrkLocked(t));
  EXPECT_EQ(scene.hooks.complaints, 0);
}

// A trail 8.4 px from the frame's left edge, in a frame 640 lines high
// whose pattern is 8 px each way: a smaller pattern that fits (6 px) refines
// it onto its first frame's point, where as found it stays up to 0.2 px off.
TEST(AutoRefine, TrailsNearTheFrameEdgeAreRefinedWithASmallerPattern) {
  TrkScene scene(6);
  const double I[4] = {1, 0, 0, 1};
  std::vector<std::vector<uint16_t>> px;
  std::vector<std::pair<double, double>> at;
  // The view moves left: the point at (8.4 + shift x, 45.8 + shift y).
  for (int f = 0; f < 6; ++f) {
    px.push_back(Frame(I, 0, 0, -kShiftX[f], -kShiftY[f], 1, 0));
    at.emplace_back(8.4 + kShiftX[f] + 0.5 * kBlipErrX[f], 45.8 + kShiftY[f] + 0.5 * kBlipErrY[f]);
  }
  ASSERT_EQ(RefineHalfSize(640), 8);
  MemFrames frames(px, 640);
  const int32_t t = AddBlipTrail(scene, at, 640);
  TrkAxs& axs = scene.axs();
  scene.Fill([&] { EXPECT_EQ(RefineAutoTrackers(scene.doc, frames, scene.camera, nullptr), 5); });
  for (int f = 0; f < 6; ++f) {
    const TrackerHist h = axs.GetTrkHist(t, f);
    ASSERT_TRUE(h.flags & TRK_VALID) << f;
    EXPECT_NEAR((h.u + 1) * 48, 8.4 + kShiftX[f], 0.03) << f;
    EXPECT_NEAR((h.v + 1) * 320, 45.8 + kShiftY[f], 0.03) << f;
  }
  EXPECT_TRUE(axs.IsTrkLocked(t));
}

// A tracker whose frame after its pattern's does not align keeps its blip
// trail as found, but a trail that jumps (a blip linked from another point:
// 20 px off the steps before it) ends at the jump; a steady trail stays whole.
TEST(AutoRefine, TrailsKeptAsFoundEndAtAJump) {
  struct Case {
    const char* name;
    double jump;  // px added from frame 3 on
    int kept;     // frames still tracked
  };
  const Case cases[] = {{"steady", 0.0, 6}, {"jump at frame 3", 20.0, 3}, {"small wobble", 1.5, 6}};
  const double I[4] = {1, 0, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrkScene scene(6);
    std::vector<std::vector<uint16_t>> px;
    for (int f = 0; f < 6; ++f) px.push_back(Frame(I, 0, 0, f == 1 ? 31 : 1.4 * f, f == 1 ? -17 : -0.8 * f, 1, 0));
    MemFrames frames(px);
    std::vector<std::pair<double, double>> at;
    std::vector<Point> trail;
    for (int f = 0; f < 6; ++f) {
      const double x = 47.3 - 1.4 * f + (f >= 3 ? c.jump : 0.0), y = 45.8 + 0.8 * f;
      at.emplace_back(x, y), trail.emplace_back(2 * x / 96 - 1, 2 * y / 96 - 1);
    }
    const int32_t t = AddBlipTrail(scene, at);
    TrkAxs& axs = scene.axs();
    scene.Fill([&] { EXPECT_EQ(RefineAutoTrackers(scene.doc, frames, scene.camera, nullptr), 0); });
    for (int f = 0; f < 6; ++f) {
      const TrackerHist h = axs.GetTrkHist(t, f);
      EXPECT_EQ(bool(h.flags & TRK_VALID), f < c.kept) << f;
      if (f < c.kept) EXPECT_NEAR(h.u, trail[size_t(f)].x, 1e-6) << f;
    }
    EXPECT_TRUE(axs.IsTrkLocked(t));
    EXPECT_EQ(scene.hooks.complaints, 0);
  }
}

// A blip trail whose first frame shows the point half covered (a flat disc
// over its left side): that frame's pattern aligns with nothing after it, so
// the first frame is dropped and the pattern made again on the second. The
// frames after it hold the second frame's point, where the trail stood
// as found before (each blip off by up to 0.2 px).
TEST(AutoRefine, FirstFrameSeenThroughAnOccluderIsDropped) {
  TrkScene scene(6);
  std::vector<std::vector<uint16_t>> px = ShiftedFrames();
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x)
      if (std::hypot(x - 20.0, y - 46.0) <= 26.0) px[0][static_cast<size_t>(y) * 96 + x] = 58000;
  MemFrames frames(px);
  const int32_t t = AddBlipTrail(scene, ShiftedTrail(0.5));
  TrkAxs& axs = scene.axs();
  ParallelTaskPool pool(2);
  scene.Fill([&] { EXPECT_EQ(RefineAutoTrackers(scene.doc, frames, scene.camera, &pool), 4); });
  EXPECT_FALSE(axs.GetTrkHist(t, 0).flags & TRK_VALID);
  EXPECT_LT(axs.FindTrkKey(t, 0), 0);
  for (int f = 1; f < 6; ++f) {
    const TrackerHist h = axs.GetTrkHist(t, f);
    ASSERT_TRUE(h.flags & TRK_VALID) << f;
    // Within 0.03 px; as found, frames 2-5 would be 0.05-0.33 px off it.
    EXPECT_NEAR((h.u + 1) * 48, TruthX(f) + 0.5 * kBlipErrX[1], 0.03) << f;
    EXPECT_NEAR((h.v + 1) * 48, TruthY(f) + 0.5 * kBlipErrY[1], 0.03) << f;
  }
  EXPECT_TRUE(axs.IsTrkLocked(t));
  EXPECT_EQ(scene.hooks.complaints, 0);
}

// Frames 0 .. kept - 1 of the shifting view's tracker t tracked within
// 0.03 px of the point, the rest not tracked; the tracker still locked.
void ExpectTrackedOnThePointUntil(TrkAxs& axs, int32_t t, int kept) {
  for (int f = 0; f < 6; ++f) {
    const TrackerHist h = axs.GetTrkHist(t, f);
    EXPECT_EQ(bool(h.flags & TRK_VALID), f < kept) << f;
    if (f < kept) EXPECT_LT(std::hypot((h.u + 1) * 48 - TruthX(f), (h.v + 1) * 48 - TruthY(f)), 0.03) << f;
  }
  EXPECT_TRUE(axs.IsTrkLocked(t));
}

// Blips straying from the point the pattern aligns on: within 0.6 px the
// tracker goes on; further (a pattern drifting off its blips, as under a
// zoom or on noise) it is lost at that frame and stays lost.
TEST(AutoRefine, BlipsStrayingFromThePatternEndTheTracker) {
  struct Case {
    const char* name;
    double stray;  // px the frame-3 blip stands off the point, along x and y
    int kept;      // frames still tracked
  };
  const Case cases[] = {{"0.5 px", 0.5 / std::sqrt(2.0), 6}, {"0.8 px", 0.8 / std::sqrt(2.0), 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrkScene scene(6);
    MemFrames frames(ShiftedFrames());
    std::vector<std::pair<double, double>> at = ShiftedTrail(0);
    at[3].first += c.stray, at[3].second -= c.stray;
    const int32_t t = AddBlipTrail(scene, at);
    TrkAxs& axs = scene.axs();
    scene.Fill([&] { RefineAutoTrackers(scene.doc, frames, scene.camera, nullptr); });
    ExpectTrackedOnThePointUntil(axs, t, c.kept);
  }
}

// A trail whose blips slide steadily off the point its pattern aligns on
// (a corner made by an occluding edge, moving along it): the pattern aligns
// well on every frame but too far from the blips, made again on the second
// frame it does too, so the trail is dropped; kept as found it stood up to
// 4 px off the point. Blips sliding within the allowed distance are refined
// onto the point as before.
TEST(AutoRefine, TrailsSlidingOffTheirPatternAreDropped) {
  struct Case {
    const char* name;
    double slide;  // px a frame, along x and -y together
    int kept;      // frames still tracked
  };
  const Case cases[] = {{"0.8 px a frame", 0.8, 0}, {"0.1 px a frame", 0.1, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrkScene scene(6);
    MemFrames frames(ShiftedFrames());
    std::vector<std::pair<double, double>> at = ShiftedTrail(0);
    for (int f = 0; f < 6; ++f) at[size_t(f)].first += c.slide * f / std::sqrt(2.0), at[size_t(f)].second -= c.slide * f / std::sqrt(2.0);
    const int32_t t = AddBlipTrail(scene, at);
    TrkAxs& axs = scene.axs();
    scene.Fill([&] { RefineAutoTrackers(scene.doc, frames, scene.camera, nullptr); });
    ExpectTrackedOnThePointUntil(axs, t, c.kept);
    EXPECT_EQ(scene.hooks.complaints, 0);
  }
}

// A pattern across a depth edge: the point (47.3, 45.8) on a near surface
// moving 1.4 px a frame left and 0.8 down, the pattern's right part (from
// 2.5 px right of the point) a far surface moving 0.1 px a frame slower.
// The whole pattern's place wanders off the point as the surfaces part; once
// its halves lie more than 0.15 px apart the tracker ends (here at once: the
// patterns of the first two frames both part, and the trail goes), so no
// frame tracked is more than 0.08 px off the point; going on, frames were up
// to 0.4 px off.
TEST(AutoRefine, PatternsAcrossADepthEdgeEndBeforeTheyDrift) {
  constexpr int kFrames = 10;
  const double I[4] = {1, 0, 0, 1};
  std::vector<std::vector<uint16_t>> px;
  std::vector<std::pair<double, double>> at;
  for (int f = 0; f < kFrames; ++f) {
    const std::vector<uint16_t> nearer = Frame(I, 0, 0, 1.4 * f, -0.8 * f, 1, 0),
                                farther = Frame(I, 0, 0, 31 + 1.3 * f, -17 - 0.8 * f, 1, 0);
    const double edge = 49.8 - 1.4 * f;
    px.emplace_back(nearer);
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x)
        if (x + 0.5 > edge) px.back()[size_t(y) * 96 + x] = farther[size_t(y) * 96 + x];
    at.emplace_back(47.3 - 1.4 * f, 45.8 + 0.8 * f);
  }
  TrkScene scene(kFrames);
  MemFrames frames(px);
  const int32_t t = AddBlipTrail(scene, at);
  TrkAxs& axs = scene.axs();
  scene.Fill([&] { RefineAutoTrackers(scene.doc, frames, scene.camera, nullptr); });
  for (int f = 0; f < kFrames; ++f) {
    const TrackerHist h = axs.GetTrkHist(t, f);
    if (!(h.flags & TRK_VALID)) continue;
    EXPECT_LT(std::hypot((h.u + 1) * 48 - at[size_t(f)].first, (h.v + 1) * 48 - at[size_t(f)].second), 0.08) << f;
  }
  EXPECT_TRUE(axs.IsTrkLocked(t));
}

// An occluder's edge crossing the pattern from frame 4 on: the alignment
// still correlates 0.96, but half a pixel aside; its misfit is many times
// the frames' before, so the tracker is lost there and stays lost. A disc
// that leaves the pattern alone changes nothing.
TEST(AutoRefine, AnOccluderArrivingOverThePatternEndsTheTracker) {
  struct Case {
    const char* name;
    double dx, dy, r;  // the disc in frames 4 and 5, pixels from the point
    int kept;
  };
  const Case cases[] = {{"disc over the pattern's edge", 5.0, 0.0, 3.0, 4}, {"disc beside the pattern", 25.0, 20.0, 8.0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrkScene scene(6);
    std::vector<std::vector<uint16_t>> px = ShiftedFrames();
    for (int f = 4; f < 6; ++f)
      for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
          if (std::hypot(x + 0.5 - TruthX(f) - c.dx, y + 0.5 - TruthY(f) - c.dy) <= c.r)
            px[f][static_cast<size_t>(y) * 96 + x] = 15000;
    MemFrames frames(px);
    const int32_t t = AddBlipTrail(scene, ShiftedTrail(0));
    TrkAxs& axs = scene.axs();
    scene.Fill([&] { RefineAutoTrackers(scene.doc, frames, scene.camera, nullptr); });
    ExpectTrackedOnThePointUntil(axs, t, c.kept);
  }
}

namespace {

// A view that moves 1.4 px a frame, 4.5 px a frame over frames 6 and 7 with
// the whole step's motion blur, then 1.4 px again: the view's shift at each
// of 14 frames, and a frame rendered at it (blurred frames: the mean of 8
// instants over the step, centred on the frame's shift).
constexpr int kBurstFrames = 14;
double BurstStep(int f) { return f == 6 || f == 7 ? 4.5 : 1.4; }
double BurstShift(int f) {
  double s = 0;
  for (int k = 1; k <= f; ++k) s += BurstStep(k);
  return s;
}
std::vector<std::vector<uint16_t>> BurstFrames() {
  const double I[4] = {1, 0, 0, 1};
  std::vector<std::vector<uint16_t>> px;
  for (int f = 0; f < kBurstFrames; ++f) {
    const bool blurred = f == 6 || f == 7;
    const int n = blurred ? 8 : 1;
    std::vector<double> sum(96 * 96, 0.0);
    for (int k = 0; k < n; ++k) {
      const double d = blurred ? BurstStep(f) * ((k + 0.5) / n - 0.5) : 0.0;
      const double sx = BurstShift(f) + d, sy = -0.55 * (BurstShift(f) + d);
      const std::vector<uint16_t> one = Frame(I, 0, 0, sx, sy, 1, 0);
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += one[i];
    }
    px.emplace_back(sum.size());
    for (size_t i = 0; i < sum.size(); ++i) px.back()[i] = static_cast<uint16_t>(std::lround(sum[i] / n));
  }
  return px;
}
// Where the texture point (x, y) of frame 0 stands at frame f.
std::pair<double, double> BurstPoint(double x, double y, int f) { return {x - BurstShift(f), y + 0.55 * BurstShift(f)}; }

}  // namespace

// Two trackers on a view whose motion jumps over two blurred frames: one's
// blip trail ends before the burst (the blips no longer linked), the other's
// goes through it, its blips there another point's (15 px off). When the
// frames hold fewer than half the minimum of trackers per frame, both are
// followed through the burst by their first pattern and found again after
// it: every frame is tracked, within 0.03 px of the point on sharp frames and
// 0.5 px (a ninth of the blur) on blurred ones. With no minimum the
// trackers end as before: at the trail's end, and at the first blurred frame.
TEST(AutoRefine, TrackersAreFollowedThroughABurstWhereFramesHoldTooFew) {
  struct Case {
    const char* name;
    int32_t minimum;  // trackers a frame
    int endsA, endsB;  // frames tracked of each
  };
  const Case cases[] = {{"under half the minimum", 4, kBurstFrames, kBurstFrames}, {"no minimum", 0, 6, 6}};
  const double A[2] = {52.3, 40.8}, B[2] = {38.6, 33.1};
  const std::vector<std::vector<uint16_t>> px = BurstFrames();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrkScene scene(kBurstFrames);
    MemFrames frames(px);
    std::vector<std::pair<double, double>> trailA, trailB;
    for (int f = 0; f < kBurstFrames; ++f) {
      if (f < 6) trailA.push_back(BurstPoint(A[0], A[1], f));
      trailB.push_back(BurstPoint(B[0], B[1], f));
      if (f == 6 || f == 7) trailB.back().first += 15;
    }
    const int32_t ta = AddBlipTrail(scene, trailA), tb = AddBlipTrail(scene, trailB);
    scene.Fill([&] {
      scene.doc.SetInt(c.minimum, A_OBJECT, scene.camera, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM);
      RefineAutoTrackers(scene.doc, frames, scene.camera, nullptr);
    });
    TrkAxs& axs = scene.axs();
    for (const auto& [t, P, ends] : {std::make_tuple(ta, A, c.endsA), std::make_tuple(tb, B, c.endsB)})
      for (int f = 0; f < kBurstFrames; ++f) {
        const TrackerHist h = axs.GetTrkHist(t, f);
        EXPECT_EQ(bool(h.flags & TRK_VALID), f < ends) << "tracker " << t << ", frame " << f;
        if (!(h.flags & TRK_VALID)) continue;
        const auto [x, y] = BurstPoint(P[0], P[1], f);
        EXPECT_LT(std::hypot((h.u + 1) * 48 - x, (h.v + 1) * 48 - y), f == 6 || f == 7 ? 0.5 : 0.03)
            << "tracker " << t << ", frame " << f;
        EXPECT_EQ(axs.IsTrkEnabled(t, f), true) << "tracker " << t << ", frame " << f;
      }
    EXPECT_TRUE(axs.IsTrkLocked(ta));
    EXPECT_EQ(scene.hooks.complaints, 0);
  }
}
