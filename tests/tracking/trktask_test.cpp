// Tracking tasks with a stand-in pattern tracker: which trackers a frame
// step collects and in what order, identical tracks at 1 and 16 workers,
// smoothing after keying, fine-tuning and refining; then the same tasks
// with the real tracker on generated sequences.
#include "tracking/trktask.h"

#include <gtest/gtest.h>

#include "support/trkhookfns.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "foundation/threads.h"
#include "imageio/rdrpool.h"
#include "scenedb/shotattr.h"
#include "shots/shotcache.h"
#include "support/seqgen.h"
#include "scene/objects.h"
#include "scenedb/schema.h"
#include "tracking/testkit.h"
#include "tracking/trkdir.h"
#include "tracking/zwt.h"

#ifdef ZV_HAVE_CVTRACK
#include "support/cvtrack.h"
#endif

namespace {

using namespace trktest;

// One call of the stand-in tracker.
struct Call {
  int32_t t, n, slot;
  bool geom;
};

struct FakeState {
  std::mutex lock;
  std::vector<Call> calls;
  std::atomic<int32_t>* cancelAt = nullptr;  // set when frame cancelFrame is tracked
  int32_t cancelFrame = -1;
  std::vector<int32_t> inView;  // shots shown; empty: the headless rule
  std::vector<std::pair<int32_t, int32_t>> geoh;
};
FakeState* gFake = nullptr;

// Moves the previous frame's position by a step of its own; with the
// use-others prediction, by the others' mean step at this frame instead.
// Keys are stored as keys; zero-weighted trackers are re-solved.
void FakeTrack(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeys, TrkTrackCtx* geom, int32_t slot) {
  {
    std::lock_guard<std::mutex> hold(gFake->lock);
    gFake->calls.push_back({t, n, slot, geom != nullptr});
    if (gFake->cancelAt && n == gFake->cancelFrame) gFake->cancelAt->store(1);
  }
  const int32_t dir = axs.IsTrkBackward(t) ? -1 : 1;
  const int32_t k = axs.FindTrkKey(t, n);
  Point p = n - dir >= 0 ? axs.GetTrkPos(t, n - dir, true) : Point();
  uint32_t flags = TRK_FLAGS_TRACKED;
  if (k >= 0) {
    p = axs.GetTrkKeyPos(t, k, true);
    flags = TRK_FLAGS_KEY;
  } else if (axs.doc.GetInt(A_SHOT, axs.GetTrkShot(t), SHOT_HANDHELD) == 2) {
    double sx = 0, sy = 0;
    int32_t m = 0;
    const int32_t o = axs.GetTrkObj(t);
    const int32_t cnt = axs.NTrkInObj(o);
    for (int32_t i = 0; i < std::min(cnt, 8); ++i) {
      const int32_t u = axs.NthObjTrk(o, (t + 1 + i) % cnt);
      if (u == t || !(axs.GetTrkHist(u, n).flags & TRK_VALID)) continue;
      if (n - dir < 0) continue;
      const Point a = axs.GetTrkPos(u, n, true), b = axs.GetTrkPos(u, n - dir, true);
      sx += a.x - b.x, sy += a.y - b.y, ++m;
    }
    p = m ? Point(p.x + sx / m, p.y + sy / m) : p;
  } else {
    p = Point(p.x + 0.001 * (1 + t % 5), p.y - 0.0005 * (1 + t % 3));
  }
  {
    std::lock_guard<std::mutex> hold(axs.Lock());
    axs.SetTrkFrame(t, n, flags, p, 0.9, true);
    if (autoKeys && k < 0 && t % 7 == 3 && n % 10 == 0) {
      axs.SetTrkKey(t, n, p, true);
      ++*autoKeys;
    }
  }
  if (axs.IsTrkZWT(t)) RunTrkZWT(axs, t);
}

bool FakeView(SceneDoc&, int32_t shot) {
  return std::find(gFake->inView.begin(), gFake->inView.end(), shot) != gFake->inView.end();
}
void FakeGeoH(SceneDoc&, int32_t frame, int32_t dir) { gFake->geoh.emplace_back(frame, dir); }
bool FakeRefine(TrkAxs& axs, int32_t t, int32_t n, double radius, Point& pos, double& fom) {
  EXPECT_EQ(radius, 1.0);
  pos = Point(pos.x + 0.01, pos.y);
  fom = 0.5;
  (void)axs, (void)t, (void)n;
  return true;
}

class TrkTaskTest : public TrkFixture {
 protected:
  void SetUp() override {
    gFake = &fake;
    fns.trackFrame = FakeTrack;
    fns.geoHTrackAll = FakeGeoH;
    fns.refineAt = FakeRefine;
    prev_ = SetTrkTaskHooks(&fns);
    doc.activeObject = scene.camera;
    doc.activeShot = scene.shot;
  }
  void TearDown() override {
    SetTrkTaskHooks(prev_);
    SetTrackingPool(nullptr);
    gFake = nullptr;
  }
  template <typename F>
  void Group(F f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("test");
  }
  // A tracker keyed at frame `key` at a position of its own.
  int32_t Keyed(int32_t o, int32_t key, bool backward = false) {
    const int32_t t = scene.AddTracker(o);
    scene.Fill([&] {
      axs.SetTrkBackwardFlag(t, backward);
      axs.SetTrkEnabled(t, backward ? 99 : 0, true);
      const Point p(-0.8 + 0.003 * t, -0.5 + 0.002 * t);
      axs.SetTrkKey(t, key, p, true);
      axs.SetTrkFrame(t, key, TRK_FLAGS_KEY, p, 0, true);
    });
    return t;
  }
  void Set(int32_t t, int32_t attr, int32_t v) {
    scene.Fill([&] { doc.SetInt(v, A_TRACKER, t, attr); });
  }
  std::vector<int32_t> Order() {
    std::vector<int32_t> v;
    for (const Call& c : fake.calls) v.push_back(c.t);
    return v;
  }
  int32_t Track(int32_t dir, int32_t n, const std::vector<int32_t>* list = nullptr) {
    fake.calls.clear();
    int32_t keys = 0;
    Group([&] { keys = TrackTrackers(doc, dir, n, list, step); });
    return keys;
  }

  FakeState fake;
  TrkTaskFns fns;
  TrackStep step{true, false};  // a tracking panel open, playing forwards

 private:
  TrkTaskHooks* prev_ = nullptr;
};

// ---------------------------------------------------------------- collection

TEST_F(TrkTaskTest, FrameStepCollection) {
  ParallelTaskPool pool(4);
  SetTrackingPool(&pool);
  const int32_t a = Keyed(scene.camera, 0), b = Keyed(scene.camera, 0), back = Keyed(scene.camera, 50, true);
  const int32_t locked = Keyed(scene.camera, 0);
  Set(locked, TRACKER_DONE, 1);
  // The switch: off, only direction 2 tracks; on, the play direction must match.
  step.trackingOn = false;
  EXPECT_EQ(Track(0, 1), 0);
  EXPECT_TRUE(fake.calls.empty());
  Track(2, 1);
  EXPECT_EQ(fake.calls.size(), 3u);  // both directions; never the locked one
  step.trackingOn = true;
  Track(1, 1);
  EXPECT_TRUE(fake.calls.empty());  // playing forwards
  step.backwards = true;
  Track(1, 49);
  EXPECT_EQ(Order(), std::vector<int32_t>{back});
  step.backwards = false;
  Track(0, 2);
  std::vector<int32_t> got = Order();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int32_t>{a, b}));
  // Only selected.
  scene.Fill([&] {
    doc.SetInt(1, A_SCENE, SCENE_ONLYSEL);
    axs.SetTrkSelected(b, true);
  });
  Track(0, 3);
  EXPECT_EQ(Order(), std::vector<int32_t>{b});
  scene.Fill([&] { doc.SetInt(0, A_SCENE, SCENE_ONLYSEL); });
  // An explicit list is used as it is, locked trackers included.
  const std::vector<int32_t> explicitList{locked};
  Track(2, 4, &explicitList);
  EXPECT_EQ(Order(), std::vector<int32_t>{locked});
  // Hierarchies are asked every time, also with nothing to track.
  fake.geoh.clear();
  const std::vector<int32_t> none;
  Track(0, 5, &none);
  EXPECT_EQ(fake.geoh, (std::vector<std::pair<int32_t, int32_t>>{{5, 0}}));
}

TEST_F(TrkTaskTest, SerialAndPlanarTrackersComeLast) {
  ParallelTaskPool pool(4);
  SetTrackingPool(&pool);
  scene.Fill([&] { doc.SetInt(1, A_SHOT, scene.shot, SHOT_LIMATCH); });
  struct Case {
    int32_t liTrackers;
    bool serial;
  };
  for (const Case& k : {Case{9, true}, Case{10, false}}) {  // with the neural one: 10 and 11 serial
    SCOPED_TRACE(k.liTrackers);
    std::vector<int32_t> li, other;
    for (int32_t i = 0; i < k.liTrackers; ++i) {
      li.push_back(Keyed(scene.camera, 0));
      Set(li.back(), TRACKER_TYPE, TRK_TYPE_MATCH);
    }
    for (int32_t i = 0; i < 3; ++i) {
      other.push_back(Keyed(scene.camera, 0));
      Set(other.back(), TRACKER_TYPE, TRK_TYPE_BLACK);
    }
    const int32_t neural = Keyed(scene.camera, 0);
    Set(neural, TRACKER_TYPE, TRK_TYPE_NEURAL);
    std::vector<int32_t> planar;
    for (int64_t stack : {5, 9, 1}) {
      planar.push_back(Keyed(scene.camera, 0));
      Set(planar.back(), TRACKER_TYPE, TRK_TYPE_PLANAR);
      scene.Fill([&] { doc.SetLongId(stack, A_TRACKER, planar.back(), TRACKER_PLNSTACK); });
    }
    std::vector<int32_t> list = li;
    list.insert(list.end(), other.begin(), other.end());
    list.push_back(neural);
    list.insert(list.end(), planar.begin(), planar.end());
    Track(0, 1, &list);
    ASSERT_EQ(fake.calls.size(), list.size());
    const size_t nSerial = k.serial ? li.size() + 1 : 0;
    const size_t nPar = list.size() - nSerial - planar.size();
    // The parallel part first, each worker with its geometry; then the
    // serial ones in list order without; then planar, top of the stack first.
    for (size_t i = 0; i < nPar; ++i) EXPECT_TRUE(fake.calls[i].geom) << i;
    std::vector<int32_t> serialWant = li;
    serialWant.push_back(neural);
    for (size_t i = 0; i < nSerial; ++i) {
      EXPECT_EQ(fake.calls[nPar + i].t, serialWant[i]);
      EXPECT_FALSE(fake.calls[nPar + i].geom);
    }
    const std::vector<int32_t> got = Order();
    EXPECT_EQ(std::vector<int32_t>(got.end() - 3, got.end()), (std::vector<int32_t>{planar[1], planar[0], planar[2]}));
  }
}

TEST_F(TrkTaskTest, StereoPartnerTrackersAreCollected) {
  int32_t right = -1;
  scene.Fill([&] {
    right = NewCamera(doc);
    const int32_t rs = doc.GetInt(A_OBJECT, right, OBJ_SHOT);
    for (int32_t a : {SHOT_START, SHOT_END, SHOT_FRAMECNT}) doc.SetInt(doc.GetInt(A_SHOT, scene.shot, a), A_SHOT, rs, a);
    doc.SetInt(1, A_SHOT, scene.shot, SHOT_STEREO);
    doc.SetInt(2, A_SHOT, rs, SHOT_STEREO);
  });
  const int32_t rs = doc.GetInt(A_OBJECT, right, OBJ_SHOT);
  const int32_t l = Keyed(scene.camera, 0), r = Keyed(right, 0);
  // Headless: both eyes are shown.
  Track(0, 1);
  EXPECT_EQ(Order(), (std::vector<int32_t>{l, r}));
  // Only the partner's shot in a view: only its trackers.
  fns.isShotInCamView = FakeView;
  fake.inView = {rs};
  Track(0, 2);
  EXPECT_EQ(Order(), std::vector<int32_t>{r});
  // A partner of another image size is left out.
  fake.inView = {scene.shot, rs};
  scene.Fill([&] { doc.SetInt(1280, A_SHOT, rs, SHOT_IMGWIDTH); });
  Track(0, 3);
  EXPECT_EQ(Order(), std::vector<int32_t>{l});
}

// ---------------------------------------------------------------- determinism

// Per tracker: its records, keys and solved state.
std::vector<std::string> Tracks(SceneDoc& doc, TrkAxs& axs) {
  std::vector<std::string> out;
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    std::string s;
    for (int32_t n = 0; n < doc.GetSafeCount(A_TRACKER, t, TRACKER_HIST); ++n) {
      const TrackerHist h = axs.GetTrkHist(t, n);
      s.append(reinterpret_cast<const char*>(&h), sizeof h);
    }
    for (int32_t i = 0; i < axs.TrkKeyCount(t); ++i) {
      const TrackerKey k = axs.GetTrkKey(t, i);
      s.append(reinterpret_cast<const char*>(&k), sizeof k);
    }
    double v[4];
    doc.GetValue(DT_VEC, v, 24, A_TRACKER, t, TRACKER_SOLVE);
    v[3] = doc.GetDouble(A_TRACKER, t, TRACKER_ERR);
    s.append(reinterpret_cast<const char*>(v), sizeof v);
    out.push_back(s);
  }
  return out;
}

TEST(TrkTaskWorkers, OneAndSixteenWorkersGiveIdenticalTracks) {
  FakeState fake;
  gFake = &fake;
  TrkTaskFns h;
  h.trackFrame = FakeTrack;
  TrkTaskHooks* const prev = SetTrkTaskHooks(&h);
  std::vector<std::vector<std::string>> results;
  for (int workers : {1, 16}) {
    for (int32_t mode : {0, 2}) {  // steady, and the prediction from the others
      TrkScene scene(100);
      SceneDoc& doc = scene.doc;
      TrkAxs& axs = scene.axs();
      doc.activeObject = scene.camera, doc.activeShot = scene.shot;
      for (int32_t n = 0; n < 100; ++n) {
        scene.SetPose(scene.camera, n, Vector(-10 + 0.2 * n, -50, 3), Vector(0, 0.1 - 0.002 * n, 0));
        scene.SetFov(scene.camera, n, 0.8);
      }
      scene.Fill([&] {
        doc.SetInt(mode, A_SHOT, scene.shot, SHOT_HANDHELD);
        for (int32_t i = 0; i < 500; ++i) {
          int32_t t = -1;
          axs.CreateTrk(t, scene.camera);
          axs.SetTrkEnabled(t, 0, true);
          const Point p(-0.9 + 0.0035 * i, -0.6 + 0.0021 * i);
          axs.SetTrkKey(t, 0, p, true);
          axs.SetTrkFrame(t, 0, TRK_FLAGS_KEY, p, 0, true);
          if (i % 10 == 0) doc.SetInt(1, A_TRACKER, t, TRACKER_ISZWT);
          // Zero-weighted trackers linked to others that are re-solved too.
          if (i % 50 == 1) {
            doc.SetInt(1, A_TRACKER, t, TRACKER_ISZWT);
            doc.SetInt(i - 1, A_TRACKER, t, TRACKER_LINK);
            doc.SetInt(4, A_TRACKER, t, TRACKER_AXLOCK);
          }
        }
      });
      ParallelTaskPool pool(workers);
      SetTrackingPool(&pool);
      int32_t keys = 0;
      for (int32_t n = 1; n < 100; ++n) {
        doc.BeginUndoMerge("Run Trackers");
        keys += TrackTrackers(doc, 0, n, nullptr, {true, false});
        doc.AcceptUndo("Run Trackers");
      }
      SetTrackingPool(nullptr);
      EXPECT_GT(keys, 0);
      results.push_back(Tracks(doc, axs));
      EXPECT_EQ(results.back().size(), 500u);
    }
  }
  SetTrkTaskHooks(prev);
  gFake = nullptr;
  ASSERT_EQ(results.size(), 4u);
  EXPECT_TRUE(results[0] == results[2]);  // steady: 1 and 16 workers
  EXPECT_TRUE(results[1] == results[3]);  // use others
}

// ---------------------------------------------------------------- mix zone

TEST_F(TrkTaskTest, MixZoneRetracksAroundTheKey) {
  ParallelTaskPool pool(2);
  const int32_t t = Keyed(scene.camera, 0);
  scene.Fill([&] {
    for (int32_t n = 0; n < 60; ++n)
      if (n != 25) axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Point(0.01 * n, 0), 0.9, true);
    axs.SetTrkKey(t, 34, Point(0.34, 0), true);
    axs.SetTrkEnabled(t, 45, false);
    axs.SetTrkEnabled(t, 47, true);
  });
  struct Case {
    int32_t mix, at, type;
    bool pool, zwt;
    std::vector<int32_t> back, fwd;
  };
  const Case cases[] = {
      {1, 30, TRK_TYPE_MATCH, false, false, {}, {}},
      {6, 30, TRK_TYPE_MATCH, false, false, {29, 28, 27, 26}, {31, 32, 33}},  // never tracked at 25, key at 34
      {6, 40, TRK_TYPE_MATCH, true, false, {39, 38, 37, 36, 35}, {41, 42, 43, 44}},  // disabled at 45
      {6, 40, TRK_TYPE_MATCH, true, true, {39, 38, 37, 36, 35}, {41, 42, 43, 44}},
      {-3, 40, TRK_TYPE_MATCH, false, false, {}, {}},
      {6, 40, TRK_TYPE_BLACK, false, false, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mix);
    Set(t, TRACKER_MIX, k.mix);
    Set(t, TRACKER_TYPE, k.type);
    Set(t, TRACKER_ISZWT, k.zwt ? 1 : 0);
    SetTrackingPool(k.pool ? &pool : nullptr);
    fake.calls.clear();
    Group([&] { RetrackMixZone(axs, t, k.at, {0, true}); });
    std::vector<int32_t> back, fwd;
    for (const Call& c : fake.calls) {
      (c.n < k.at ? back : fwd).push_back(c.n);
      EXPECT_EQ(c.slot, 0);
    }
    EXPECT_EQ(back, k.back);
    EXPECT_EQ(fwd, k.fwd);
    // One direction after the other, the side behind the key first.
    if (!fake.calls.empty()) {
      EXPECT_EQ(fake.calls.front().n, k.back.front());
      EXPECT_EQ(fake.calls.back().n, k.fwd.back());
    }
  }
  SetTrackingPool(nullptr);
}

TEST_F(TrkTaskTest, AutoKeyModeRegeneratesKeysOfTwoKeyTrackers) {
  scene.Fill([&] { doc.SetInt(60, A_SHOT, scene.shot, SHOT_END); });
  for (int32_t n = 0; n <= 60; ++n) {
    scene.SetPose(scene.camera, n, Vector(-10 + 0.3 * n, -50, 3), Vector(0.0, 0.1 - 0.003 * n, 0.0));
    scene.SetFov(scene.camera, n, 0.8);
  }
  std::vector<Transform> poses;
  for (int32_t n = 0; n <= 60; ++n) poses.push_back(scene.Pose(scene.camera, n));
  scene.Fill([&] {
    for (int32_t n = 0; n <= 60; ++n) SetObjSolvedTransform(doc, scene.camera, n, poses[n], SAMPLE_KEY, 0);
  });
  const Vector X(1, 4, 2);
  for (int32_t nKeys : {2, 3}) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      axs.SetTrkEnabled(t, 0, true);
      for (int32_t n = 0; n <= 60; ++n) {
        const Vector p = X * Transform::Inverse(scene.Pose(scene.camera, n));
        const double f = 1 / std::tan(0.4);
        axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Point(f * p.x / -p.z, -f * scene.Aspect() * p.y / -p.z), 0.9, true);
      }
      for (int32_t k : {10, 35, 50}) {
        if (k == 50 && nKeys == 2) continue;
        axs.SetTrkKey(t, k, axs.GetTrkPos(t, k, true), true);
      }
      doc.SetInt(10, A_TRACKER, t, TRACKER_AUTOKEY);
      doc.SetInt(3, A_TRACKER, t, TRACKER_MIX);
      doc.SetInt(TRK_TYPE_MATCH, A_TRACKER, t, TRACKER_TYPE);
    });
    fake.calls.clear();
    Group([&] { RetrackMixZone(axs, t, 35, {2, true}); });
    if (nKeys == 2) {
      EXPECT_EQ(axs.TrkKeyCount(t), 7);  // 0, 10, 20, 30, 35, 45, 55
    } else {
      EXPECT_EQ(axs.TrkKeyCount(t), 3);
      EXPECT_EQ(Order(), (std::vector<int32_t>{t, t, t, t}));  // 34, 33 and 36, 37
    }
  }
}

// ---------------------------------------------------------------- fine-tuning

class FineTuneTest : public TrkTaskTest {
 protected:
  void SetUp() override {
    TrkTaskTest::SetUp();
    scene.Fill([&] {
      doc.SetInt(10, A_SCENE, SCENE_FTUNE_KSPACE);
      doc.SetDouble(0.03, A_SCENE, SCENE_FTUNE_TSIZE);
      doc.SetDouble(1.2, A_SCENE, SCENE_FTUNE_TASP);
      doc.SetDouble(0.02, A_SCENE, SCENE_FTUNE_USRCH);
      doc.SetDouble(0.025, A_SCENE, SCENE_FTUNE_VSRCH);
      doc.SetInt(100, A_SHOT, scene.shot, SHOT_END);
      doc.SetInt(1, A_SHOT, scene.shot, SHOT_HANDHELD);
    });
  }
  // A tracker keyed at every frame 0..100.
  int32_t EveryFrameKeyed() {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      axs.SetTrkEnabled(t, 0, true);
      for (int32_t n = 0; n <= 100; ++n) {
        axs.SetTrkKey(t, n, Point(0.002 * n, 0.1), true);
        axs.SetTrkFrame(t, n, TRK_FLAGS_KEY, Point(0.002 * n, 0.1), 0, true);
      }
    });
    return t;
  }
};

TEST_F(FineTuneTest, ThinsKeysAndLocksTheTrackers) {
  const int32_t t = EveryFrameKeyed();
  std::atomic<double> progress{-1};
  Group([&] { FineTuneTrackers(axs, scene.camera, false, false, &progress, nullptr); });
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < axs.TrkKeyCount(t); ++i) keys.push_back(axs.GetTrkKey(t, i).frame);
  std::vector<int32_t> want;
  for (int32_t n = 0; n <= 100; n += 10) want.push_back(n);
  EXPECT_EQ(keys, want);
  EXPECT_EQ(progress.load(), 100.0);
  EXPECT_TRUE(axs.IsTrkLocked(t));
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_AUTOKEY), 10);
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_MIX), 10);
  EXPECT_EQ(doc.GetInt(A_SHOT, scene.shot, SHOT_HANDHELD), 1);
  EXPECT_EQ(fake.calls.size(), 101u);
  // The thinned frames keep their positions, now tracked.
  EXPECT_EQ(axs.GetTrkHist(t, 5).flags, TRK_FLAGS_TRACKED);
  EXPECT_NEAR(axs.GetTrkSearch(t, 50).y, 0.025, 1e-12);
}

TEST_F(FineTuneTest, OneFrameShotReportsDone) {
  scene.Fill([&] { doc.SetInt(0, A_SHOT, scene.shot, SHOT_END); });
  EveryFrameKeyed();
  for (int32_t spacing : {10, 1}) {
    scene.Fill([&] { doc.SetInt(spacing, A_SCENE, SCENE_FTUNE_KSPACE); });
    std::atomic<double> progress{-1};
    Group([&] { FineTuneTrackers(axs, scene.camera, false, false, &progress, nullptr); });
    EXPECT_EQ(progress.load(), 100.0) << spacing;
  }
}

TEST_F(FineTuneTest, CancelledOnAJobThreadLeavesTheSceneAsItWas) {
  EveryFrameKeyed();
  EveryFrameKeyed();
  const std::string before = scene.Bytes();
  std::atomic<int32_t> cancel{0};
  fake.cancelAt = &cancel;
  fake.cancelFrame = 40;
  std::atomic<double> progress{0};
  doc.BeginUndo();
  auto job = StartThread([&] { FineTuneTrackers(axs, scene.camera, false, true, &progress, &cancel); });
  ASSERT_TRUE(job);
  job->Join();
  EXPECT_EQ(progress.load(), 40.0);
  int32_t last = 0;
  for (const Call& c : fake.calls) last = std::max(last, c.n);
  EXPECT_EQ(last, 40);
  doc.AbandonUndo();
  EXPECT_EQ(scene.Bytes(), before);
}

TEST_F(FineTuneTest, SpacingOneRefinesOnlyEnabledKeyFrames) {
  scene.Fill([&] { doc.SetInt(1, A_SCENE, SCENE_FTUNE_KSPACE); });
  const int32_t t = scene.AddTracker();
  scene.Fill([&] {
    axs.SetTrkEnabled(t, 0, true);
    axs.SetTrkEnabled(t, 30, false);
    for (int32_t n = 0; n <= 40; ++n) axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Point(0.01 * n, 0), 0.9, true);
    for (int32_t n : {10, 20, 35}) {
      axs.SetTrkKey(t, n, Point(0.01 * n, 0), true);
      axs.SetTrkFrame(t, n, TRK_FLAGS_KEY, Point(0.01 * n, 0), 0, true);
    }
  });
  Group([&] { FineTuneTrackers(axs, scene.camera, false, false, nullptr, nullptr); });
  for (int32_t n = 0; n <= 40; ++n) {
    const bool refined = n == 10 || n == 20;
    EXPECT_NEAR(axs.GetTrkHist(t, n).u, 0.01 * n + (refined ? 0.01 : 0.0), 1e-6) << n;
    if (refined) EXPECT_FLOAT_EQ(axs.GetTrkHist(t, n).fom, 0.5f);
  }
  EXPECT_TRUE(axs.IsTrkLocked(t));
}

// ---------------------------------------------------------------- the real tracker

// A scene whose camera shot shows a generated sequence; the installed hooks
// are the real tracker and refiner.
class RealTrk : public ::testing::Test {
 protected:
  void Open(const SeqParams& s) {
    gen = std::make_unique<SeqGen>(s);
    scene = std::make_unique<TrkScene>(s.frames);
    const std::string first = gen->WriteTiffs(scene->dir.Path());
    ASSERT_FALSE(first.empty());
    FetcherSettings fs;
    fs.workerCount = 2, fs.framesInFlight = 2, fs.readOneFrame = 0;
    scene->doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
    DocShotCacheTable(scene->doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, s.frames)});
    SceneDoc& d = scene->doc;
    d.activeObject = scene->camera, d.activeShot = scene->shot;
    scene->Fill([&] { d.SetDouble(static_cast<double>(s.width) / s.height, A_SHOT, scene->shot, SHOT_ASPECT); });
  }
  void TearDown() override {
    SetTrackingPool(nullptr);
    scene.reset();
    FlushReaderPool();
  }
  SceneDoc& doc() { return scene->doc; }
  TrkAxs& axs() { return scene->axs(); }
  double U(double x) const { return (x + 0.5) * 2 / gen->Setup().width - 1; }
  double V(double y) const { return (y + 0.5) * 2 / gen->Setup().height - 1; }
  double X(double u) const { return (1 + u) / 2 * gen->Setup().width - 0.5; }
  double Y(double v) const { return (1 + v) / 2 * gen->Setup().height - 0.5; }

  // A tracker keyed at frame 0 on pixel (x, y), half-sizes in pixels.
  int32_t Keyed(double x, double y, int32_t type = TRK_TYPE_MATCH, double half = 6, double search = 5) {
    const int32_t t = scene->AddTracker();
    const int W = gen->Setup().width, H = gen->Setup().height;
    scene->Fill([&] {
      axs().SetTrkType(t, type);
      axs().SetTrkEnabled(t, 0, true);
      axs().SetTrkSizeUV(t, 0, Point(2 * half / W, 2 * half / H));
      axs().SetTrkSearch(t, 0, Point(2 * search / W, 2 * search / H));
      axs().SetTrkKey(t, 0, Point(U(x), V(y)), true);
      axs().SetTrkFrame(t, 0, TRK_FLAGS_KEY, Point(U(x), V(y)), 0, true);
    });
    return t;
  }
  // Pixel error at n of the stored record against the frame-0 point (x0, y0).
  double Err(int32_t t, int32_t n, double x0, double y0) {
    double x, y;
    gen->Map(n, x0, y0, x, y);
    const TrackerHist h = axs().GetTrkHist(t, n);
    return std::hypot(X(h.u) - x, Y(h.v) - y);
  }
  // A cols x rows grid of frame-0 points, margin (a fraction) from the borders.
  std::vector<std::pair<double, double>> Grid(int32_t cols, int32_t rows, double margin) const {
    const double W = gen->Setup().width, H = gen->Setup().height, span = 1 - 2 * margin;
    std::vector<std::pair<double, double>> at;
    for (int32_t j = 0; j < rows; ++j)
      for (int32_t i = 0; i < cols; ++i)
        at.emplace_back(margin * W + span * W * (i + 0.37) / cols, margin * H + span * H * (j + 0.61) / rows);
    return at;
  }
  // Each tracker's pixel error per frame against its grid point (NaN where
  // its record is not valid).
  std::vector<std::vector<double>> Errors(const std::vector<int32_t>& list,
                                          const std::vector<std::pair<double, double>>& at, int32_t frames) {
    std::vector<std::vector<double>> err(at.size(), std::vector<double>(static_cast<size_t>(frames), NAN));
    for (size_t p = 0; p < at.size(); ++p)
      for (int32_t n = 0; n < frames; ++n)
        if (axs().GetTrkHist(list[p], n).flags & TRK_VALID) err[p][size_t(n)] = Err(list[p], n, at[p].first, at[p].second);
    return err;
  }
  // Pattern trackers keyed on the frame-0 points (half-size and search in
  // pixels), tracked at factor 4 with light-invariant or plain matching over
  // frames 1 .. frames - 1: their Errors.
  std::vector<std::vector<double>> TrackAtFactor4(const std::vector<std::pair<double, double>>& at, int32_t li,
                                                  double half, double search, int32_t frames) {
    std::vector<int32_t> list;
    for (const auto& [x, y] : at) list.push_back(Keyed(x, y, TRK_TYPE_MATCH, half, search));
    scene->Fill([&] {
      doc().SetInt(4, A_SHOT, scene->shot, SHOT_HIREZ);
      doc().SetInt(li, A_SHOT, scene->shot, SHOT_LIMATCH);
    });
    for (int32_t n = 1; n < frames; ++n) Step(n, &list);
    return Errors(list, at, frames);
  }
  void Step(int32_t n, const std::vector<int32_t>* list = nullptr) {
    doc().BeginUndoMerge("Run Trackers");
    TrackTrackers(doc(), 0, n, list, {true, false});
    doc().AcceptUndo("Run Trackers");
  }

  std::unique_ptr<SeqGen> gen;
  std::unique_ptr<TrkScene> scene;
};

SeqParams Moving(int32_t frames) {
  SeqParams s;
  s.width = 256, s.height = 192, s.frames = frames, s.seed = 5;
  s.dtx = 0.43, s.dty = -0.27, s.rotDeg = 0.25;
  return s;
}

// Real tracking of a grid of trackers, some zero-weighted and re-solved after
// every frame, gives the same records at 1 and 16 workers, in the steady and
// the use-others prediction, and follows the sequence.
TEST_F(RealTrk, OneAndSixteenWorkersGiveIdenticalTracks) {
  constexpr int32_t kFrames = 12;
  std::vector<std::vector<std::string>> results;
  for (int32_t mode : {0, 2}) {
    for (int workers : {1, 16}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " workers " << workers);
      Open(Moving(kFrames));
      // A grid in a scrambled order, so the first trackers the use-others
      // prediction reads do not lie on a line.
      std::vector<std::pair<double, double>> at;
      for (int32_t k = 0; k < 40; ++k) {
        const int32_t c = k * 13 % 40, i = c % 8, j = c / 8;
        at.emplace_back(36 + 26.0 * i + 0.3 * j, 40 + 27.0 * j + 0.2 * i);
      }
      std::vector<int32_t> zwt;
      for (size_t i = 0; i < at.size(); ++i) {
        const int32_t t = Keyed(at[i].first, at[i].second);
        if (i % 9 == 4) zwt.push_back(t);
      }
      for (int32_t n = 0; n < kFrames; ++n) {
        scene->SetPose(scene->camera, n, Vector(-10 + 0.4 * n, -50, 3), Vector(0, 0.1 - 0.004 * n, 0));
        scene->SetFov(scene->camera, n, 0.8);
      }
      scene->Fill([&] {
        doc().SetInt(mode, A_SHOT, scene->shot, SHOT_HANDHELD);
        doc().SetInt(4, A_SHOT, scene->shot, SHOT_HIREZ);
        for (int32_t t : zwt) {
          doc().SetInt(1, A_TRACKER, t, TRACKER_ISZWT);
          doc().SetDouble(-1, A_TRACKER, t, TRACKER_ERR);
        }
      });
      ParallelTaskPool pool(workers);
      SetTrackingPool(&pool);
      for (int32_t n = 1; n < kFrames; ++n) Step(n);
      SetTrackingPool(nullptr);
      results.push_back(Tracks(doc(), axs()));
      double worst = 0;
      for (size_t i = 0; i < at.size(); ++i)
        for (int32_t n = 1; n < kFrames; ++n) {
          const int32_t t = static_cast<int32_t>(i);
          ASSERT_EQ(axs().GetTrkHist(t, n).flags & ~TRK_BORDER, TRK_FLAGS_TRACKED) << t << " " << n;
          worst = std::max(worst, Err(t, n, at[i].first, at[i].second));
        }
      EXPECT_LT(worst, 0.25);
      // The zero-weighted trackers were solved from their tracks.
      for (int32_t t : zwt) EXPECT_GE(doc().GetDouble(A_TRACKER, t, TRACKER_ERR), 0.0) << t;
      TearDown();
    }
  }
  ASSERT_EQ(results.size(), 4u);
  EXPECT_TRUE(results[0] == results[1]);  // steady
  EXPECT_TRUE(results[2] == results[3]);  // use others
}

// Moving the key at the end of a tracked stretch re-tracks the mix zone on
// both sides with the real tracker: the frames behind the key bend towards
// it, the frames ahead follow it, nothing else changes, at any worker count.
TEST_F(RealTrk, MixZoneRetracksWithTheRealTracker) {
  constexpr int32_t kFrames = 20, kKey = 10, kMix = 4;
  std::vector<std::vector<std::string>> results;
  for (int workers : {0, 16}) {
    SCOPED_TRACE(workers);
    Open(Moving(kFrames));
    const double x0 = 120.3, y0 = 90.6;
    const int32_t t = Keyed(x0, y0);
    double kx, ky;
    gen->Map(kKey, x0, y0, kx, ky);
    scene->Fill([&] {
      axs().SetTrkKey(t, kKey, Point(U(kx), V(ky)), true);
      axs().SetTrkFrame(t, kKey, TRK_FLAGS_KEY, Point(U(kx), V(ky)), 0, true);
      axs().SetTrkMix(t, kMix);
    });
    for (int32_t n = 1; n < kFrames; ++n) Step(n);
    std::vector<TrackerHist> before;
    for (int32_t n = 0; n < kFrames; ++n) before.push_back(axs().GetTrkHist(t, n));
    EXPECT_LT(Err(t, kKey - 1, x0, y0), 0.25);
    // The key moves 0.6 pixels to the right.
    const double shift = 0.6;
    ParallelTaskPool pool(std::max(workers, 1));
    SetTrackingPool(workers ? &pool : nullptr);
    doc().BeginUndo();
    {
      std::lock_guard<std::mutex> hold(axs().Lock());
      axs().SetTrkKey(t, kKey, Point(U(kx + shift), V(ky)), true);
      axs().SetTrkFrame(t, kKey, TRK_FLAGS_KEY, Point(U(kx + shift), V(ky)), 0, true);
    }
    RetrackMixZone(axs(), t, kKey, {0, true});
    doc().AcceptUndo("Move key");
    for (int32_t n = 0; n < kFrames; ++n) {
      const TrackerHist h = axs().GetTrkHist(t, n);
      const bool inZone = std::abs(n - kKey) < kMix && n != kKey;
      if (!inZone) {
        if (n != kKey) EXPECT_EQ(std::memcmp(&h, &before[static_cast<size_t>(n)], sizeof h), 0) << n;
        continue;
      }
      EXPECT_EQ(h.flags & ~TRK_BORDER, TRK_FLAGS_TRACKED) << n;
      double x, y;
      gen->Map(n, x0, y0, x, y);
      const double dx = X(h.u) - x;
      if (n > kKey) EXPECT_NEAR(dx, shift, 0.25) << n;  // follows the moved key
      if (n < kKey) EXPECT_GT(dx, 0.05) << n;            // bends towards it
    }
    // The blend weights the key ahead more the closer the frame.
    double x9, y9, x7, y7;
    gen->Map(kKey - 1, x0, y0, x9, y9);
    gen->Map(kKey - 3, x0, y0, x7, y7);
    EXPECT_GT(X(axs().GetTrkHist(t, kKey - 1).u) - x9, X(axs().GetTrkHist(t, kKey - 3).u) - x7);
    results.push_back(Tracks(doc(), axs()));
    TearDown();
  }
  EXPECT_TRUE(results[0] == results[1]);
}

// Fine-tuning re-tracks the thinned keys' frames with the real tracker, and
// spacing 1 refines the key frames of spot trackers with the real refiner.
TEST_F(RealTrk, FineTuneAndRefine) {
  {
    Open(Moving(21));
    const double x0 = 100.4, y0 = 80.7;
    const int32_t t = Keyed(x0, y0);
    scene->Fill([&] {
      for (int32_t n = 0; n <= 20; ++n) {
        double x, y;
        gen->Map(n, x0, y0, x, y);
        axs().SetTrkKey(t, n, Point(U(x), V(y)), true);
        axs().SetTrkFrame(t, n, TRK_FLAGS_KEY, Point(U(x), V(y)), 0, true);
      }
      doc().SetInt(10, A_SCENE, SCENE_FTUNE_KSPACE);
      doc().SetDouble(2 * 6.0 / 256, A_SCENE, SCENE_FTUNE_TSIZE);
      doc().SetDouble(1.0, A_SCENE, SCENE_FTUNE_TASP);
      doc().SetDouble(2 * 5.0 / 256, A_SCENE, SCENE_FTUNE_USRCH);
      doc().SetDouble(2 * 5.0 / 192, A_SCENE, SCENE_FTUNE_VSRCH);
      doc().SetInt(4, A_SHOT, scene->shot, SHOT_HIREZ);
    });
    ParallelTaskPool pool(4);
    SetTrackingPool(&pool);
    std::atomic<double> progress{-1};
    doc().BeginUndo();
    FineTuneTrackers(axs(), scene->camera, false, false, &progress, nullptr);
    doc().AcceptUndo("Fine-tune");
    EXPECT_EQ(progress.load(), 100.0);
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < axs().TrkKeyCount(t); ++i) keys.push_back(axs().GetTrkKey(t, i).frame);
    EXPECT_EQ(keys, (std::vector<int32_t>{0, 10, 20}));
    for (int32_t n = 0; n <= 20; ++n) {
      EXPECT_EQ(axs().GetTrkHist(t, n).flags & ~TRK_BORDER, n % 10 ? TRK_FLAGS_TRACKED : TRK_FLAGS_KEY) << n;
      EXPECT_LT(Err(t, n, x0, y0), 0.2) << n;
    }
    TearDown();
  }
  {
    SeqParams s = Moving(4);
    s.width = 96, s.height = 64, s.spacing = 14, s.blobSigma = 2.5, s.contrast = 0.4, s.rotDeg = 0;
    Open(s);
    scene->Fill([&] {
      doc().SetInt(1, A_SCENE, SCENE_FTUNE_KSPACE);
      doc().SetDouble(2 * 5.0 / 96, A_SCENE, SCENE_FTUNE_TSIZE);
      doc().SetDouble(1.0, A_SCENE, SCENE_FTUNE_TASP);
      doc().SetDouble(2 * 6.0 / 96, A_SCENE, SCENE_FTUNE_USRCH);
      doc().SetDouble(2 * 6.0 / 64, A_SCENE, SCENE_FTUNE_VSRCH);
      doc().SetInt(4, A_SHOT, scene->shot, SHOT_HIREZ);
    });
    const int32_t t = Keyed(48, 32, TRK_TYPE_SYMMETRIC, 5, 6);
    // The centre of a blob at frame 2: refined until it lies inside the window.
    Point centre(U(48), V(32));
    double fom = 0;
    int32_t res = 0;
    for (int32_t i = 0; i < 6 && res != 1; ++i) res = RefineTrkAt(axs(), t, 2, 3, centre, fom);
    ASSERT_EQ(res, 1);
    const Point off(centre.x + 2 * 0.6 / 96, centre.y - 2 * 0.4 / 64);
    scene->Fill([&] {
      axs().SetTrkKey(t, 2, off, true);
      axs().SetTrkFrame(t, 2, TRK_FLAGS_KEY, off, 0, true);
      axs().SetTrkFrame(t, 3, TRK_FLAGS_TRACKED, off, 0.9, true);
    });
    const TrackerHist at3 = axs().GetTrkHist(t, 3);
    doc().BeginUndo();
    FineTuneTrackers(axs(), scene->camera, false, false, nullptr, nullptr);
    doc().AcceptUndo("Refine");
    const TrackerHist h = axs().GetTrkHist(t, 2);
    EXPECT_EQ(h.flags, TRK_FLAGS_KEY);
    EXPECT_LT(std::hypot(X(h.u) - X(centre.x), Y(h.v) - Y(centre.y)), 0.1);
    const TrackerKey k = axs().GetTrkKey(t, 1);
    EXPECT_EQ(k.frame, 2);
    EXPECT_EQ(k.u, h.u);
    const TrackerHist now3 = axs().GetTrkHist(t, 3);
    EXPECT_EQ(std::memcmp(&at3, &now3, sizeof at3), 0);  // not a key frame
    EXPECT_TRUE(axs().IsTrkLocked(t));
  }
}

}  // namespace

// ---------------------------------------------------------------- light-invariant against plain and peers

namespace accuracy {

// One method's errors per tracker and frame (NaN once lost).
struct MethodRun {
  std::string name;
  std::vector<std::vector<double>> err;  // [point][frame]
};

struct Figures {
  double rms = 0;       // over the samples before each point's first loss
  int64_t off2 = 0;     // of those, more than 2 px off
  int64_t kept = 0;     // samples before the first loss
  int64_t total = 0;    // samples of frames 1 .. F - 1
};

// RMS errors of a and b over the samples both keep (before either's first
// loss); answers how many.
int64_t CommonRms(const MethodRun& a, const MethodRun& b, double& ra, double& rb) {
  double sa = 0, sb = 0;
  int64_t n = 0;
  for (size_t p = 0; p < a.err.size() && p < b.err.size(); ++p)
    for (size_t f = 1; f < a.err[p].size() && f < b.err[p].size(); ++f) {
      const double x = a.err[p][f], y = b.err[p][f];
      if (std::isnan(x) || std::isnan(y)) break;
      sa += x * x, sb += y * y, ++n;
    }
  ra = n ? std::sqrt(sa / static_cast<double>(n)) : 0.0;
  rb = n ? std::sqrt(sb / static_cast<double>(n)) : 0.0;
  return n;
}

Figures Summarise(const MethodRun& r) {
  Figures f;
  double sum = 0;
  for (const auto& e : r.err)
    for (size_t n = 1; n < e.size(); ++n) {
      ++f.total;
      if (std::isnan(e[n])) {
        f.total += static_cast<int64_t>(e.size() - 1 - n);
        break;
      }
      ++f.kept, sum += e[n] * e[n];
      if (e[n] > 2.0) ++f.off2;
    }
  f.rms = f.kept ? std::sqrt(sum / static_cast<double>(f.kept)) : 0.0;
  return f;
}

}  // namespace accuracy

// On generated sequences (translation, rotation, perspective, blur, noise of
// 1 % and 4 %, a gain ramp), light-invariant matching at the default factor
// has no larger share of samples more than 2 px off than plain matching.
// Where the pattern keeps its shape it is as accurate as plain matching on
// the samples both keep and keeps at least as many; under the gain ramp it
// keeps as many within 2 px as Lucas-Kanade. Where the pattern turns or
// tilts, which neither score models, its score (the residual of a gain and
// offset fit, S_pp (1 - r^2) for correlation r) errs as normalised
// correlation does: it is at least as accurate as OpenCV's normalised
// correlation (matchTemplate) on the samples both keep, and what either
// matcher keeps there is decided by the checks they share. The table beside
// LK and matchTemplate on the same frames is printed; ZV_TRACK_REPORT=full
// runs it on 1920 x 1080 frames.
TEST_F(RealTrk, LightInvariantNeverWorseThanPlain) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an accuracy table, not run instrumented";
#endif
  using namespace accuracy;
  const bool full = std::getenv("ZV_TRACK_REPORT") && std::string(std::getenv("ZV_TRACK_REPORT")) == "full";
  const int32_t W = full ? 1920 : 480, H = full ? 1080 : 270, F = full ? 60 : 24;
  const int32_t cols = full ? 20 : 8, rows = full ? 12 : 5;
  const double half = 7, search = 22;
  struct Scenario {
    const char* name;
    void (*set)(SeqParams&);
  };
  const Scenario scenarios[] = {
      {"translation", [](SeqParams& s) { s.dtx = 1.37, s.dty = -0.71, s.swing = 20; }},
      {"rotation", [](SeqParams& s) { s.dtx = 0.4, s.rotDeg = 0.3, s.swing = 20; }},
      {"perspective", [](SeqParams& s) { s.dtx = 0.6, s.perspX = 4e-6 * 1920 / s.width, s.perspY = -3e-6 * 1920 / s.width, s.swing = 30; }},
      {"blur 1.5", [](SeqParams& s) { s.dtx = 0.91, s.dty = 0.33, s.blur = 1.5, s.swing = 20; }},
      {"noise 1%", [](SeqParams& s) { s.dtx = 0.79, s.dty = 0.43, s.noise = 0.01, s.swing = 20; }},
      {"noise 4%", [](SeqParams& s) { s.dtx = 0.79, s.dty = 0.43, s.noise = 0.04, s.swing = 20; }},
      {"gain ramp", [](SeqParams& s) { s.dtx = 0.83, s.gain0 = 0.5, s.gain1 = 2.0, s.offset0 = -0.2, s.offset1 = 0.2, s.swing = 20; }},
  };
  std::printf("\n%dx%d, %d frames, %d trackers, 15 x 15 pattern, +-22 px, factor 4\n", W, H, F, cols * rows);
  std::printf("%-12s %-18s %9s %8s %12s\n", "scenario", "method", "rms px", ">2 px", "kept");
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    SeqParams seqp;
    seqp.width = W, seqp.height = H, seqp.frames = F, seqp.seed = 17;
    sc.set(seqp);
    Open(seqp);
    const std::vector<std::pair<double, double>> at = Grid(cols, rows, 0.1);
    const auto truth = [&](size_t p, int32_t n, double& x, double& y) { gen->Map(n, at[p].first, at[p].second, x, y); };
    std::vector<MethodRun> runs;
    ParallelTaskPool pool(16);
    SetTrackingPool(&pool);
    for (int32_t li : {1, 0}) {
      std::vector<int32_t> list;
      for (const auto& [x, y] : at) list.push_back(Keyed(x, y, TRK_TYPE_MATCH, half, search));
      scene->Fill([&] {
        doc().SetInt(4, A_SHOT, scene->shot, SHOT_HIREZ);
        doc().SetInt(0, A_SHOT, scene->shot, SHOT_SUPVFILT);
        doc().SetInt(li, A_SHOT, scene->shot, SHOT_LIMATCH);
      });
      for (int32_t n = 1; n < F; ++n) Step(n, &list);
      MethodRun r{li ? "light-invariant" : "plain", Errors(list, at, F)};
      runs.push_back(std::move(r));
    }
    SetTrackingPool(nullptr);
#ifdef ZV_HAVE_CVTRACK
    std::vector<std::vector<uint8_t>> g8(F);
    std::vector<std::vector<float>> gf(F);
    for (int32_t n = 0; n < F; ++n) {
      const std::vector<uint16_t> px = gen->Render16(n);
      g8[n].resize(size_t(W) * H), gf[n].resize(size_t(W) * H);
      for (size_t i = 0; i < size_t(W) * H; ++i) {
        const double l = (px[3 * i] + 2.0 * px[3 * i + 1] + px[3 * i + 2]) / 4;
        g8[n][i] = uint8_t(std::min(255.0, l / 257 + 0.5)), gf[n][i] = float(l / 65535);
      }
    }
    MethodRun lk{"LK (pyramid, 15)", std::vector<std::vector<double>>(at.size(), std::vector<double>(F, NAN))};
    MethodRun tm{"matchTemplate", std::vector<std::vector<double>>(at.size(), std::vector<double>(F, NAN))};
    {
      std::vector<float> xy;
      for (const auto& [x, y] : at) xy.push_back(float(x)), xy.push_back(float(y));
      std::vector<uint8_t> ok(at.size()), alive(at.size(), 1);
      for (int32_t n = 1; n < F; ++n) {
        cvtrack::TrackLKPoints(g8[n - 1].data(), g8[n].data(), W, H, W, int(at.size()), xy.data(), ok.data(), 15);
        for (size_t p = 0; p < at.size(); ++p) {
          alive[p] &= ok[p];
          double x, y;
          truth(p, n, x, y);
          if (alive[p]) lk.err[p][n] = std::hypot(xy[2 * p] - x, xy[2 * p + 1] - y);
        }
      }
    }
    const int32_t hp = int32_t(half), sr = int32_t(search);
    for (size_t p = 0; p < at.size(); ++p) {
      const double x0 = at[p].first, y0 = at[p].second;
      const int32_t tx0 = int32_t(std::lround(x0)) - hp, ty0 = int32_t(std::lround(y0)) - hp;
      std::vector<float> tmpl(size_t(2 * hp + 1) * (2 * hp + 1));
      for (int32_t r = 0; r <= 2 * hp; ++r)
        for (int32_t q = 0; q <= 2 * hp; ++q) tmpl[size_t(r) * (2 * hp + 1) + q] = gf[0][size_t(ty0 + r) * W + tx0 + q];
      double cx = x0, cy = y0;
      for (int32_t n = 1; n < F; ++n) {
        double x, y, score;
        const int res = cvtrack::MatchCcoeff(gf[n].data(), W, H, W, tmpl.data(), 2 * hp + 1, 2 * hp + 1, 2 * hp + 1,
                                             int(std::lround(cx)) - hp - sr, int(std::lround(cy)) - hp - sr,
                                             2 * (hp + sr) + 1, 2 * (hp + sr) + 1, x, y, score);
        if (!res) break;
        cx = x + (x0 - tx0), cy = y + (y0 - ty0);
        double tx, ty;
        truth(p, n, tx, ty);
        tm.err[p][n] = std::hypot(cx - tx, cy - ty);
      }
    }
    runs.push_back(std::move(lk)), runs.push_back(std::move(tm));
#endif
    std::vector<Figures> fig;
    for (const MethodRun& r : runs) {
      fig.push_back(Summarise(r));
      const Figures& f = fig.back();
      std::printf("%-12s %-18s %9.4f %8lld %6lld/%-6lld\n", sc.name, r.name.c_str(), f.rms,
                  static_cast<long long>(f.off2), static_cast<long long>(f.kept), static_cast<long long>(f.total));
    }
    std::fflush(stdout);
    const Figures& on = fig[0];
    const Figures& off = fig[1];
    // A failed match ends a tracker: of the samples each keeps, no larger
    // share is more than 2 px off.
    EXPECT_LE(on.off2 * off.kept, off.off2 * on.kept);
    const std::string name = sc.name;
    double a = 0, b = 0;
    for (size_t k = 1; k < runs.size(); k += 2) {
      const int64_t n = CommonRms(runs[0], runs[k], a, b);
      std::printf("%-12s same %lld samples: %s %.4f, %s %.4f\n", sc.name, static_cast<long long>(n),
                  runs[0].name.c_str(), a, runs[k].name.c_str(), b);
    }
    if (name != "rotation" && name != "perspective") {
      // (Plain matching may keep nothing under the gain ramp: no error to beat.)
      if (CommonRms(runs[0], runs[1], a, b) > 0) EXPECT_LE(a, b * 1.05 + 0.01);
      EXPECT_GE(on.kept, off.kept);
    } else if (runs.size() > 3 && CommonRms(runs[0], runs[3], a, b) > 0) {
      EXPECT_LE(a, b);
    }
    // Under the gain ramp: at least as many samples kept within 2 px as LK.
    if (std::string(sc.name) == "gain ramp" && fig.size() > 2) EXPECT_GE(on.kept - on.off2, fig[2].kept - fig[2].off2);
    // The ramp clips the first frames at black and the last at white: a
    // window mostly clipped is lost, not matched off the point; plain
    // matching, pulled off the point by the changing light, is lost too.
    if (std::string(sc.name) == "gain ramp") {
      EXPECT_EQ(on.off2, 0);
      EXPECT_EQ(off.off2, 0);
    }
    TearDown();
  }
}

// A failed match is lost, not tracked: under a perspective change, noise of
// 4 % and 8 %, an occluder and changes of light (gain ramps, some clipping
// the windows at white, which plain matching does not follow), every sample
// stored as tracked (plain or light-invariant matching) lies within 2 px of
// the truth; under a fast
// in-plane rotation (either way, two seeds) or a steady zoom the trackers
// are lost before they drift 2 px off, and a match taken again after lost
// frames is within 2 px too. Each tracker still follows the first frames of
// the motion.
TEST_F(RealTrk, FailedMatchesAreLostNotTracked) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an accuracy table, not run instrumented";
#endif
  using namespace accuracy;
  const int32_t W = 480, H = 270, F = 30, cols = 8, rows = 5;
  const double half = 7, search = 22;
  struct Scenario {
    const char* name;
    void (*set)(SeqParams&);
  };
  const Scenario scenarios[] = {
      {"rotation", [](SeqParams& s) { s.dtx = 0.4, s.rotDeg = 2.5; }},
      {"rotation back", [](SeqParams& s) { s.dty = 0.3, s.rotDeg = -2.5, s.seed = 7; }},
      {"zoom", [](SeqParams& s) { s.dtx = 0.3, s.scaleRate = 0.02, s.seed = 41; }},
      {"perspective", [](SeqParams& s) { s.dtx = 0.6, s.perspX = 2e-5, s.perspY = -1.5e-5; }},
      {"noise 4%", [](SeqParams& s) { s.dtx = 0.79, s.dty = 0.43, s.noise = 0.04; }},
      {"noise 8%", [](SeqParams& s) { s.dtx = 0.79, s.dty = 0.43, s.noise = 0.08; }},
      {"occlusion", [](SeqParams& s) {
         s.dtx = 0.5, s.occluder = true, s.occRadius = 30, s.occX0 = 60, s.occY0 = 135, s.occX1 = 420, s.occY1 = 135;
         s.occStart = 2, s.occEnd = 28;
       }},
      {"light to white", [](SeqParams& s) { s.dtx = 0.83, s.gain1 = 2.2, s.offset1 = 0.1, s.seed = 17; }},
      {"light to white 2", [](SeqParams& s) { s.dtx = -0.6, s.dty = 0.4, s.gain0 = 0.9, s.gain1 = 2.6, s.seed = 29; }},
      {"light brighter", [](SeqParams& s) { s.dtx = 0.79, s.dty = 0.43, s.gain0 = 0.6, s.gain1 = 1.6, s.seed = 31; }},
      {"light darker", [](SeqParams& s) { s.dtx = 0.5, s.dty = -0.3, s.gain0 = 1.6, s.gain1 = 0.5, s.offset1 = -0.1, s.seed = 37; }},
  };
  for (const Scenario& sc : scenarios) {
    SeqParams seqp;
    seqp.width = W, seqp.height = H, seqp.frames = F, seqp.seed = 23;
    sc.set(seqp);
    Open(seqp);
    const std::vector<std::pair<double, double>> at = Grid(cols, rows, 0.15);
    ParallelTaskPool pool(4);
    SetTrackingPool(&pool);
    for (int32_t li : {1, 0}) {
      SCOPED_TRACE(testing::Message() << sc.name << (li ? " light-invariant" : " plain"));
      MethodRun r{"", TrackAtFactor4(at, li, half, search, F)};
      const Figures f = Summarise(r);
      std::printf("%-12s %-16s rms %.4f  >2 px %lld  kept %lld/%lld\n", sc.name, li ? "light-invariant" : "plain",
                  f.rms, static_cast<long long>(f.off2), static_cast<long long>(f.kept),
                  static_cast<long long>(f.total));
      // Every sample stored as tracked, also after a loss, is near the truth.
      // A window the occluder covers in part may pull the match aside; off
      // the occluder nothing may be more than 2 px off.
      double worst = 0, worstBefore = 0;
      int64_t far = 0;
      for (size_t q = 0; q < r.err.size(); ++q) {
        const auto& e = r.err[q];
        bool lost = false;
        for (size_t n = 1; n < e.size(); ++n) {
          lost |= std::isnan(e[n]);
          if (std::isnan(e[n])) continue;
          double tx, ty;
          gen->Map(int32_t(n), at[q].first, at[q].second, tx, ty);
          const bool partly = gen->Covered(int32_t(n), tx, ty, half * std::sqrt(2.0));
          if (!partly) far += e[n] > 2.0, worst = std::max(worst, e[n]);
          if (!lost) worstBefore = std::max(worstBefore, e[n]);
        }
      }
      const bool shape = std::string(sc.name).starts_with("rotation") || std::string(sc.name) == "zoom";
      // Plain matching does not follow a change of light: it keeps few frames.
      const bool unlit = std::string(sc.name).starts_with("light") && !li;
      std::printf("%-12s %-16s >2 px with those after a loss %lld\n", sc.name, li ? "light-invariant" : "plain",
                  static_cast<long long>(far));
      // Off the occluder nothing is more than 2 px off, also where a match
      // takes the point again after lost frames (of a pattern turned or
      // scaled against the reference, only one the turning fit confirms).
      EXPECT_EQ(far, 0) << worst;
      if (shape) {
        // The reference pattern does not turn or scale: what is kept up to
        // the first loss stays within 2 px.
        EXPECT_EQ(f.off2, 0);
        EXPECT_LT(worstBefore, 2.0);
        EXPECT_LT(f.rms, 0.8);
      } else if (!unlit) {
        EXPECT_LT(f.rms, 0.5);
      }
      // The first three frames move little from the key: all kept;
      // light-invariant matching follows a change of light on most frames.
      if (!unlit) EXPECT_GE(f.kept, static_cast<int64_t>(3 * at.size()));
      if (std::string(sc.name).starts_with("light") && li) EXPECT_GE(2 * f.kept, f.total);
    }
    SetTrackingPool(nullptr);
    TearDown();
  }
}

