// Solves of exact tracks (the rendered shots' surface points projected
// through their true cameras, no frames rendered): the solve alone must come
// back to the truth on every kind of shot, with a free lens, a zoom and
// distortion. The orbit keeps its look point and the zoom truck's optical
// axes meet too: two frames there cannot tell the field of view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "scene/objlens.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "support/rendershotio.h"

namespace {

struct ExactCase {
  const char* name;
  int kind, width, height, frames;
  int seedStep = 15, life = 0;  // trackers start every seedStep frames; life 0: as long as seen
};

TEST(ExactSolve, ExactTracksSolveToTheTruth) {
  const ExactCase cases[] = {
      {"small dolly", rendershot::DOLLY, 480, 270, 40},
      {"small orbit", rendershot::ORBIT, 480, 270, 40},
      {"small handheld", rendershot::HANDHELD, 480, 270, 40},
      {"small zoom with distortion", rendershot::ZOOM, 480, 270, 40},
      {"1080p orbit", rendershot::ORBIT, 1920, 1080, 60},
      {"1080p zoom with distortion", rendershot::ZOOM, 1920, 1080, 60},
      {"small zoom, trackers of 20 frames", rendershot::ZOOM, 480, 270, 40, 5, 20},
      {"1080p orbit, trackers of 20 frames", rendershot::ORBIT, 1920, 1080, 60, 5, 20},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    rendershot::ShotPlan plan;
    plan.kind = c.kind, plan.width = c.width, plan.height = c.height, plan.frames = c.frames;
    const rendershot::Shot shot(plan);
    const rendershot::BatchSolve b = rendershot::SolveExactTracks(shot, 6, c.seedStep, 0.0, {}, c.life);
    const rendershot::Score r = rendershot::Evaluate(shot, b.cams, b.k1, true);
    std::printf("%s: %zu trackers, %d of %d frames, focal %.4f %%, centres %.5f %%, %.5f deg, %.4f px, k1 err %.5f\n",
                c.name, b.tracks.size(), r.solved, r.frames, r.focalPct, r.centrePct, r.rotDeg, r.reprojPx, r.k1Err);
    if (std::getenv("ZV_SOLVE_LOG"))
      for (const std::string& l : b.log) std::printf("  %s\n", l.c_str());
    EXPECT_EQ(r.solved, r.frames);
    EXPECT_LT(r.focalPct, 0.01);
    EXPECT_LT(r.centrePct, 0.01);
    EXPECT_LT(r.reprojPx, 0.05);
    EXPECT_LT(r.k1Err, 0.001);
  }
}

// A zoom whose distortion is calculated is solved with both distortion
// models (fixed in image units; "Zooming Distortion", over the focal) and
// keeps the one of lower error whatever the flag said, naming it in the log;
// the saved lens is the lens fitted, so the truth reprojects through the
// saved scene, and the focal and k1 come back.
TEST(ExactSolve, ZoomKeepsTheDistortionModelOfLowerError) {
  struct Case {
    const char* name;
    bool overFocal;  // the truth's distortion is fixed over the focal
    int32_t flags;   // OBJ_CALCLD asked
    bool expectOverFocal;
  };
  const Case cases[] = {
      {"over the focal, flag set", true, OCL_DISTORT | OCL_ZOOMDISTORT, true},
      {"over the focal, flag clear", true, OCL_DISTORT, true},
      {"image units, flag set", false, OCL_DISTORT | OCL_ZOOMDISTORT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rendershot::ShotPlan plan;
    plan.kind = rendershot::ZOOM, plan.width = 480, plan.height = 270, plan.frames = 40;
    plan.normK1 = c.overFocal;
    const rendershot::Shot shot(plan);
    const rendershot::BatchSolve b = rendershot::SolveExactTracks(
        shot, 6, 15, 0.0, [&](SceneDoc& doc) { doc.SetInt(c.flags, A_OBJECT, 0, OBJ_CALCLD); });
    const rendershot::Score r = rendershot::Evaluate(shot, b.cams, b.k1, true);
    std::printf("%s: %d of %d frames, focal %.4f %% (worst %.4f %%), %.4f px, k1 err %.5f\n", c.name, r.solved, r.frames,
                r.focalPct, r.focalWorstPct, r.reprojPx, r.k1Err);
    const std::string model = c.expectOverFocal ? "using zooming distortion (over the focal)."
                                                : "using distortion in image units.";
    bool named = false;
    for (const std::string& l : b.log)
      named = named || (l.rfind("Zoom with calculated distortion: ", 0) == 0 && l.find(model) != std::string::npos);
    EXPECT_TRUE(named) << testing::PrintToString(b.log);
    EXPECT_EQ(r.solved, r.frames);
    EXPECT_LT(r.focalWorstPct, 0.1);
    EXPECT_LT(r.k1Err, 0.005);
    EXPECT_LT(r.reprojPx, 0.05);
  }
}

// A handheld walk with shake whose trackers are short (each lives a few
// frames around where it starts) shares no pair of frames far enough apart
// for the usual seed search: the seeding then takes the pair of most
// perspective among those that share trackers, and every frame is solved.
// Pairs found by the usual search are left as they were.
TEST(ExactSolve, ShortTrackersOnAShakyWalkStillSeed) {
  struct Case {
    uint32_t seed;
    int life;
    bool widest;  // the usual search finds no pair
  };
  const Case cases[] = {{7, 10, true}, {23, 8, true}, {11, 10, false}};  // 120 frames
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", trackers of " << c.life << " frames");
    rendershot::ShotPlan plan = rendershot::HardPlan(rendershot::HANDHELD, c.seed, true);
    const rendershot::Shot shot(plan);
    const rendershot::BatchSolve b = rendershot::SolveExactTracks(shot, 4, 4, 0.1, {}, c.life);
    const rendershot::Score r = rendershot::Evaluate(shot, b.cams, b.k1, true);
    std::printf("seed %u, life %d: %d of %d frames, focal %.4f %%, centres %.4f %%, %.4f deg, %.3f px\n", c.seed,
                c.life, r.solved, r.frames, r.focalPct, r.centrePct, r.rotDeg, r.reprojPx);
    bool widest = false, failed = false;
    if (std::getenv("ZV_SOLVE_LOG"))
      for (const std::string& l : b.log) std::printf("  %s\n", l.c_str());
    for (const std::string& l : b.log) {
      widest = widest || l.find("Little perspective between frames sharing trackers") != std::string::npos;
      failed = failed || l.find("Can't locate satisfactory initial frames") != std::string::npos;
    }
    EXPECT_EQ(widest, c.widest);
    EXPECT_FALSE(failed);
    // Few short trackers of 0.1 px noise: a sound solve, not a precise one.
    EXPECT_EQ(r.solved, r.frames);
    EXPECT_LT(r.centrePct, 0.6);
    EXPECT_LT(r.rotDeg, 0.25);
    EXPECT_LT(r.reprojPx, 1.5);
  }
}

// Tracks of 0.02 px noise on a small dolly, of which `sliding` trackers slide
// steadily down the image over the shot (a pattern on an occluding edge): those pull
// the whole solve unless their weight drops (1.8 % off in focal, 3 px on the
// truth points). Trackers whose error is over three times the median get it
// lowered, named in the log; the camera comes back to the truth as without
// them (0.01 %, 0.02 px). So does one jittering by 0.17 px on every frame
// among tracks of 0.01 px noise (a pattern across a depth edge), under a fifth
// of a pixel but over six times the median. Noise alone lowers none.
TEST(ExactSolve, TrackersSlidingAsideAreWeightedDown) {
  struct Case {
    const char* name;
    int sliding;
    double slide;   // px over the shot
    double jitter;  // px, sigma on each axis of each frame
    int width;      // the jitter at the width a shot without images is taken to have (the floor is in its pixels)
    double noise;   // px, every tracker's
  };
  const Case cases[] = {{"noise alone", 0, 0.0, 0.0, 480, 0.02},
                        {"two trackers sliding 4 px", 2, 4.0, 0.0, 480, 0.02},
                        {"one tracker jittering 0.17 px", 1, 0.0, 0.12, 1920, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rendershot::ShotPlan plan;
    plan.kind = rendershot::DOLLY, plan.width = c.width, plan.height = c.width * 9 / 16, plan.frames = 40;
    const rendershot::Shot shot(plan);
    const rendershot::BatchSolve b = rendershot::SolveExactTracks(shot, 6, 15, c.noise, [&](SceneDoc& doc) {
      // The first trackers seen on every frame slide down the image, or jitter.
      std::mt19937 rng(3);
      std::normal_distribution<double> gauss(0.0, c.jitter > 0 ? c.jitter : 1.0);
      TrkAxs& trk = Trk(doc);
      for (int32_t t = 0, slid = 0; t < trk.TNTracker() && slid < c.sliding; ++t) {
        int seen = 0;
        for (int f = 0; f < plan.frames; ++f) seen += (trk.GetTrkHist(t, f).flags & TRK_VALID) != 0;
        if (seen < plan.frames) continue;
        for (int f = 0; f < plan.frames; ++f) {
          const TrackerHist h = trk.GetTrkHist(t, f);
          double du = 0, dv = 2 * c.slide * f / (plan.frames - 1) / plan.height;
          if (c.jitter > 0) du = 2 * gauss(rng) / plan.width, dv = 2 * gauss(rng) / plan.height;
          trk.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(h.u + du, h.v + dv), 0.95, true);
        }
        ++slid;
      }
    });
    const rendershot::Score r = rendershot::Evaluate(shot, b.cams, b.k1, true);
    int lowered = 0;
    for (const std::string& l : b.log)
      if (std::sscanf(l.c_str(), "Lowered the weight of %d trackers", &lowered) == 1) break;
    std::printf("%s: %d lowered, %d of %d frames, focal %.4f %%, centres %.5f %%, %.5f deg, %.4f px\n", c.name,
                lowered, r.solved, r.frames, r.focalPct, r.centrePct, r.rotDeg, r.reprojPx);
    EXPECT_EQ(lowered, c.sliding) << testing::PrintToString(b.log);
    EXPECT_EQ(r.solved, r.frames);
    EXPECT_LT(r.focalPct, 0.05);
    EXPECT_LT(r.centrePct, 0.01);
    EXPECT_LT(r.reprojPx, 0.05);
  }
}

// Blur's error along the image motion: sigma along (speed / 8)^2 px at image
// speed s (pixels a frame, from the neighbouring keys) on each key.
void AddBlurError(SceneDoc& doc, const rendershot::ShotPlan& plan, double along) {
  const double W = plan.width, H = plan.height;
  std::mt19937 rng(11);
  std::normal_distribution<double> gauss(0.0, 1.0);
  TrkAxs& trk = Trk(doc);
  for (int32_t t = 0; t < trk.TNTracker(); ++t) {
    std::vector<TrackerHist> h(size_t(plan.frames));
    for (int f = 0; f < plan.frames; ++f) h[size_t(f)] = trk.GetTrkHist(t, f);
    auto on = [&](int f) { return f >= 0 && f < plan.frames && (h[size_t(f)].flags & TRK_VALID) != 0; };
    for (int f = 0; f < plan.frames; ++f) {
      if (!on(f)) continue;
      const int a = on(f - 1) ? f - 1 : f, z = on(f + 1) ? f + 1 : f;
      if (a == z) continue;
      const double vx = (h[size_t(z)].u - h[size_t(a)].u) * W / 2 / (z - a);
      const double vy = (h[size_t(z)].v - h[size_t(a)].v) * H / 2 / (z - a);
      const double speed = std::hypot(vx, vy), r = speed / 8, e = along * r * r * gauss(rng);
      if (!(speed > 0)) continue;
      const double dx = e * vx / speed, dy = e * vy / speed;
      trk.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(h[size_t(f)].u + 2 * dx / W, h[size_t(f)].v + 2 * dy / H), 0.95,
                      true);
    }
  }
}

// Blur smears a pattern along its image motion: past some speed a tracker's
// error there grows fast. Exact tracks of a 1080p handheld walk with 0.04 px of
// error on each axis, and with blur an error along the motion of sigma
// 0.2 (s / 8)^2 px at image speed s (pixels a frame): the fast observations
// weigh less along their motion (centres 0.041 %, 0.0164 deg and truth points
// 0.36 px off when they weigh as much as the rest), and without blur the
// weights stay.
TEST(ExactSolve, FastObservationsWeighLessAlongTheirMotionUnderBlur) {
  struct Case {
    const char* name;
    double along;  // px at 8 px a frame
    bool weighed;
    double centrePct, rotDeg, truthPx;
  };
  const Case cases[] = {{"blur", 0.2, true, 0.034, 0.014, 0.30}, {"no blur", 0.0, false, 0.01, 0.005, 0.10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rendershot::ShotPlan plan = rendershot::HardPlan(rendershot::HANDHELD, 7, false);
    const rendershot::Shot shot(plan);
    const rendershot::BatchSolve b =
        rendershot::SolveExactTracks(shot, 6, 5, 0.04, [&](SceneDoc& doc) {
          // The tracks are taken at the frames' times: no shutter to take them back from.
          doc.SetDouble(0.0, A_SHOT, 0, SHOT_SHUTTERANGLE);
          AddBlurError(doc, plan, c.along);
        }, 20);
    const rendershot::Score r = rendershot::Evaluate(shot, b.cams, b.k1, true);
    bool weighed = false;
    for (const std::string& l : b.log) weighed = weighed || l.find("less along their motion") != std::string::npos;
    std::printf("%s: %zu trackers, %d of %d frames, focal %.4f %%, centres %.5f %%, %.5f deg, %.4f px%s\n", c.name,
                b.tracks.size(), r.solved, r.frames, r.focalPct, r.centrePct, r.rotDeg, r.reprojPx, weighed ? ", weighed" : "");
    EXPECT_EQ(weighed, c.weighed) << testing::PrintToString(b.log);
    EXPECT_EQ(r.solved, r.frames);
    EXPECT_LT(r.centrePct, c.centrePct);
    EXPECT_LT(r.rotDeg, c.rotDeg);
    EXPECT_LT(r.reprojPx, c.truthPx);
  }
}

// A blurred pattern is found where it lies on average over the open shutter:
// off its place at the frame's time by a / 96 for image acceleration a
// (pixels a frame per frame) under a centred half-frame shutter, the same for
// a frame's trackers, so each frame turns with it. Exact tracks of a 1080p
// handheld walk taken as that mean (16 instants over the middle half of each
// frame), 0.01 px of noise and blur's error along the motion (0.02 px at 8
// px a frame, so the solve sees the blur): under the shot's shutter (180
// degrees from -90, the default) the solve moves them back to the frame's
// time and its camera is as good as from tracks taken at the frame's time;
// with the shutter not set they stay, and the frames turn.
TEST(ExactSolve, BlurredObservationsAreTakenAtTheirFramesTime) {
  struct Case {
    const char* name;
    bool mean;     // tracks are the mean over the half-frame shutter
    double angle;  // the shot's shutter angle (0: not set)
    bool moved;
  };
  const Case cases[] = {{"tracks at the frame's time, shutter not set", false, 0.0, false},
                        {"tracks the shutter's mean, shutter set", true, 180.0, true},
                        {"tracks the shutter's mean, shutter not set", true, 0.0, false}};
  const rendershot::ShotPlan plan = rendershot::HardPlan(rendershot::HANDHELD, 7, false);
  const rendershot::Shot shot(plan);
  const double W = plan.width, H = plan.height;
  constexpr double kNoisePx = 0.01, kAlongPx = 0.02;
  std::vector<rendershot::Score> scores;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rendershot::BatchSolve b = rendershot::SolveExactTracks(shot, 6, 5, kNoisePx, [&](SceneDoc& doc) {
      doc.SetDouble(c.angle, A_SHOT, 0, SHOT_SHUTTERANGLE);
      doc.SetDouble(-90.0, A_SHOT, 0, SHOT_SHUTTERPHASE);
      TrkAxs& trk = Trk(doc);
      for (int32_t t = 0; c.mean && t < trk.TNTracker(); ++t) {
        // Each key moved by its point's mean offset over the shutter.
        rendershot::Track track;
        for (int f = 0; f < plan.frames; ++f)
          if (const TrackerHist h = trk.GetTrkHist(t, f); h.flags & TRK_VALID)
            track.push_back({f, (h.u + 1) * W / 2, (h.v + 1) * H / 2});
        const rendershot::TrackTruth truth = rendershot::TruthOfTrack(shot, track);
        if (!truth.ok) continue;
        for (const rendershot::TrackSample& k : track) {
          double x0, y0, sx = 0, sy = 0;
          if (!shot.Project(shot.At(k.frame), truth.point, x0, y0)) continue;
          constexpr int kInstants = 16;
          for (int i = 0; i < kInstants; ++i) {
            double x, y;
            shot.Project(shot.At(k.frame + 0.5 * ((i + 0.5) / kInstants - 0.5)), truth.point, x, y);
            sx += x / kInstants, sy += y / kInstants;
          }
          const TrackerHist h = trk.GetTrkHist(t, k.frame);
          trk.SetTrkFrame(t, k.frame, TRK_FLAGS_TRACKED, Point(h.u + 2 * (sx - x0) / W, h.v + 2 * (sy - y0) / H), 0.95,
                          true);
        }
      }
      AddBlurError(doc, plan, kAlongPx);
    }, 20);
    const rendershot::Score r = rendershot::Evaluate(shot, b.cams, b.k1, true);
    bool moved = false;
    for (const std::string& l : b.log) moved = moved || l.find("to their frame's time") != std::string::npos;
    std::printf("%s: %d of %d frames, focal %.4f %%, centres %.5f %%, %.5f deg, %.4f px%s\n", c.name, r.solved, r.frames,
                r.focalPct, r.centrePct, r.rotDeg, r.reprojPx, moved ? ", moved to the frame's time" : "");
    EXPECT_EQ(moved, c.moved) << testing::PrintToString(b.log);
    EXPECT_EQ(r.solved, r.frames);
    scores.push_back(r);
  }
  ASSERT_EQ(scores.size(), 3u);
  // Moved back, as good as at the frame's time (the offsets come from the
  // keys' own differences); left, a frame's common offset of a / 96, 0.03 px
  // RMS on this walk (0.0014 deg at its 1250 px focal), turns the frames.
  const rendershot::Score &atTime = scores[0], &moved = scores[1], &left = scores[2];
  EXPECT_LT(moved.rotDeg, 1.05 * atTime.rotDeg);
  EXPECT_LT(moved.reprojPx, 1.05 * atTime.reprojPx);
  EXPECT_GT(left.rotDeg, 1.25 * atTime.rotDeg);
  EXPECT_GT(left.reprojPx, 1.25 * atTime.reprojPx);
}

// Late trackers (the tracker's top-up on footage that is not clean) take no
// part in seeding and growth; after growth each is placed from the solved
// frames and kept where it fits them as the others do. On exact tracks of a
// dolly with 0.02 px of noise every third tracker is late: exact ones all
// join, and late ones sliding 4 px over the shot stay out, unsolved; the
// camera comes back to the truth either way.
TEST(ExactSolve, LateTrackersJoinAfterGrowthWhereTheyFit) {
  struct Case {
    const char* name;
    int sliding;
  };
  const Case cases[] = {{"exact late trackers", 0}, {"two late trackers sliding 4 px", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rendershot::ShotPlan plan;
    plan.kind = rendershot::DOLLY, plan.width = 480, plan.height = 270, plan.frames = 40;
    const rendershot::Shot shot(plan);
    int late = 0;
    std::vector<int32_t> slid;
    const rendershot::BatchSolve b = rendershot::SolveExactTracks(shot, 6, 15, 0.02, [&](SceneDoc& doc) {
      TrkAxs& trk = Trk(doc);
      for (int32_t t = 1; t < trk.TNTracker(); t += 3) {
        doc.SetInt(1, A_TRACKER, t, TRACKER_LATE);
        ++late;
        int seen = 0;
        for (int f = 0; f < plan.frames; ++f) seen += (trk.GetTrkHist(t, f).flags & TRK_VALID) != 0;
        if (seen < 20 || static_cast<int>(slid.size()) >= c.sliding) continue;
        for (int f = 0; f < plan.frames; ++f) {
          const TrackerHist h = trk.GetTrkHist(t, f);
          if (!(h.flags & TRK_VALID)) continue;
          trk.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(h.u, h.v + 2 * 4.0 * f / (plan.frames - 1) / plan.height), 0.95,
                          true);
        }
        slid.push_back(t);
      }
    });
    const rendershot::Score r = rendershot::Evaluate(shot, b.cams, b.k1, true);
    int placed = -1, kept = -1, dropped = -1;
    for (const std::string& l : b.log)
      if (std::sscanf(l.c_str(), "Late trackers: placed %d from the solved frames, %d within %*g times their object's "
                                 "median error kept, %d dropped",
                      &placed, &kept, &dropped) == 3)
        break;
    std::printf("%s: %d late, %d placed, %d kept, %d dropped; %d of %d frames, focal %.4f %%, centres %.5f %%, %.5f deg, "
                "%.4f px\n",
                c.name, late, placed, kept, dropped, r.solved, r.frames, r.focalPct, r.centrePct, r.rotDeg, r.reprojPx);
    EXPECT_GT(late, 20);
    EXPECT_EQ(dropped, c.sliding) << testing::PrintToString(b.log);
    EXPECT_EQ(kept, placed - c.sliding);
    EXPECT_GT(kept, late / 2);
    bool movedAway = false;
    for (const std::string& l : b.log) movedAway = movedAway || l.find("all dropped") != std::string::npos;
    EXPECT_FALSE(movedAway);
    // Late trackers left out are not problem trackers: the selection after
    // the solve does not take them.
    int unsolvedSelected = 0;
    for (const std::string& l : b.log)
      std::sscanf(l.c_str(), "Selected %*d made-Far, %*d made-ZWT, and %d unsolved trackers.", &unsolvedSelected);
    EXPECT_EQ(unsolvedSelected, 0) << testing::PrintToString(b.log);
    EXPECT_EQ(r.solved, r.frames);
    EXPECT_LT(r.focalPct, 0.05);
    EXPECT_LT(r.centrePct, 0.01);
    EXPECT_LT(r.reprojPx, 0.05);
  }
}

// Late trackers that each fit the grown camera can still pull it together:
// exact dolly tracks with 0.02 px of noise on each axis (0.028 px a
// sample), and the late ones all shifted by the same 0.035 px a frame in a
// random direction (as a blurred frame's common bias would), which a turn of
// that frame takes up. Each late tracker is then off by
// sqrt(0.028^2 + 0.035^2) = 0.045 px, 1.6 times the others (within 2): they
// are kept one by one. Optimised with them, each frame turns by about the
// late share of the shift: with three trackers in four late the others'
// error rises to sqrt(0.028^2 + (3 / 4 * 0.035)^2) = 0.038 px, 1.37 times
// (over 1.25), so all are dropped and the camera solved from the others
// alone; with one in four late, 0.029 px, 1.05 times: they stay.
TEST(ExactSolve, LateTrackersThatPullTheCameraTogetherAreAllDropped) {
  struct Case {
    const char* name;
    int lateOf4;  // trackers of each four that are late
    bool dropped;
  };
  const Case cases[] = {{"three of four late", 3, true}, {"one of four late", 1, false}};
  constexpr double kShiftPx = 0.035;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rendershot::ShotPlan plan;
    plan.kind = rendershot::DOLLY, plan.width = 480, plan.height = 270, plan.frames = 40;
    const rendershot::Shot shot(plan);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> turn(0.0, 2 * M_PI);
    std::vector<double> sx, sy;
    for (int f = 0; f < plan.frames; ++f) {
      const double a = turn(rng);
      sx.push_back(kShiftPx * std::cos(a)), sy.push_back(kShiftPx * std::sin(a));
    }
    int late = 0;
    // alone: the late trackers left out, for the camera the others give alone.
    auto solve = [&](bool alone) {
      return rendershot::SolveExactTracks(shot, 9, 15, 0.02, [&](SceneDoc& doc) {
        TrkAxs& trk = Trk(doc);
        for (int32_t t = 0; t < trk.TNTracker(); ++t) {
          if (t % 4 >= c.lateOf4) continue;
          if (alone) {
            trk.SetTrkEnabled(t, 0, false);
            continue;
          }
          doc.SetInt(1, A_TRACKER, t, TRACKER_LATE);
          ++late;
          for (int f = 0; f < plan.frames; ++f) {
            const TrackerHist h = trk.GetTrkHist(t, f);
            if (!(h.flags & TRK_VALID)) continue;
            trk.SetTrkFrame(t, f, TRK_FLAGS_TRACKED,
                            Point(h.u + 2 * sx[size_t(f)] / plan.width, h.v + 2 * sy[size_t(f)] / plan.height), 0.95,
                            true);
          }
        }
      });
    };
    const rendershot::BatchSolve b = solve(false), others = solve(true);
    // The camera against the one the others give alone: centres (over the
    // path's length) and turns, the most of any frame.
    double path = 0, moved = 0, turned = 0;
    for (auto it = others.cams.begin(); it != others.cams.end() && std::next(it) != others.cams.end(); ++it)
      path += (std::next(it)->second.centre - it->second.centre).norm();
    for (const auto& [f, cam] : b.cams) {
      const auto it = others.cams.find(f);
      if (it == others.cams.end()) continue;
      moved = std::max(moved, (cam.centre - it->second.centre).norm());
      const Eigen::Matrix3d d = cam.axes * it->second.axes.transpose();
      turned = std::max(turned, std::acos(std::clamp((d.trace() - 1) / 2, -1.0, 1.0)) * 180 / M_PI);
    }
    moved /= path;
    std::printf("%s: against the others alone (%zu frames): moved %.3g of the path, turned %.3g deg\n", c.name,
                others.cams.size(), moved, turned);
    const rendershot::Score r = rendershot::Evaluate(shot, b.cams, b.k1, true);
    int placed = -1, kept = -1, off = -1, with = -1;
    double before = 0, after = 0;
    bool allDropped = false;
    for (const std::string& l : b.log) {
      if (placed < 0)
        std::sscanf(l.c_str(), "Late trackers: placed %d from the solved frames, %d within %*g times their object's "
                               "median error kept, %d dropped",
                    &placed, &kept, &off);
      const size_t at = l.find("with ");
      if (at != std::string::npos && l.find("late trackers the camera moved") != std::string::npos &&
          std::sscanf(l.c_str() + at, "with %d late trackers the camera moved %*g %% of its extent, turned up to %*g "
                                      "deg; the others' median error %lg -> %lg",
                      &with, &before, &after) == 3)
        allDropped = l.find(": all dropped") != std::string::npos;
    }
    std::printf("%s: %d late, %d placed, %d kept, %d off; error %.4g -> %.4g (%.3f times)%s; %d of %d frames, centres "
                "%.5f %%, %.5f deg, %.4f px\n",
                c.name, late, placed, kept, off, before, after, before > 0 ? after / before : 0.0,
                allDropped ? ", all dropped" : "", r.solved, r.frames, r.centrePct, r.rotDeg, r.reprojPx);
    EXPECT_GT(late, 50);
    // Kept one by one (a few short ones over twice the others' error).
    EXPECT_GE(placed, late * 9 / 10);
    EXPECT_LE(off, placed / 20) << testing::PrintToString(b.log);
    EXPECT_EQ(with, kept);
    EXPECT_EQ(allDropped, c.dropped) << testing::PrintToString(b.log);
    EXPECT_EQ(after > 1.25 * before, c.dropped);
    // The trackers dropped stay in the scene unsolved; the rest are solved.
    int solvedTrk = -1, trackers = -1;
    for (const std::string& l : b.log)
      if (const size_t at = l.find("frames solved, "); at != std::string::npos)
        std::sscanf(l.c_str() + at, "frames solved, %d of %d trackers solved", &solvedTrk, &trackers);
    EXPECT_EQ(solvedTrk, trackers - late + (c.dropped ? 0 : kept)) << testing::PrintToString(b.log);
    // Dropped, the camera is the one the others give alone; kept, the late
    // trackers took part in it.
    EXPECT_EQ(r.solved, r.frames);
    EXPECT_EQ(others.cams.size(), b.cams.size());
    if (c.dropped) {
      EXPECT_LT(moved, 1e-5);
      EXPECT_LT(turned, 5e-4);
    } else {
      EXPECT_GT(turned, 1e-3);
      EXPECT_LT(r.centrePct, 0.01);
    }
  }
}

// Trackers of two frames share no pair with perspective: the solve fails,
// says why and solves no frame.
TEST(ExactSolve, NoPairWithPerspectiveFailsAndSaysSo) {
  const rendershot::Shot shot(rendershot::HardPlan(rendershot::HANDHELD, 7, true));
  const rendershot::BatchSolve b = rendershot::SolveExactTracks(shot, 6, 4, 0.1, {}, 2);
  bool said = false, notSolved = false;
  for (const std::string& l : b.log) {
    said = said || l.find("Can't locate satisfactory initial frames") != std::string::npos;
    notSolved = notSolved || l.rfind("Solve summary: not solved", 0) == 0;
  }
  EXPECT_TRUE(said) << testing::PrintToString(b.log);
  EXPECT_TRUE(notSolved);
  EXPECT_TRUE(b.cams.empty());
}

}  // namespace
