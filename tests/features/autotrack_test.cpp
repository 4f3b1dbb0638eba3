// Automatic tracking end to end on a rendered shot with a hidden truth:
// detection, linking and peeling inside one undo step, each tracker matched to
// the point it follows, beside OpenCV's corners and Lucas-Kanade flow.
#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

#include "features/blipmax.h"
#include "features/linkage.h"
#include "features/megapeel.h"
#include "foundation/parallel.h"
#include "scenedb/objattr.h"
#include "testkit.h"
#include "autotrack_kit2.h"
#ifdef ZV_HAVE_CVFLOW
#include "support/cvflow.h"
#endif

using namespace feattest;

namespace {

// Instrumented builds track a shorter shot and leave out the OpenCV peer.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int32_t kFrames = 60, kT = 100;
#undef ZV_HAVE_CVFLOW
#else
// kT goes into the camera's link parameters and is also the smallest number of trackers the test
// accepts.
constexpr int32_t kFrames = 200, kT = 300;
#endif
// Given both to the link parameters and to Measure, so the tracks are judged by the limits they
// were asked to meet.
constexpr int32_t kLmin = 12, kCmin = 20;

// The tracks must be gathered from the blips before the undo, which takes away both trackers and
// blips. The OpenCV part after it needs only the pixels and truth held in rs.
TEST(AutoTrack, RenderedShotEndToEnd) {
  BlipHooksScope hooks;
  TrkScene scene{kFrames};
  SceneDoc& doc = scene.doc;
  const int32_t shot = scene.shot, cam = scene.camera;
  SynthSpec spec;
  spec.points = 2000;
  spec.frames = kFrames;
  // Wider than the default 14 because the camera turns by about 0.44 radians over 200 frames (199
  // * 0.001 + 20 * 0.012), which moves the centre of view at depth 30 to about x = 13.
  spec.xRange = 30;
  spec.panPerFrame = 0.001;
  // With 200 frames the fast pan runs from frame 90 to 110; at the image centre it adds 1.2 *
  // 0.012 * 1920 / 2 = 13.8 pixels.
  spec.fastFrom = kFrames * 9 / 20, spec.fastTo = kFrames * 11 / 20, spec.fastPan = 0.012;  // about 14 pixels a frame more
  const double t0 = DocClockSeconds();
  const RenderedShot rs(spec);
  const double tRender = DocClockSeconds();
  MemFrames frames;
  for (int32_t f = 0; f < kFrames; ++f) frames.Put(shot, f, spec.w, spec.h, rs.frames[static_cast<size_t>(f)]);
  ScopedConfig cfg;
  const struct {
    const char* key;
    double v;
  } profile[] = {{"mest", 1}, {"enac", 1}, {"n1st", 30}, {"n2nd", 60}, {"m1st", 8}, {"mmat", 4},
                 {"mxad", 6}, {"adjd", 0.12}, {"cdis", 1}, {"mpan", 0.3}, {"rctr", 0.9}, {"pfsz", 2}};
  for (auto& p : profile) cfg.Set("e2et", p.key, p.v);
  scene.Fill([&] {
    doc.SetInt(spec.w, A_SHOT, shot, SHOT_IMGWIDTH);
    doc.SetInt(spec.h, A_SHOT, shot, SHOT_IMGHEIGHT);
    doc.SetDouble(static_cast<double>(spec.w) / spec.h, A_SHOT, shot, SHOT_ASPECT);
    SetBlipDefaults(doc, shot, 1);
    // Must name the same tag the profile values were set under.
    doc.SetInt(static_cast<int32_t>(ConfigTag("e2et")), A_OBJECT, cam, OBJ_COCO);
    doc.SetInt(kLmin, A_OBJECT, cam, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN);
    doc.SetInt(kT, A_OBJECT, cam, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT);
    doc.SetInt(kCmin, A_OBJECT, cam, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM);
  });
  ParallelTaskPool pool(16);
  AutoTrackStatus status;
  // Rows from this count on are taken as the trackers made by this run, so row t fills tracks[t -
  // before].
  const int32_t before = doc.GetSafeCount(A_TRACKER);
  doc.BeginMondo();
  ASSERT_TRUE(FindBlips(doc, frames, shot, 0, kFrames - 1, status, &pool));
  // The camera's full-frame roto spline gives every blip to the camera (no
  // splines are drawn here).
  for (int32_t f = 0; f < kFrames; ++f) {
    Blip* b = const_cast<Blip*>(BlipData(doc, shot, f));
    for (int32_t i = 0; i < BlipCount(doc, shot, f); ++i) b[i].obj = static_cast<int16_t>(cam);
  }
  const double tDetect = DocClockSeconds();
  LinkBlips(doc, shot, 0, kFrames - 1, &status, &pool);
  PeelBlips(doc, cam, &pool);
  doc.AcceptMondo("Auto-Track");
  const double tPeel = DocClockSeconds();
  std::printf("render %.2f s, detect %.2f s, link and peel %.2f s\n", tRender - t0, tDetect - tRender, tPeel - tDetect);
  const int32_t made = doc.GetSafeCount(A_TRACKER) - before;

  // Each tracker's blips, in pixels.
  std::map<int64_t, size_t> byRuid;
  std::vector<std::vector<std::tuple<int32_t, float, float>>> tracks(static_cast<size_t>(made));
  for (int32_t t = before; t < before + made; ++t) byRuid[Trk(doc).GetTrkRuid(t)] = static_cast<size_t>(t - before);
  for (int32_t f = 0; f < kFrames; ++f)
    for (int32_t i = 0; i < BlipCount(doc, shot, f); ++i) {
      const Blip b = GetBlip(doc, shot, f, i);
      auto it = byRuid.find(b.trk);
      if (it == byRuid.end()) continue;
      // The same mapping as in RenderedShot, with pixel centres on whole numbers: u = 0 at width
      // 1920 gives 959.5. Another offset would show up as a constant error in the RMS.
      tracks[it->second].emplace_back(f, (b.u + 1) * spec.w / 2 - 0.5f, (b.v + 1) * spec.h / 2 - 0.5f);
    }
  const TrackMeasures m = Measure(rs, tracks, kLmin, kCmin);
  std::printf("blips: %d trackers, %.4f on one point, RMS %.3f px, mean life %.1f, recall %.4f, thin frames %d\n",
              m.tracks, static_cast<double>(m.onePoint) / std::max(m.tracks, 1), m.rmsPx, m.meanLife, m.recall,
              m.thinFrames);
  EXPECT_GE(made, kT);
  // Of 300 trackers at most 3 may fail to keep to one point for 95% of their samples. With no
  // trackers the ratio is NaN, which fails too.
  EXPECT_GE(static_cast<double>(m.onePoint) / m.tracks, 0.99);
  // Covers only samples within 3 pixels of the point of a one-point track, and is 0 when there are
  // none, so it means little without the check above.
  EXPECT_LT(m.rmsPx, 0.5);
  // A frame is thin only if at least kCmin points are truly visible there, so frames with little
  // to track do not count.
  EXPECT_EQ(m.thinFrames, 0);

  // The whole run is one undo step.
  doc.UndoStep();
  EXPECT_EQ(doc.GetSafeCount(A_TRACKER), before);
  // Frame 5 stands in for the shot: detection ran inside the same step, so its blips must go as
  // well.
  EXPECT_EQ(BlipCount(doc, shot, 5), 0);

#ifdef ZV_HAVE_CVFLOW
  std::vector<const uint16_t*> px;
  for (const auto& f : rs.frames) px.push_back(f.data());
  const auto lk = cvflow::TrackLK(px, spec.w, spec.h, 600, 10, 0.5);
  std::vector<std::vector<std::tuple<int32_t, float, float>>> cvTracks;
  for (const auto& t : lk) {
    // Short flow tracks are dropped so that both sets meet the same minimum length.
    if (static_cast<int32_t>(t.size()) < kLmin) continue;
    auto& o = cvTracks.emplace_back();
    for (const auto& p : t) o.emplace_back(p.frame, p.x, p.y);
  }
  // These figures are only printed for comparison; no expectation depends on them.
  const TrackMeasures c = Measure(rs, cvTracks, kLmin, kCmin);
  std::printf("OpenCV LK: %d tracks, %.4f on one point, RMS %.3f px, mean life %.1f, recall %.4f, thin frames %d\n",
              c.tracks, static_cast<double>(c.onePoint) / std::max(c.tracks, 1), c.rmsPx, c.meanLife, c.recall,
              c.thinFrames);
#endif
}

}  // namespace
