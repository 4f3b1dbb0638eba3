// Tracking tasks with a stand-in pattern tracker: which trackers a frame
// step collects and in what order, identical tracks at 1 and 16 workers,
// smoothing after keying, fine-tuning and refining.
#include "tracking/trktask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "foundation/threads.h"
#include "scene/objects.h"
#include "scenedb/schema.h"
#include "tracking/testkit.h"
#include "tracking/trkdir.h"
#include "tracking/zwt.h"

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
    TrkTaskHooks h;
    h.trackFrame = FakeTrack;
    h.geoHTrackAll = FakeGeoH;
    h.refineAt = FakeRefine;
    prev_ = SetTrkTaskHooks(h);
    doc.tracking_on = 1;
    doc.pbrate = 1.0;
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
    Group([&] { keys = TrackTrackers(doc, dir, n, list); });
    return keys;
  }

  FakeState fake;

 private:
  TrkTaskHooks prev_;
};

// ---------------------------------------------------------------- collection

TEST_F(TrkTaskTest, FrameStepCollection) {
  ParallelTaskPool pool(4);
  SetTrackingPool(&pool);
  const int32_t a = Keyed(scene.camera, 0), b = Keyed(scene.camera, 0), back = Keyed(scene.camera, 50, true);
  const int32_t locked = Keyed(scene.camera, 0);
  Set(locked, TRACKER_DONE, 1);
  // The switch: off, only direction 2 tracks; on, the play direction must match.
  doc.tracking_on = 0;
  EXPECT_EQ(Track(0, 1), 0);
  EXPECT_TRUE(fake.calls.empty());
  Track(2, 1);
  EXPECT_EQ(fake.calls.size(), 3u);  // both directions; never the locked one
  doc.tracking_on = 1;
  Track(1, 1);
  EXPECT_TRUE(fake.calls.empty());  // playing forwards
  doc.pbrate = -1;
  Track(1, 49);
  EXPECT_EQ(Order(), std::vector<int32_t>{back});
  doc.pbrate = 1;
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
  TrkTaskHooks h = CurrentTrkTaskHooks();
  h.isShotInCamView = FakeView;
  SetTrkTaskHooks(h);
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
  TrkTaskHooks h;
  h.trackFrame = FakeTrack;
  const TrkTaskHooks prev = SetTrkTaskHooks(h);
  std::vector<std::vector<std::string>> results;
  for (int workers : {1, 16}) {
    for (int32_t mode : {0, 2}) {  // steady, and the prediction from the others
      TrkScene scene(100);
      SceneDoc& doc = scene.doc;
      TrkAxs& axs = scene.axs();
      doc.tracking_on = 1, doc.pbrate = 1.0, doc.activeObject = scene.camera, doc.activeShot = scene.shot;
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
        keys += TrackTrackers(doc, 0, n, nullptr);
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
  doc.autosmooth = 1;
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
    Group([&] { RetrackMixZone(axs, t, k.at); });
    std::vector<int32_t> back, fwd;
    for (const Call& c : fake.calls) {
      (c.n < k.at ? back : fwd).push_back(c.n);
      EXPECT_EQ(c.slot, k.pool && !k.zwt && c.n > k.at ? 2 : 0);
    }
    EXPECT_EQ(back, k.back);
    EXPECT_EQ(fwd, k.fwd);
    // A re-solving tracker goes one direction after the other.
    if (k.zwt && !fake.calls.empty()) EXPECT_EQ(fake.calls.front().n, k.back.front());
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
  doc.autogen_mode = 2;
  doc.autosmooth = 1;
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
    Group([&] { RetrackMixZone(axs, t, 35); });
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
  double progress = -1;
  Group([&] { FineTuneTrackers(axs, scene.camera, false, false, &progress, nullptr); });
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < axs.TrkKeyCount(t); ++i) keys.push_back(axs.GetTrkKey(t, i).frame);
  std::vector<int32_t> want;
  for (int32_t n = 0; n <= 100; n += 10) want.push_back(n);
  EXPECT_EQ(keys, want);
  EXPECT_EQ(progress, 100.0);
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
    double progress = -1;
    Group([&] { FineTuneTrackers(axs, scene.camera, false, false, &progress, nullptr); });
    EXPECT_EQ(progress, 100.0) << spacing;
  }
}

TEST_F(FineTuneTest, CancelledOnAJobThreadLeavesTheSceneAsItWas) {
  EveryFrameKeyed();
  EveryFrameKeyed();
  const std::string before = scene.Bytes();
  std::atomic<int32_t> cancel{0};
  fake.cancelAt = &cancel;
  fake.cancelFrame = 40;
  double progress = 0;
  doc.BeginUndo();
  auto job = StartThread([&] { FineTuneTrackers(axs, scene.camera, false, true, &progress, &cancel); });
  ASSERT_TRUE(job);
  job->Join();
  EXPECT_EQ(progress, 40.0);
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

}  // namespace
