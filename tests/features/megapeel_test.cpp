// Peeling: each linking glitch repaired or cut in the path and in the blip
// store, the selection rules, the same candidates and trackers on one worker
// and on sixteen, a whole peel undone as one step, and automatic tracking end
// to end on a rendered shot with a hidden truth (detection, linking, peeling)
// beside OpenCV's corners and Lucas-Kanade flow.
#include "features/megapeel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <tuple>

#include "features/blip.h"
#include "features/linkage.h"
#include "foundation/parallel.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include <cstring>
#include <string>
#include "testkit.h"
#include "features/blipmax.h"
#ifdef ZV_HAVE_CVFLOW
#include "support/cvflow.h"
#endif

using namespace feattest;

namespace {

class Peeling : public ::testing::Test {
 protected:
  BlipHooksScope hooks_;
  TrkScene scene{20};
  SceneDoc& doc = scene.doc;
  int32_t shot = scene.shot;
  int32_t cam = scene.camera;
  ScopedConfig cfg;

  void SetUp() override {
    scene.Fill([&] {
      doc.SetInt(1920, A_SHOT, shot, SHOT_IMGWIDTH);
      doc.SetInt(1080, A_SHOT, shot, SHOT_IMGHEIGHT);
      doc.SetDouble(1920.0 / 1080, A_SHOT, shot, SHOT_ASPECT);
      SetBlipDefaults(doc, shot, 1);
      doc.SetInt(static_cast<int32_t>(ConfigTag("pelt")), A_OBJECT, cam, OBJ_COCO);
    });
    cfg.Set("pelt", "pfsz", 2);
    Params(5, 10, 3);
  }
  // Blips of a synthetic world over 20 frames, linked and peeled with at
  // least 12 trackers a frame.
  void PeelTwentyFrames() {
    SynthSetup setup;
    setup.frames = 20;
    SynthWorld world(setup);
    PutSynthBlips(doc, shot, static_cast<int16_t>(cam), world, 0, 21);
    scene.Fill([&] { LinkBlips(doc, shot, 0, 19, nullptr, nullptr, true); });
    Params(6, 30, 12);
    scene.Fill([&] { PeelBlips(doc, cam, nullptr, true); });
  }
  void Params(int32_t lmin, int32_t t, int32_t cmin) {
    scene.Fill([&] {
      doc.SetInt(lmin, A_OBJECT, cam, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN);
      doc.SetInt(t, A_OBJECT, cam, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT);
      doc.SetInt(cmin, A_OBJECT, cam, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM);
    });
  }
  // One chain over frames 0..n-1 as blip 1 of each frame (blip 0 belongs to
  // another object), skipping the frames given.
  void PutChain(const std::vector<std::pair<float, float>>& pos, const std::vector<int32_t>& skip = {}) {
    scene.Fill([&] {
      doc.MakeNode(A_BLIP, shot);
      int32_t prevFrame = -1;
      for (int32_t f = 0; f < static_cast<int32_t>(pos.size()); ++f) {
        if (std::find(skip.begin(), skip.end(), f) != skip.end()) {
          doc.SetChar(1, A_SHOT, shot, SHOT_SKIPFRAME, f);
          continue;
        }
        ListHdr* l = NewBlipList(2);
        Blip* b = static_cast<Blip*>(l->Data());
        b[0] = MakeBlip(0.1f, 0.1f);
        b[0].obj = 5;
        b[1] = MakeBlip(pos[static_cast<size_t>(f)].first, pos[static_cast<size_t>(f)].second);
        b[1].obj = static_cast<int16_t>(cam);
        b[1].previous = prevFrame >= 0 ? 1 : -1;
        b[1].following = f + 1 < static_cast<int32_t>(pos.size()) ? 1 : -1;
        doc.PutNode(l, A_BLIP, shot, f);
        prevFrame = f;
      }
    });
  }
  std::vector<std::pair<int32_t, int32_t>> Spans(const std::vector<std::unique_ptr<PeelCand>>& c) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const auto& p : c) out.emplace_back(p->startFrame, p->endFrame);
    return out;
  }
};

struct GlitchCase {
  const char* name;
  float u0;
  std::vector<std::pair<int32_t, float>> extraStep;  // entry k's step grows by du
  std::vector<std::pair<int32_t, int32_t>> spans;
  std::vector<int32_t> cutAfter;  // frames whose chain blip no longer follows on
  int32_t moved = -1;             // frame of a blip moved to its neighbours' mid-point
  std::vector<int32_t> skip = {};
};

TEST_F(Peeling, GlitchesAreRepairedOrCut) {
  const GlitchCase cases[] = {
      {"clean", -0.5f, {}, {{0, 19}}, {}},
      {"wrong first blip", -0.5f, {{1, 0.05f}}, {{1, 19}}, {0}},
      {"wrong last blip", -0.5f, {{19, 0.05f}}, {{0, 18}}, {18}},
      {"border run-off", 0.75f, {{16, 0.003f}, {17, 0.011f}, {18, 0.019f}}, {{0, 18}}, {18}},
      {"one displaced blip", -0.5f, {{8, 0.03f}, {9, -0.03f}}, {{0, 19}}, {}, 8},
      {"jump", -0.5f, {{12, 0.05f}}, {{0, 11}, {12, 19}}, {11}},
      {"skipped frame", -0.5f, {}, {{0, 19}}, {}, -1, {5}},
  };
  for (const GlitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<float, float>> pos;
    float u = c.u0, v = 0.2f;
    for (int32_t k = 0; k < 20; ++k) {
      if (k > 0) {
        u += 0.01f, v += 0.004f;
        for (auto [e, du] : c.extraStep)
          if (e == k) u += du;
      }
      pos.emplace_back(u, v);
    }
    // The wrong first blip: the first step is off because blip 0 is.
    if (std::string(c.name) == "wrong first blip") pos[0].first -= 0.05f, pos[1].first -= 0.05f;
    for (size_t k = 2; std::string(c.name) == "wrong first blip" && k < pos.size(); ++k) pos[k].first -= 0.05f;
    PutChain(pos, c.skip);
    PeelCtx ctx(doc, nullptr, true);
    ctx.Setup(cam);
    ctx.CountExisting();
    scene.Fill([&] { ctx.CollectCands(); });
    EXPECT_EQ(Spans(ctx.cands), c.spans);
    for (const auto& cand : ctx.cands) {
      EXPECT_EQ(cand->startBlip, 1);
      EXPECT_EQ(static_cast<int32_t>(cand->cells.size()), cand->span);
    }
    for (int32_t f = 0; f < 20; ++f) {
      if (IsShotFrameSkipped(doc, shot, f)) continue;
      const Blip b = GetBlip(doc, shot, f, 1);
      const bool cut = std::find(c.cutAfter.begin(), c.cutAfter.end(), f) != c.cutAfter.end();
      const bool cutBefore = std::find(c.cutAfter.begin(), c.cutAfter.end(), f - 1) != c.cutAfter.end();
      if (f < 19) EXPECT_EQ(b.following, cut ? -1 : 1) << f;
      if (f > 0 && !IsShotFrameSkipped(doc, shot, f - 1)) EXPECT_EQ(b.previous, cutBefore ? -1 : 1) << f;
      if (f == c.moved) {
        EXPECT_NEAR(b.u, (pos[static_cast<size_t>(f - 1)].first + pos[static_cast<size_t>(f + 1)].first) / 2, 1e-6);
      } else {
        EXPECT_EQ(b.u, pos[static_cast<size_t>(f)].first) << f;
      }
      EXPECT_EQ(GetBlip(doc, shot, f, 0).following, -1);  // other blips untouched
    }
  }
}

TEST_F(Peeling, ChainsShorterThanTheMinimumGiveNothing) {
  std::vector<std::pair<float, float>> pos;
  for (int32_t k = 0; k < 20; ++k) pos.emplace_back(-0.5f + 0.01f * k, 0.1f);
  PutChain(pos);
  struct Case {
    int32_t lmin, t;
    int32_t trackers;
  };
  for (const Case c : {Case{21, 10, 0}, Case{20, 0, 0}, Case{20, 1, 1}}) {
    Params(c.lmin, c.t, 3);
    const int32_t before = doc.GetSafeCount(A_TRACKER);
    doc.BeginUndo();
    PeelBlips(doc, cam, nullptr, true);
    doc.AcceptUndo("Peel All");
    EXPECT_EQ(doc.GetSafeCount(A_TRACKER) - before, c.trackers);
    doc.UndoStep();
    EXPECT_EQ(doc.GetSafeCount(A_TRACKER), before);
  }
}

TEST_F(Peeling, EqualScoresGoToTheSmallerError) {
  // Two chains through the same cells at the same frames: the jittery one
  // scores the same and loses on its error.
  scene.Fill([&] {
    doc.MakeNode(A_BLIP, shot);
    for (int32_t f = 0; f < 20; ++f) {
      ListHdr* l = NewBlipList(2);
      Blip* b = static_cast<Blip*>(l->Data());
      const float jit = (f % 2 ? 1 : -1) * 0.002f;
      b[0] = MakeBlip(-0.52f + 0.001f * f + jit, 0.11f, BLIP_WHITE, f ? 0 : -1, f < 19 ? 0 : -1);
      b[1] = MakeBlip(-0.51f + 0.001f * f, 0.12f, 0, f ? 1 : -1, f < 19 ? 1 : -1);
      b[0].obj = b[1].obj = static_cast<int16_t>(cam);
      doc.PutNode(l, A_BLIP, shot, f);
    }
  });
  Params(5, 1, 0);
  const int32_t before = doc.GetSafeCount(A_TRACKER);
  scene.Fill([&] { PeelBlips(doc, cam, nullptr, true); });
  ASSERT_EQ(doc.GetSafeCount(A_TRACKER), before + 1);
  EXPECT_EQ(doc.GetInt(A_TRACKER, before, TRACKER_BLIP), 1);
}

// The peel of a linked synthetic shot: candidates, store and trackers.
struct PeelRun {
  std::vector<std::tuple<int32_t, int32_t, int32_t, float>> cands;
  std::vector<Blip> blips;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> trackers;  // first frame, first blip, keys
};

TEST_F(Peeling, OneWorkerAndSixteenAgree) {
  SynthSetup setup;
  setup.frames = 20;
  setup.distractors = 0.3;
  setup.noisePx = 0.6;
  SynthWorld world(setup);
  PutSynthBlips(doc, shot, static_cast<int16_t>(cam), world, 0, 21);
  scene.Fill([&] { LinkBlips(doc, shot, 0, 19, nullptr, nullptr, true); });
  Params(6, 60, 12);
  PeelRun runs[2];
  ParallelTaskPool pool(16);
  for (int32_t r = 0; r < 2; ++r) {
    doc.BeginUndo();
    PeelCtx ctx(doc, r ? &pool : nullptr, r == 0);
    ctx.Setup(cam);
    ctx.CountExisting();
    ctx.CollectCands();
    for (const auto& c : ctx.cands) runs[r].cands.emplace_back(c->startFrame, c->endFrame, c->startBlip, c->error);
    for (int32_t f = 0; f < 20; ++f)
      for (int32_t i = 0; i < BlipCount(doc, shot, f); ++i) runs[r].blips.push_back(GetBlip(doc, shot, f, i));
    ctx.Select();
    const int32_t before = doc.GetSafeCount(A_TRACKER);
    ctx.MakeTrackers();
    for (int32_t t = before; t < doc.GetSafeCount(A_TRACKER); ++t)
      runs[r].trackers.emplace_back(doc.GetInt(A_TRACKER, t, TRACKER_BLFRM), doc.GetInt(A_TRACKER, t, TRACKER_BLIP),
                                    Trk(doc).TrkKeyCount(t));
    doc.AcceptUndo("Peel All");
    doc.UndoStep();
  }
  EXPECT_GT(runs[0].cands.size(), 100u);
  EXPECT_EQ(runs[0].cands, runs[1].cands);
  ASSERT_EQ(runs[0].blips.size(), runs[1].blips.size());
  EXPECT_EQ(0, std::memcmp(runs[0].blips.data(), runs[1].blips.data(), runs[0].blips.size() * sizeof(Blip)));
  EXPECT_EQ(runs[0].trackers, runs[1].trackers);
  EXPECT_GE(runs[0].trackers.size(), 60u);
  // Trackers are made in (start, end) order.
  for (size_t i = 1; i < runs[0].trackers.size(); ++i)
    EXPECT_LE(std::get<0>(runs[0].trackers[i - 1]), std::get<0>(runs[0].trackers[i]));
}

// Trackers of the object valid on frame f and the next (what the peel counts).
int32_t Spanning(SceneDoc& doc, int32_t cam, int32_t f) {
  TrkAxs& axs = Trk(doc);
  int32_t n = 0;
  for (int32_t i = 0; i < axs.NTrkInObj(cam); ++i) {
    const int32_t t = axs.NthObjTrk(cam, i);
    n += (axs.GetTrkHist(t, f).flags & TRK_VALID) && (axs.GetTrkHist(t, f + 1).flags & TRK_VALID);
  }
  return n;
}

// The trackers of a peel lose frames 8-19 (as a burst of motion blur ends
// them in the refinement): the cover step brings every frame back to the
// minimum from trails no tracker starts on; where frames hold the minimum
// it adds nothing.
TEST_F(Peeling, FramesLeftUnderTheMinimumAreCoveredAgain) {
  PeelTwentyFrames();
  for (int32_t f = 0; f < 19; ++f) ASSERT_GE(Spanning(doc, cam, f), 12) << f;
  EXPECT_TRUE(PeelBlipsToCover(doc, cam).empty());
  TrkAxs& axs = Trk(doc);
  std::set<std::pair<int32_t, int32_t>> starts;
  scene.Fill([&] {
    for (int32_t i = 0; i < axs.NTrkInObj(cam); ++i) {
      const int32_t t = axs.NthObjTrk(cam, i);
      starts.emplace(doc.GetInt(A_TRACKER, t, TRACKER_BLFRM), doc.GetInt(A_TRACKER, t, TRACKER_BLIP));
      doc.SetInt(0, A_TRACKER, t, TRACKER_DONE);
      for (int32_t f = 8; f < 20; ++f) {
        const TrackerHist h = axs.GetTrkHist(t, f);
        if (axs.FindTrkKey(t, f) >= 0) axs.DelTrkKey(t, axs.FindTrkKey(t, f));
        axs.SetTrkFrame(t, f, h.flags & ~(TRK_VALID | TRK_KEY | TRK_ENABLED), Point(h.u, h.v), 0, true);
      }
    }
  });
  EXPECT_LT(Spanning(doc, cam, 10), 12);
  std::vector<int32_t> added;
  scene.Fill([&] { added = PeelBlipsToCover(doc, cam); });
  EXPECT_FALSE(added.empty());
  for (const int32_t t : added)
    EXPECT_EQ(starts.count({doc.GetInt(A_TRACKER, t, TRACKER_BLFRM), doc.GetInt(A_TRACKER, t, TRACKER_BLIP)}), 0u) << t;
  for (int32_t f = 0; f < 19; ++f) EXPECT_GE(Spanning(doc, cam, f), 12) << f;
}

// A goal above the minimum tops every frame up to it, from trails no tracker
// starts on, of at least the frames asked for.
TEST_F(Peeling, FramesAreToppedUpToAGoalFromLongTrails) {
  PeelTwentyFrames();
  TrkAxs& axs = Trk(doc);
  const int32_t before = axs.NTrkInObj(cam);
  int32_t least = INT32_MAX;
  for (int32_t f = 0; f < 19; ++f) least = std::min(least, Spanning(doc, cam, f));
  const int32_t goal = least + 6;
  std::vector<int32_t> added;
  scene.Fill([&] { added = PeelBlipsToCover(doc, cam, goal, 15); });
  ASSERT_FALSE(added.empty());
  EXPECT_EQ(axs.NTrkInObj(cam), before + static_cast<int32_t>(added.size()));
  for (const int32_t t : added) {
    int32_t frames = 0;
    for (int32_t f = 0; f < 20; ++f) frames += (axs.GetTrkHist(t, f).flags & TRK_VALID) != 0;
    EXPECT_GE(frames, 15) << t;
  }
  for (int32_t f = 0; f < 19; ++f) EXPECT_GE(Spanning(doc, cam, f), goal) << f;
}

TEST(PeelTests, SpikeKinkAndRunOff) {
  struct Spike {
    double a, b, c;
    bool fires;
  };
  // c departs from a and b, which agree within half the departure.
  for (const Spike& t : {Spike{0.01, 0.01, 0.03, true}, Spike{0.01, 0.01, -0.01, true},
                         Spike{0.01, 0.01, 0.024, false}, Spike{0.0, 0.02, 0.04, false},
                         Spike{0.01, 0.03, 0.02, false}})
    EXPECT_EQ(IsSpikeStep(t.a, t.b, t.c, 0.015), t.fires) << t.a << " " << t.b << " " << t.c;
  struct Kink {
    double x0, x1, x2, x3;
    bool fires;
  };
  // One displaced blip: b, b + d, b - d, b.
  for (const Kink& t : {Kink{0.01, 0.04, -0.02, 0.01, true}, Kink{0.01, -0.02, 0.04, 0.01, true},
                        Kink{0.01, 0.02, 0.0, 0.01, false}, Kink{0.01, 0.04, 0.01, 0.01, false},
                        Kink{0.01, 0.04, -0.02, 0.03, false}})
    EXPECT_EQ(IsKink(t.x0, t.x1, t.x2, t.x3, 0.015), t.fires) << t.x0 << " " << t.x1 << " " << t.x2 << " " << t.x3;
}

TEST_F(Peeling, RunOffNeedsTheBorder) {
  PeelCtx ctx(doc, nullptr, true);
  struct Case {
    double x0, x1, x2, x3, p;
    bool fires;
  };
  // Steps grew steadily towards the border and the last fell back.
  for (const Case& c : {Case{0.010, 0.029, 0.021, 0.013, 0.93, true}, Case{-0.010, -0.029, -0.021, -0.013, -0.93, true},
                        Case{0.010, 0.029, 0.021, 0.013, 0.85, false}, Case{0.010, 0.029, 0.027, 0.013, 0.93, false},
                        Case{0.030, 0.029, 0.021, 0.013, 0.93, false}})
    EXPECT_EQ(ctx.IsRunOff(c.x0, c.x1, c.x2, c.x3, c.p, 0.015), c.fires) << c.x0 << " " << c.p;
}

// The document hooks with the error log's lines kept.
class LogHooks : public CountingTrkHooks {
 public:
  void ErrorLogAdd(const char* text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

TEST_F(Peeling, LogLineAndAMissingSmoothingWidth) {
  LogHooks log;
  DocHooks* prev = SetDocHooks(&log);
  std::vector<std::pair<float, float>> pos;
  for (int32_t k = 0; k < 20; ++k) pos.emplace_back(-0.5f + 0.01f * k + (k % 2) * 0.001f, 0.1f);
  PutChain(pos);
  {
    PeelCtx ctx(doc, nullptr, true);
    ctx.Setup(cam);
    ctx.CollectCands();
    ASSERT_EQ(ctx.cands.size(), 1u);
    EXPECT_GT(ctx.cands[0]->error, 0.f);
  }
  // The detection timing line goes first when there is one.
  scene.Fill([&] { PeelBlips(doc, cam, nullptr, true, "Blipping: 1.000 sec (20.0 fps), Linking: 0.100 sec"); });
  scene.Fill([&] { PeelBlips(doc, cam, nullptr, true, "Ready"); });
  // Without a smoothing width every error is 0 and the log says so once.
  cfg.Set("pelt", "pfsz", 0);
  {
    PeelCtx ctx(doc, nullptr, true);
    ctx.Setup(cam);
    ctx.CollectCands();
    ASSERT_EQ(ctx.cands.size(), 1u);
    EXPECT_EQ(ctx.cands[0]->error, 0.f);
  }
  scene.Fill([&] { PeelBlips(doc, cam, nullptr, true); });
  SetDocHooks(prev);
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_EQ(log.lines[0].rfind("Blipping: 1.000 sec (20.0 fps), Linking: 0.100 sec, Peel: ", 0), 0u);
  EXPECT_EQ(log.lines[1].rfind("Peel: ", 0), 0u);
  EXPECT_NE(log.lines[2].find("pfsz"), std::string::npos);
  EXPECT_EQ(log.lines[3].rfind("Peel: ", 0), 0u);
  EXPECT_EQ(log.lines[3].find(" sec"), log.lines[3].size() - 4);
}

// Instrumented builds track a shorter shot and leave out the OpenCV peer.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int32_t kFrames = 60, kT = 100;
#undef ZV_HAVE_CVFLOW
#else
constexpr int32_t kFrames = 200, kT = 300;
#endif
constexpr int32_t kLmin = 12, kCmin = 20;

TEST(AutoTrack, RenderedShotEndToEnd) {
  BlipHooksScope hooks;
  TrkScene scene{kFrames};
  SceneDoc& doc = scene.doc;
  const int32_t shot = scene.shot, cam = scene.camera;
  SynthSetup setup;
  setup.points = 2000;
  setup.frames = kFrames;
  setup.xRange = 30;
  setup.panPerFrame = 0.001;
  setup.fastFrom = kFrames * 9 / 20, setup.fastTo = kFrames * 11 / 20, setup.fastPan = 0.012;  // about 14 pixels a frame more
  const double t0 = DocClockSeconds();
  const RenderedShot rs(setup);
  const double tRender = DocClockSeconds();
  MemFrames frames;
  for (int32_t f = 0; f < kFrames; ++f) frames.Put(shot, f, setup.w, setup.h, rs.frames[static_cast<size_t>(f)]);
  ScopedConfig cfg;
  const struct {
    const char* key;
    double v;
  } profile[] = {{"mest", 1}, {"enac", 1}, {"n1st", 30}, {"n2nd", 60}, {"m1st", 8}, {"mmat", 4},
                 {"mxad", 6}, {"adjd", 0.12}, {"cdis", 1}, {"mpan", 0.3}, {"rctr", 0.9}, {"pfsz", 2}};
  for (auto& p : profile) cfg.Set("e2et", p.key, p.v);
  scene.Fill([&] {
    doc.SetInt(setup.w, A_SHOT, shot, SHOT_IMGWIDTH);
    doc.SetInt(setup.h, A_SHOT, shot, SHOT_IMGHEIGHT);
    doc.SetDouble(static_cast<double>(setup.w) / setup.h, A_SHOT, shot, SHOT_ASPECT);
    SetBlipDefaults(doc, shot, 1);
    doc.SetInt(static_cast<int32_t>(ConfigTag("e2et")), A_OBJECT, cam, OBJ_COCO);
    doc.SetInt(kLmin, A_OBJECT, cam, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN);
    doc.SetInt(kT, A_OBJECT, cam, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT);
    doc.SetInt(kCmin, A_OBJECT, cam, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM);
  });
  ParallelTaskPool pool(16);
  AutoTrackStatus status;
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
      tracks[it->second].emplace_back(f, (b.u + 1) * setup.w / 2 - 0.5f, (b.v + 1) * setup.h / 2 - 0.5f);
    }
  const TrackMeasures m = Measure(rs, tracks, kLmin, kCmin);
  std::printf("blips: %d trackers, %.4f on one point, RMS %.3f px, mean life %.1f, recall %.4f, thin frames %d\n",
              m.tracks, static_cast<double>(m.onePoint) / std::max(m.tracks, 1), m.rmsPx, m.meanLife, m.recall,
              m.thinFrames);
  EXPECT_GE(made, kT);
  EXPECT_GE(static_cast<double>(m.onePoint) / m.tracks, 0.99);
  EXPECT_LT(m.rmsPx, 0.5);
  EXPECT_EQ(m.thinFrames, 0);

  // The whole run is one undo step.
  doc.UndoStep();
  EXPECT_EQ(doc.GetSafeCount(A_TRACKER), before);
  EXPECT_EQ(BlipCount(doc, shot, 5), 0);

#ifdef ZV_HAVE_CVFLOW
  std::vector<const uint16_t*> px;
  for (const auto& f : rs.frames) px.push_back(f.data());
  const auto lk = cvflow::TrackLK(px, setup.w, setup.h, 600, 10, 0.5);
  std::vector<std::vector<std::tuple<int32_t, float, float>>> cvTracks;
  for (const auto& t : lk) {
    if (static_cast<int32_t>(t.size()) < kLmin) continue;
    auto& o = cvTracks.emplace_back();
    for (const auto& p : t) o.emplace_back(p.frame, p.x, p.y);
  }
  const TrackMeasures c = Measure(rs, cvTracks, kLmin, kCmin);
  std::printf("OpenCV LK: %d tracks, %.4f on one point, RMS %.3f px, mean life %.1f, recall %.4f, thin frames %d\n",
              c.tracks, static_cast<double>(c.onePoint) / std::max(c.tracks, 1), c.rmsPx, c.meanLife, c.recall,
              c.thinFrames);
#endif
}

}  // namespace
