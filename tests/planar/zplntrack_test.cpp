// Planar tracking of one frame on generated sequences of known similarity motion:
// key frames from the corner keys (2-D and 3-D), tracked frames from the solves,
// automatic keys with the caller's count, the failures, and the tracker engine's hook.
#include "planar/zplntrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "planar/zplnsamp.h"
#include "planar/zsolve3d.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "support/plnseq.h"
#include "support/seqgen.h"
#include "support/trkscene.h"
#include "tracking/runtrk.h"
#include "tracking/trktask.h"
#include "tracking/trkrec.h"

namespace {

// TrackPlnFrame as the tracker engine's planar hook, as the batch table puts
// it there; answers the hook before.
TrkTrackHooks* InstallPlanarTrackHook() { return SetTrkTrackHooks(&PlanarTrackForm(CurrentTrkTrackHooks())); }
void RestorePlanarTrackHook(TrkTrackHooks* previous) { SetTrkTrackHooks(previous); }

class PlnTrack : public PlnSeqTest {
 protected:
  // A planar tracker keyed at frame key on the pixel quad (nothing tracked yet).
  int32_t Keyed(int32_t flags, const Point* px, int32_t key = 0) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
      SetPlnFlags(axs, t, flags);
      SetPlnDetail(axs, t, 2);
      SetPlnRotSearch(axs, t, 2.5 * M_PI / 180);
      SetPlnSclSearch(axs, t, 0.015);
      for (int k = 0; k < 4; ++k) SetPlnKey(axs, t, k, key, Point(U(px[k].x), V(px[k].y)));
      axs.SetTrkEnabled(t, 0, true);
      axs.SetTrkSearch(t, 0, Point(0.05, 0.05));
    });
    return t;
  }
  // Corner RMS in pixels of the stored corners at f against the sequence's motion.
  double CornerRms(int32_t t, const Point* px, int32_t f) {
    Vector c[4];
    bool h = false;
    Point pos[4];
    GetPlnCorners(axs, t, f, c, &h, pos);
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
      double x, y;
      gen->Map(f, px[k].x, px[k].y, x, y);
      const double w = h && c[k].z != 0 ? c[k].z : 1.0;
      const double sx = (c[k].x / w + 1) * gen->Setup().width / 2 - 0.5;
      const double sy = (c[k].y / w + 1) * gen->Setup().height / 2 - 0.5;
      sum += (sx - x) * (sx - x) + (sy - y) * (sy - y);
    }
    return std::sqrt(sum / 4);
  }

  // One frame tracked as the tracking task does, with the scene open for writing.
  uint32_t Track(int32_t t, int32_t f, int32_t* count, bool engine = false) {
    uint32_t r = 0;
    scene.Fill([&] { r = engine ? TrackTrkFrame(axs, t, f, count, nullptr) : TrackPlnFrame(axs, t, f, count); });
    return r;
  }

};

// An upright rectangle: under similarity motion it stays the image of a rectangle
// facing the camera, so 3-D trackers follow it too.
const Point kRect[4] = {Point(90, 60), Point(230, 60), Point(90, 170), Point(230, 170)};
// A quad in perspective (a rectangle tilted away at the top).
const Point kTilted[4] = {Point(110, 60), Point(210, 60), Point(80, 170), Point(240, 170)};

SeqParams Motion(int32_t frames) {
  SeqParams p;
  p.width = 320, p.height = 240, p.frames = frames, p.seed = 5;
  p.spacing = 9.0, p.blobSigma = 2.5, p.contrast = 0.35;
  p.dtx = 0.9, p.dty = -0.6, p.rotDeg = 0.6, p.scaleRate = 0.004;
  return p;
}

TEST_F(PlnTrack, KeyFramesFromTheKeys) {
  Open(Motion(2));
  // 2-D: the mean of the keys at the default centre, w = 1, figure 0.
  const int32_t t2 = Keyed(0, kTilted);
  EXPECT_EQ(Track(t2, 0, nullptr), 15u);
  const TrackerHist h2 = axs.GetTrkHist(t2, 0);
  double mu = 0, mv = 0;
  for (const Point& p : kTilted) mu += U(p.x) / 4, mv += V(p.y) / 4;
  EXPECT_EQ(h2.flags, 15u);
  EXPECT_NEAR(h2.u, mu, 1e-6);
  EXPECT_NEAR(h2.v, mv, 1e-6);
  EXPECT_EQ(h2.fom, 0.0f);
  Vector c[4];
  bool h = true;
  Point pos[4];
  GetPlnCorners(axs, t2, 0, c, &h, pos);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(c[k].z, 1.0) << k;
  // 3-D: the perspective image of the keys' pose, w other than 1, the position the
  // dehomogenised blend at the centre.
  PlnPose truth;
  const double pv[8] = {0.02, 0.05, 0.5, 0.2, 0.1, 0.6, 1.3, 0.6};
  std::copy(pv, pv + 8, truth.v);
  Vector th[4];
  Point keys[4];
  PlnCornersFromPose(truth, 320.0 / 240.0, th, keys);
  const int32_t t3 = Keyed(PLN_3D, kTilted);
  scene.Fill([&] {
    for (int k = 0; k < 4; ++k) SetPlnKey(axs, t3, k, 0, keys[k]);
  });
  EXPECT_EQ(Track(t3, 0, nullptr), 15u);
  GetPlnCorners(axs, t3, 0, c, &h, pos);
  bool other = false;
  for (int k = 0; k < 4; ++k) {
    other = other || std::abs(c[k].z - 1.0) > 1e-3;
    EXPECT_NEAR(c[k].x / c[k].z, keys[k].x, 1e-6) << k;
    EXPECT_NEAR(c[k].y / c[k].z, keys[k].y, 1e-6) << k;
  }
  EXPECT_TRUE(other);
  // Blend of (x, y, w) at (0.5, 0.5), then the division.
  double x = 0, y = 0, w = 0;
  for (const Vector& v : c) x += v.x / 4, y += v.y / 4, w += v.z / 4;
  const TrackerHist h3 = axs.GetTrkHist(t3, 0);
  EXPECT_NEAR(h3.u, x / w, 1e-6);
  EXPECT_NEAR(h3.v, y / w, 1e-6);
  // Farther from the mean of the keys than rounding: the perspective centre.
  double ku = 0, kv = 0;
  for (const Point& p : keys) ku += p.x / 4, kv += p.y / 4;
  EXPECT_GT(std::hypot(h3.u - ku, h3.v - kv), 1e-3);
}

TEST_F(PlnTrack, TrackedFramesFollowTheMotion2DAnd3D) {
  Open(Motion(4));
  // Every detail of the 3-D fit: the reduced level alone (Low), both (Medium), the
  // full level alone (High).
  const struct {
    const char* what;
    int32_t flags, detail;
    double bound;
  } cases[] = {{"2D TRS", 6, 2, 0.1},
               {"3D Perspective Low", PLN_3D, 0, 0.05},
               {"3D Perspective Medium", PLN_3D, 1, 0.05},
               {"3D Perspective High", PLN_3D, 2, 0.05}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t t = Keyed(c.flags, kRect);
    scene.Fill([&] { SetPlnDetail(axs, t, c.detail); });
    int32_t count = 0;
    EXPECT_EQ(Track(t, 0, &count), 15u);
    for (int32_t f = 1; f < 4; ++f) {
      EXPECT_EQ(Track(t, f, &count), 7u) << f;
      EXPECT_LE(CornerRms(t, kRect, f), c.bound) << f;
      const TrackerHist h = axs.GetTrkHist(t, f);
      EXPECT_EQ(h.flags, 7u);
      EXPECT_TRUE(std::isfinite(h.fom) && h.fom >= 0) << f;
    }
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(IsPlnKeyed(axs, t, 2));
  }
}

TEST_F(PlnTrack, TheAutomaticMaskHoldsTheTrackUnderAPassingOccluder) {
  // A dark disc crosses the rectangle from frame 2 to frame 10.
  SeqParams p = Motion(12);
  p.occluder = true, p.occRadius = 28, p.occX0 = 70, p.occY0 = 100, p.occX1 = 260, p.occY1 = 130;
  p.occStart = 2, p.occEnd = 10, p.occLevel = 0.1;
  Open(p);
  double worst[2] = {0, 0}, mean[2] = {0, 0};
  for (int32_t mask : {0, 1}) {
    const int32_t t = Keyed(6, kRect);
    scene.Fill([&] { doc.SetInt(mask, A_TRACKER, t, TRACKER_PLNAUTOMASK); });
    ASSERT_EQ(Track(t, 0, nullptr), 15u);
    for (int32_t f = 1; f < 12; ++f) {
      ASSERT_EQ(Track(t, f, nullptr), 7u) << mask << " " << f;
      if (f < p.occStart || f > p.occEnd) continue;
      const double e = CornerRms(t, kRect, f);
      worst[mask] = std::max(worst[mask], e);
      mean[mask] += e / (p.occEnd - p.occStart + 1);
    }
  }
  std::printf("corner RMS under the occluder, px: unmasked mean %.3f max %.3f; masked mean %.3f max %.3f\n", mean[0],
              worst[0], mean[1], worst[1]);
  EXPECT_LE(mean[1], mean[0] + 0.02);
  EXPECT_LT(worst[1], 0.1);
}

// A frame where a dark disc crosses part of the plane makes no automatic key (the
// disc would be in the reference of the frames after it): the key waits for a
// frame clear of it, and the track holds through and after the crossing.
TEST_F(PlnTrack, AutomaticKeysWaitForAFrameClearOfTheOccluder) {
  for (const uint32_t seed : {5u, 12u}) {
    SCOPED_TRACE(seed);
    SeqParams p = Motion(14);
    p.seed = seed;
    p.occluder = true, p.occRadius = 30, p.occX0 = 80, p.occY0 = 100, p.occX1 = 250, p.occY1 = 130;
    p.occStart = 2, p.occEnd = 9, p.occLevel = 0.1;
    Open(p);
    const int32_t t = Keyed(6, kRect);
    scene.Fill([&] { doc.SetInt(2, A_TRACKER, t, TRACKER_AUTOKEY); });
    ASSERT_EQ(Track(t, 0, nullptr), 15u);
    for (int32_t f = 1; f < p.frames; ++f) {
      SCOPED_TRACE(f);
      const uint32_t r = Track(t, f, nullptr);
      // Whether the disc lies mostly on the plane at f (its centre inside the
      // plane's box by half its radius: an eighth of the plane or more).
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      for (const Point& c : kRect) {
        double x, y;
        gen->Map(f, c.x, c.y, x, y);
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
      const double a = f >= p.occStart && f <= p.occEnd ? double(f - p.occStart) / (p.occEnd - p.occStart) : -1;
      const double cx = p.occX0 + a * (p.occX1 - p.occX0), cy = p.occY0 + a * (p.occY1 - p.occY0);
      const double m = p.occRadius / 2;
      const bool crossed = a >= 0 && cx > x0 + m && cx < x1 - m && cy > y0 + m && cy < y1 - m;
      if (crossed) EXPECT_NE(r, 15u);
      if (r == 1u) continue;
      EXPECT_LE(CornerRms(t, kRect, f), 0.5);
      if (f > p.occEnd) EXPECT_TRUE(r == 7u || r == 15u);
    }
    // Keys were made again once the disc had gone.
    bool keyed = false;
    for (int32_t f = p.occEnd + 1; f < p.frames; ++f) keyed = keyed || IsPlnKeyed(axs, t, f);
    EXPECT_TRUE(keyed);
    scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_DONE); });
  }
}

TEST_F(PlnTrack, AutomaticKeysWithTheCallersCount) {
  Open(Motion(5));
  const int32_t t = Keyed(6, kRect);
  scene.Fill([&] { doc.SetInt(2, A_TRACKER, t, TRACKER_AUTOKEY); });
  int32_t count = 0;
  const uint32_t expect[5] = {15, 7, 15, 7, 15};
  for (int32_t f = 0; f < 5; ++f) EXPECT_EQ(Track(t, f, &count), expect[f]) << f;
  EXPECT_EQ(count, 2);
  for (int32_t f : {2, 4}) {
    ASSERT_TRUE(IsPlnKeyed(axs, t, f)) << f;
    EXPECT_EQ(axs.GetTrkHist(t, f).fom, 0.0f);
    Vector c[4];
    bool h;
    Point pos[4];
    GetPlnCorners(axs, t, f, c, &h, pos);
    for (int k = 0; k < 4; ++k) {
      const Point key = GetPlnKey(axs, t, k, f);
      EXPECT_DOUBLE_EQ(key.x, c[k].x);
      EXPECT_DOUBLE_EQ(key.y, c[k].y);
    }
  }
  EXPECT_FALSE(IsPlnKeyed(axs, t, 3));
  // No counter given: the key is still made.
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_AUTOKEY); });
  EXPECT_EQ(Track(t, 3, nullptr), 15u);
}

TEST_F(PlnTrack, FailuresStoreNotTracked) {
  Open(Motion(3));
  const int32_t t = Keyed(6, kRect);
  ASSERT_EQ(Track(t, 0, nullptr), 15u);
  ASSERT_EQ(Track(t, 1, nullptr), 7u);
  Vector before[4];
  bool h;
  Point pos[4];
  GetPlnCorners(axs, t, 1, before, &h, pos);
  // Disabled at the frame: flags 1 at (0, 0), the corners kept.
  scene.Fill([&] { axs.SetTrkEnabled(t, 1, false); });
  EXPECT_EQ(Track(t, 1, nullptr), 1u);
  TrackerHist r = axs.GetTrkHist(t, 1);
  EXPECT_EQ(r.flags, 1u);
  EXPECT_EQ(r.u, 0.0f);
  EXPECT_EQ(r.v, 0.0f);
  Vector after[4];
  GetPlnCorners(axs, t, 1, after, &h, pos);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(after[k].x, before[k].x) << k;
  // No key at all.
  const int32_t bare = scene.AddTracker();
  scene.Fill([&] {
    doc.SetInt(4, A_TRACKER, bare, TRACKER_TYPE);
    axs.SetTrkEnabled(bare, 0, true);
  });
  for (int32_t f = 0; f < 3; ++f) EXPECT_EQ(Track(bare, f, nullptr), 1u) << f;
  // A 3-D tracker whose keys are no rectangle: stored from its keys as 2-D at the key,
  // not tracked elsewhere.
  const Point bow[4] = {Point(90, 60), Point(230, 60), Point(230, 170), Point(90, 170)};
  const int32_t bad = Keyed(PLN_3D, bow);
  Point corners[4];
  for (int k = 0; k < 4; ++k) corners[k] = GetPlnKey(axs, bad, k, 0);
  PlnPose pose;
  ASSERT_EQ(PlnPoseFromCorners(corners, 320.0 / 240.0, &pose), 0);
  EXPECT_EQ(Track(bad, 0, nullptr), 15u);
  GetPlnCorners(axs, bad, 0, after, &h, pos);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(after[k].z, 1.0) << k;
  EXPECT_EQ(Track(bad, 1, nullptr), 1u);
}

// A frame whose fit fails the tracker's own quality figure is stored as not
// tracked: a gain ramp under lighting "None", a flat occluder passing over most
// of the plane, a plane tilting before a lens whose field of view (35 to 56
// degrees) "3D Perspective" keyed facing the camera does not have (it holds 90),
// which it fits in the middle and leaves off at the corners, and a tilting plane
// followed through automatic keys, each taken from a frame a little off and
// carrying that error on to the frames tracked from it.
// No frame reads tracked more than 2 px off, no automatic key comes from a
// failed frame, and the track takes up again from its last good frame.
TEST_F(PlnTrack, FramesFarOffAreNotTracked) {
  const auto tilt = [](double deg, double focal, uint32_t seed) {
    return [=](SeqParams& p) {
      p.rotDeg = 0.0, p.scaleRate = 0.0, p.tiltDeg = deg, p.focal = focal, p.seed = seed;
    };
  };
  const struct {
    const char* what;
    int32_t flags, frames, autoKey;
    std::function<void(SeqParams&)> set;
    int32_t lastTracked;  // the frames from here on are tracked again (-1: not asked)
    int32_t detail = 2;
    int32_t firstTracked = 0;  // frames 1 .. firstTracked - 1 read tracked
  } cases[] = {
      {"gain 1 to 3, lighting None", 6, 8, 3, [](SeqParams& p) { p.gain0 = 1.0, p.gain1 = 3.0; }, -1},
      {"occluder over the plane", 6, 12, 3,
       [](SeqParams& p) {
         p.occluder = true, p.occRadius = 85, p.occLevel = 0.12, p.occStart = 3, p.occEnd = 7;
         p.occX0 = 150, p.occY0 = 110, p.occX1 = 170, p.occY1 = 120;
       },
       9},
      {"3D Perspective on a tilting plane", PLN_3D, 10, 0,
       [](SeqParams& p) { p.rotDeg = 0.0, p.scaleRate = 0.0, p.tiltDeg = 3.0, p.focal = 500; }, -1},
      {"3D Perspective, 2 degrees a frame at 56 degrees, seed 7", PLN_3D, 12, 0, tilt(2.0, 300, 7), -1, 2, 5},
      {"3D Perspective, 2 degrees a frame at 56 degrees, seed 11, Medium", PLN_3D, 12, 0, tilt(2.0, 300, 11), -1, 1,
       5},
      {"3D Perspective, 2.5 degrees a frame at 44 degrees, seed 11, Medium", PLN_3D, 10, 0, tilt(2.5, 400, 11), -1,
       1, 4},
      {"3D Perspective, 1.5 degrees a frame at 30 degrees, seed 9, Low", PLN_3D, 14, 0, tilt(1.5, 600, 9), -1, 0, 7},
      {"3D Perspective keyed every 2 frames", PLN_3D, 16, 2, tilt(2.0, 300, 7), -1, 2, 5},
      {"3D Perspective keyed every 3 frames, seed 3", PLN_3D, 24, 3, tilt(1.0, 300, 3), -1, 2, 9},
      {"2D TRS keyed every 2 frames", 6, 12, 2, tilt(2.0, 300, 7), -1, 2, 2},
      {"2D TRS keyed every 2 frames, seed 13", 6, 12, 2, tilt(2.0, 300, 13), -1, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SeqParams p = Motion(c.frames);
    c.set(p);
    Open(p);
    const int32_t t = Keyed(c.flags, kRect);
    scene.Fill([&] {
      doc.SetInt(c.autoKey, A_TRACKER, t, TRACKER_AUTOKEY);
      SetPlnDetail(axs, t, c.detail);
    });
    ASSERT_EQ(Track(t, 0, nullptr), 15u);
    int32_t far = 0, tracked = 0;
    for (int32_t f = 1; f < c.frames; ++f) {
      const uint32_t r = Track(t, f, nullptr);
      // The close early frames still track.
      if (f < c.firstTracked) EXPECT_NE(r, 1u) << f;
      if (r == 1u) {
        EXPECT_FALSE(IsPlnKeyed(axs, t, f)) << f;
        EXPECT_TRUE(c.lastTracked < 0 || f < c.lastTracked) << f;
        continue;
      }
      ++tracked;
      const double e = CornerRms(t, kRect, f);
      std::printf("  frame %d: flags %u, corner RMS %.3f px\n", f, r, e);
      far += e > 2.0;
      EXPECT_LE(e, 2.0) << f;
    }
    EXPECT_EQ(far, 0);
    // Lighting "None" cannot follow the gain: those frames are rightly lost.
    if (c.lastTracked >= 0) EXPECT_GT(tracked, 0);
    scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_DONE); });
  }
}

// Lighting "Uniform" follows a plane that grows uniformly brighter or darker by a
// gain (three times or a third of the key's over the shot): every frame without
// automatic keys reads tracked and within the trust check's pixel of the truth
// (the figure takes out offsets, not gain, so the corners drift off with the gain:
// up to about 0.5 px in 2-D and 0.9 px in 3-D). Before, the check took the
// contrast change for a misfit and lost the track half way.
TEST_F(PlnTrack, UniformLightingFollowsAGainRamp) {
  const struct {
    const char* what;
    int32_t flags;
    double gain0, gain1;
  } cases[] = {{"2D TRS, brighter", 6, 0.3, 0.9},
               {"2D TRS, darker", 6, 0.9, 0.3},
               {"3D Perspective, brighter", PLN_3D, 0.3, 0.9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SeqParams p = Motion(16);
    p.gain0 = c.gain0, p.gain1 = c.gain1;
    Open(p);
    const int32_t t = Keyed(c.flags, kRect);
    scene.Fill([&] { SetPlnLighting(axs, t, 1); });
    ASSERT_EQ(Track(t, 0, nullptr), 15u);
    double worst = 0;
    for (int32_t f = 1; f < p.frames; ++f) {
      SCOPED_TRACE(f);
      EXPECT_EQ(Track(t, f, nullptr), 7u);
      worst = std::max(worst, CornerRms(t, kRect, f));
    }
    std::printf("  %s: worst corner RMS %.3f px\n", c.what, worst);
    EXPECT_LE(worst, 1.0);
    scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_DONE); });
  }
}

// "2D TRS" with the smooth-motion limits (1 degree and 0.5 % a frame) still
// turns and scales: the limits bound the change a frame, they do not switch
// rotation and scale off.
TEST_F(PlnTrack, TheLimitsBoundTheChangeAFrame) {
  const struct {
    uint32_t seed;
    double rotDeg, scaleRate;
  } cases[] = {{5, 0.5, 0.003}, {8, 0.25, 0.0}, {13, 0.25, 0.002}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    SeqParams p = Motion(4);
    p.seed = c.seed, p.rotDeg = c.rotDeg, p.scaleRate = c.scaleRate;
    Open(p);
    const int32_t t = Keyed(6, kRect);
    scene.Fill([&] {
      SetPlnRotSearch(axs, t, M_PI / 180);
      SetPlnSclSearch(axs, t, 0.005);
    });
    ASSERT_EQ(Track(t, 0, nullptr), 15u);
    for (int32_t f = 1; f < 4; ++f) {
      ASSERT_EQ(Track(t, f, nullptr), 7u) << f;
      EXPECT_LE(CornerRms(t, kRect, f), 0.1) << f;
    }
    scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_DONE); });
  }
}

// "3D Known FOV" takes the frame-0 pose at the given field of view: a rectangle
// tilted about the horizontal axis (one vanishing point, so its corners alone
// leave the field of view open) keyed at the camera's known 65.24 degrees
// tracks as that rectangle.
TEST_F(PlnTrack, KnownFieldOfViewPosesTheKey) {
  for (const uint32_t seed : {5u, 9u, 21u}) {
    SCOPED_TRACE(seed);
    SeqParams p = Motion(6);
    p.seed = seed;
    p.dtx = 0.5, p.dty = 0.0, p.rotDeg = 0.0, p.scaleRate = 0.0, p.tiltDeg = 4.0;
    const double fov = 65.24 * M_PI / 180;
    p.focal = p.width / 2.0 / std::tan(fov / 2);
    Open(p);
    // The key at frame 3, 12 degrees turned.
    Point key[4];
    for (int k = 0; k < 4; ++k) gen->Map(3, kRect[k].x, kRect[k].y, key[k].x, key[k].y);
    const int32_t t = Keyed(PLN_3D | PLN_KNOWNFOV, key, 3);
    scene.SetFov(scene.camera, 3, fov);
    scene.SetFov(scene.camera, 4, fov);
    scene.SetFov(scene.camera, 5, fov);
    ASSERT_EQ(Track(t, 3, nullptr), 15u);
    for (int32_t f = 4; f < 6; ++f) {
      ASSERT_EQ(Track(t, f, nullptr), 7u) << f;
      EXPECT_LE(CornerRms(t, kRect, f), 0.2) << f;
  }
  double given = 0;
  ASSERT_TRUE(GetPlnFovAspect(axs, t, 4, double(p.width) / p.height, &given, nullptr));
  EXPECT_NEAR(given, fov, 1e-9);
  // The reference poses at the given view: the rectangle's own aspect (its
  // frame-0 sides, 140 across by 110 down).
  PlnSampler s(doc, t);
  ASSERT_EQ(s.PrepareReference(4), 1);
  EXPECT_NEAR(s.refPose.v[PLNPOSE_ASPECT], 140.0 / 110.0, 0.01);
  EXPECT_NEAR(s.refPose.v[PLNPOSE_TANFOV], std::tan(fov / 2), 1e-6);
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_DONE); });
  }
}

TEST_F(PlnTrack, LockedTrackerIsNeverWritten) {
  Open(Motion(2));
  const int32_t t = Keyed(6, kRect);
  scene.Fill([&] {
    axs.SetTrkFrame(t, 1, 3, Point(0.25, 0.5), 0.125, true);
    doc.SetInt(1, A_TRACKER, t, TRACKER_DONE);
  });
  EXPECT_EQ(Track(t, 0, nullptr), 0u);
  EXPECT_EQ(Track(t, 1, nullptr), 3u);
  const TrackerHist h = axs.GetTrkHist(t, 1);
  EXPECT_EQ(h.u, 0.25f);
  EXPECT_EQ(h.fom, 0.125f);
}

TEST_F(PlnTrack, TheTrackerEngineTracksPlanarTrackersThroughTheHook) {
  Open(Motion(3));
  const int32_t t = Keyed(6, kRect);
  TrkTrackHooks* const prev = InstallPlanarTrackHook();
  int32_t count = 0;
  EXPECT_EQ(Track(t, 0, &count, true), 15u);
  EXPECT_EQ(Track(t, 1, &count, true), 7u);
  EXPECT_LE(CornerRms(t, kRect, 1), 0.1);
  RestorePlanarTrackHook(prev);
  EXPECT_EQ(Track(t, 2, &count, true), 3u);
}

}  // namespace

namespace {

TEST_F(PlnTrack, TheTrackingTaskTracksAPlanarTrackerThroughTheShot) {
  // 100 frames of slow motion; a 2-D and a 3-D tracker keyed at frame 0, tracked frame
  // by frame by the tracking task through the installed hook with 1, 4 and 16 workers.
  SeqParams p = Motion(100);
  p.dtx = 0.3, p.dty = -0.2, p.rotDeg = 0.1, p.scaleRate = 0.001;
  Open(p);
  scene.Fill([&] {  // the fixture's shot is shorter
    doc.SetInt(100, A_SHOT, scene.shot, SHOT_FRAMECNT);
    doc.SetInt(99, A_SHOT, scene.shot, SHOT_END);
  });
  axs.ResetTrkCache();
  TrkTrackHooks* const prev = InstallPlanarTrackHook();
  std::vector<std::vector<double>> runs;
  for (int32_t workers : {1, 4, 16}) {
    SCOPED_TRACE(workers);
    const std::vector<int32_t> list = {Keyed(6, kRect), Keyed(PLN_3D, kRect)};
    scene.Fill([&] {
      for (int32_t t : list) SetPlnDetail(axs, t, 0);
    });
    for (int32_t t : list) ASSERT_EQ(Track(t, 0, nullptr), 15u);
    ParallelTaskPool pool(workers);
    SetTrackingPool(&pool);
    for (int32_t n = 1; n < 100; ++n) {
      doc.BeginUndoMerge("Run Trackers");
      TrackTrackers(doc, 0, n, &list, {true, false});  // a tracking panel open, forwards
      doc.AcceptUndo("Run Trackers");
    }
    SetTrackingPool(nullptr);
    std::vector<double> got;
    double worst[2] = {0, 0};
    for (size_t i = 0; i < list.size(); ++i) {
      const int32_t t = list[i];
      for (int32_t f = 0; f < 100; ++f) {
        ASSERT_EQ(axs.GetTrkHist(t, f).flags, f == 0 ? 15u : 7u) << i << " " << f;
        Vector v[4];
        GetPlnCorners(axs, t, f, v, nullptr, nullptr);
        for (const Vector& x : v) got.insert(got.end(), {x.x, x.y, x.z});
        worst[i] = std::max(worst[i], CornerRms(t, kRect, f));
      }
    }
    EXPECT_LE(worst[0], 0.3);
    EXPECT_LE(worst[1], 1.0);
    runs.push_back(got);
  }
  RestorePlanarTrackHook(prev);
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0], runs[2]);
}

TEST_F(PlnTrack, WorkerCountsGiveIdenticalCorners) {
  Open(Motion(4));
  const struct {
    const char* what;
    int32_t flags;
  } cases[] = {{"2D TRS", 6}, {"3D Perspective", PLN_3D}, {"3D Zoom", PLN_3D | PLN_ZOOM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<double>> runs;
    for (int32_t workers : {1, 4, 16}) {
      const int32_t t = Keyed(c.flags, kRect);
      ParallelTaskPool pool(workers);
      std::vector<double> got;
      for (int32_t f = 0; f < 4; ++f) {
        uint32_t r = 0;
        scene.Fill([&] { r = TrackPlnFrame(axs, t, f, nullptr, &pool); });
        EXPECT_EQ(r, f == 0 ? 15u : 7u) << workers << " " << f;
        Vector v[4];
        GetPlnCorners(axs, t, f, v, nullptr, nullptr);
        for (const Vector& x : v) got.insert(got.end(), {x.x, x.y, x.z});
      }
      runs.push_back(got);
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0], runs[2]);
  }
}

}  // namespace
