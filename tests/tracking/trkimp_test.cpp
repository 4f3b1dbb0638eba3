// Repair, split and offset carry; linking; list order and per-frame counts;
// the average image colour under a tracker.
#include "tracking/trkimp.h"

#include <gtest/gtest.h>

#include "support/trkhookfns.h"

#include <cmath>
#include <string>
#include <vector>

#include "imaging/imgbuf.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/objects.h"
#include "support/cvcolor.h"
#include "tracking/testkit.h"

namespace {

using namespace trktest;

// Records what the tracking hooks were asked.
struct HookLog {
  // Pairs of tracker and frame in call order. Tests compare the sequence, not just the set.
  std::vector<std::pair<int32_t, int32_t>> retracked;
  std::vector<std::pair<int32_t, int32_t>> solved;  // tracker, its TRACKER_ISZWT then
  // The log owns one reference to this image, which TearDown releases.
  ImgBuffer* image = nullptr;
  int32_t fetchedShot = -1, fetchedFrame = -1;
};
// The hook lambdas capture nothing, so they reach the running test's log through this global. It
// is set between SetUp and TearDown only.
HookLog* gLog = nullptr;

// Replaces the tracking, solving and image hooks with recorders. Nothing is really re-tracked or
// solved, so the tests see just the edits and the requests they cause.
class TrkImpTest : public TrkFixture {
 protected:
  void SetUp() override {
    gLog = &log;
    TrkEditFns& h = fns;
    h.retrack = [](TrkAxs&, int32_t t, int32_t n) { gLog->retracked.emplace_back(t, n); };
    // The weight flag is read at the time of the call, because a split raises it for the solve and
    // puts it back afterwards.
    h.solveZwt = [](TrkAxs& a, int32_t t) { gLog->solved.emplace_back(t, a.IsTrkZWT(t) ? 1 : 0); };
    h.fetchFrame = [](SceneDoc&, int32_t shot, int32_t frame) -> ImgBuffer* {
      gLog->fetchedShot = shot, gLog->fetchedFrame = frame;
      if (!gLog->image) return nullptr;
      // Each fetch hands out a reference of its own, so a release by the caller does not use up
      // the one held by the log.
      gLog->image->AddRef();
      return gLog->image;
    };
    prev = SetTrkEditHooks(&fns);
  }
  // The previous hooks go back before the image is released and gLog is cleared, so no recorder
  // can run without a log.
  void TearDown() override {
    SetTrkEditHooks(prev);
    if (log.image) log.image->Release();
    gLog = nullptr;
  }
  // Makes the edits one undo group, so that a single UndoStep takes back everything f did.
  template <typename F>
  void Group(F f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("test");
  }
  // A tracker tracked over a..b (u = 0.01 f, v = -0.02 f), enabled from 0
  // (forward) or up to the shot's end (backward).
  int32_t Tracked(int32_t a, int32_t b, bool backward = false, int32_t o = -1) {
    const int32_t t = scene.AddTracker(o);
    scene.Fill([&] {
      if (backward) axs.SetTrkBackwardFlag(t, true);
      for (int32_t f = a; f <= b; ++f) axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, At(f), 0.9, true);
      // One element enables the whole shot: forward from 0 upwards, backward from 99 downwards.
      // Enabled frames therefore reach beyond the records in a..b, which the expected lists below
      // depend on.
      axs.SetTrkEnabled(t, backward ? 99 : 0, true);
    });
    return t;
  }
  // TrkColorTest declares another At with four arguments, which hides this one there. Tracked
  // still uses this version.
  static Point At(int32_t f) { return Point(0.01 * f, -0.02 * f); }
  void SetInt(int32_t v, int32_t t, int32_t attr) { scene.Fill([&] { doc.SetInt(v, A_TRACKER, t, attr); }); }
  std::vector<int32_t> EnabledFrames(int32_t t, int32_t a, int32_t b) {
    std::vector<int32_t> v;
    for (int32_t f = a; f <= b; ++f)
      if (axs.IsTrkEnabled(t, f)) v.push_back(f);
    return v;
  }
  static std::vector<int32_t> Span(int32_t a, int32_t b) {
    std::vector<int32_t> v;
    for (int32_t f = a; f <= b; ++f) v.push_back(f);
    return v;
  }
  std::vector<int32_t> KeyFrames(int32_t t) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < axs.TrkKeyCount(t); ++i) v.push_back(axs.GetTrkKey(t, i).frame);
    return v;
  }
  std::string NameOf(int32_t t) {
    Str s;
    doc.GetString(s, A_TRACKER, t, TRACKER_NAME);
    return s.Text();
  }
  void Name(int32_t t, const char* n) {
    scene.Fill([&] { doc.SetString(n, A_TRACKER, t, TRACKER_NAME); });
  }
  // Clears first, so the list given is the complete selection afterwards.
  void Select(std::initializer_list<int32_t> ts) {
    scene.Fill([&] {
      axs.ClearTrkSelection();
      for (int32_t t : ts) axs.SetTrkSelected(t, true);
    });
  }

  HookLog log;
  // The installed hooks point at this object, so an entry changed in the middle of a test takes
  // effect at once.
  TrkEditFns fns;
  TrkEditHooks* prev = nullptr;
};

// ---------------------------------------------------------------- repair

TEST_F(TrkImpTest, RepairCases) {
  // Expected state after one repair of a tracker with records on 10..20. The retracked frames are
  // compared in order.
  struct Case {
    const char* what;
    bool backward;
    int32_t frame;
    std::vector<int32_t> enabled;  // over 0..30
    std::vector<int32_t> keys;
    std::vector<int32_t> retracked;
  };
  // Takes a by value, so the appended frames do not touch the caller's list.
  auto join = [](std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Repairing an end frame drops it. Forward at 10, frame 10 is disabled and tracking restarts
  // from a key at 11, so 11 is re-tracked before 10. Backward mirrors this at 20 with a key at 19.
  // At the end where tracking finishes, the tracker is just switched off from that frame on and
  // needs no key.
  const Case cases[] = {
      {"forward segment start", false, 10, join(Span(0, 9), Span(11, 30)), {11}, {11, 10}},
      {"forward segment end", false, 20, Span(0, 19), {}, {20}},
      {"forward interior", false, 15, Span(0, 30), {15}, {15}},
      {"backward segment start", true, 10, Span(11, 30), {}, {10}},
      {"backward segment end", true, 20, join(Span(0, 19), Span(21, 30)), {19}, {19, 20}},
      {"outside the shot", false, 100, Span(0, 30), {}, {}},
  };
  for (const Case& c : cases) {
    const int32_t t = Tracked(10, 20, c.backward);
    // The log is shared by all cases, so requests from the previous one must go first.
    log.retracked.clear();
    int32_t r = -1;
    Group([&] { r = DeglitchTrkAt(axs, t, c.frame); });
    EXPECT_EQ(r, 1) << c.what;
    EXPECT_EQ(EnabledFrames(t, 0, 30), c.enabled) << c.what;
    EXPECT_EQ(KeyFrames(t), c.keys) << c.what;
    std::vector<int32_t> retracked;
    for (const auto& [who, f] : log.retracked) {
      EXPECT_EQ(who, t);
      retracked.push_back(f);
    }
    EXPECT_EQ(retracked, c.retracked) << c.what;
  }
  // The interior key is the mean of its neighbours.
  const int32_t t = Tracked(10, 20);
  Group([&] { DeglitchTrkAt(axs, t, 15); });
  // Frames 14 and 16 give u = (0.14 + 0.16) / 2 = 0.15 and v = (-0.28 - 0.32) / 2 = -0.30.
  const Point k = axs.GetTrkKeyPos(t, 0, false);
  EXPECT_NEAR(k.x, 0.15, 1e-6);
  EXPECT_NEAR(k.y, -0.30, 1e-6);
  // Nothing applies to a tracker never enabled; nothing to do for no tracker.
  const int32_t off = scene.AddTracker();
  // The records exist but there is no enable element, so no segment can be found: the result is 0
  // and nothing is written.
  scene.Fill([&] {
    for (int32_t f = 10; f <= 20; ++f) axs.SetTrkFrame(off, f, TRK_FLAGS_TRACKED, At(f), 0.9, true);
  });
  const std::string before = scene.Bytes();
  log.retracked.clear();
  Group([&] { EXPECT_EQ(DeglitchTrkAt(axs, off, 15), 0); });
  EXPECT_EQ(scene.Bytes(), before);
  EXPECT_TRUE(log.retracked.empty());
  // The return value 1 also covers having nothing to do, so it does not prove that a change was
  // made.
  EXPECT_EQ(DeglitchTrkAt(axs, -1, 5), 1);
}

TEST_F(TrkImpTest, RepairOfADisabledInteriorFrameEnablesThatFrameOnly) {
  const int32_t t = Tracked(10, 20);
  // Leaves 0..14 and 16..30 enabled. The repair must join them again without adding any other
  // frame.
  scene.Fill([&] { SetTrkEnabledAtFrameOnly(axs, t, 15, false); });
  ASSERT_FALSE(axs.IsTrkEnabled(t, 15));
  Group([&] { EXPECT_EQ(DeglitchTrkAt(axs, t, 15), 1); });
  EXPECT_EQ(EnabledFrames(t, 0, 30), Span(0, 30));
  EXPECT_EQ(KeyFrames(t), std::vector<int32_t>{15});
}

// A repair works on a locked tracker without a complaint and leaves it locked, whereas a split
// refuses one.
TEST_F(TrkImpTest, LockedTrackerIsRepairedAndLockedAgain) {
  const int32_t t = Tracked(10, 20);
  SetInt(1, t, TRACKER_DONE);
  const int32_t complaints = scene.hooks.complaints;
  Group([&] { EXPECT_EQ(DeglitchTrkAt(axs, t, 15), 1); });
  EXPECT_TRUE(axs.IsTrkLocked(t));
  EXPECT_EQ(KeyFrames(t), std::vector<int32_t>{15});
  EXPECT_EQ(scene.hooks.complaints, complaints);
}

TEST_F(TrkImpTest, DeglitchPicksTheFrameOfTheGlitch) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, double>> u;  // tracked frames and u
    int32_t F;
    int32_t repaired;  // frame that gets the mean key, -1 none
    // Just a marker for the segment start case: the checks ask whether it is empty and then look
    // at frames 14 and 15.
    std::vector<int32_t> enabledFrom;
  };
  // The jump into F = 15 can be the fault of either frame. With 0, 0, 0.05, 0, 0 frame 15 is the
  // odd one out. With 0, 0.05, 0, 0.05, 0.05 it is 14, since both of its neighbours agree. When 14
  // starts the segment and 15 and 16 agree, 14 is dropped instead of keyed.
  const Case cases[] = {
      {"spike at 15", {{13, 0}, {14, 0}, {15, 0.05}, {16, 0}, {17, 0}}, 15, 15, {}},
      {"spike at 14", {{12, 0}, {13, 0.05}, {14, 0}, {15, 0.05}, {16, 0.05}}, 15, 14, {}},
      {"segment start before F", {{14, 0}, {15, 0.1}, {16, 0.1}}, 15, -1, {15}},
      {"two-frame segment: the frame given", {{14, 0}, {15, 0.1}}, 15, -1, {}},
  };
  for (const Case& c : cases) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      for (const auto& [f, u] : c.u) axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(u, 0.0), 0.9, true);
      axs.SetTrkEnabled(t, 0, true);
    });
    double step = 0;
    // Confirms that the data has a measurable step from 14 to 15 before the repair is judged.
    EXPECT_EQ(TrkStep(axs, t, 15, 0, step), 1) << c.what;
    Group([&] { EXPECT_EQ(DeglitchTrk(axs, t, c.F, 0), 1) << c.what; });
    if (c.repaired >= 0) {
      EXPECT_EQ(KeyFrames(t), std::vector<int32_t>{c.repaired}) << c.what;
    } else if (!c.enabledFrom.empty()) {
      EXPECT_FALSE(axs.IsTrkEnabled(t, 14)) << c.what;
      EXPECT_TRUE(axs.IsTrkEnabled(t, 15)) << c.what;
    } else {
      // Two frames 14-15: F = 15 is the end of the segment, disabled from 15.
      EXPECT_TRUE(axs.IsTrkEnabled(t, 14)) << c.what;
      EXPECT_FALSE(axs.IsTrkEnabled(t, 15)) << c.what;
    }
  }
  // No step into F: nothing to do.
  const int32_t t = Tracked(10, 20);
  // The 7 is a marker: frame 10 has no tracked frame before it, so the call returns 0 and must
  // leave step alone.
  double step = 7;
  EXPECT_EQ(TrkStep(axs, t, 10, 1, step), 0);
  EXPECT_EQ(step, 7);
  // Axis 1 is v: from -0.20 at frame 10 to -0.22 at frame 11 is a step of -0.02.
  EXPECT_EQ(TrkStep(axs, t, 11, 1, step), 1);
  EXPECT_NEAR(step, -0.02, 1e-7);
  // Frame 30 is past the records, so there is no step to judge, and the call still returns 1.
  EXPECT_EQ(DeglitchTrk(axs, t, 30, 0), 1);
}

// ---------------------------------------------------------------- split and carry

TEST_F(TrkImpTest, SplitForwardAndBackward) {
  // The copy takes the frames tracked later in the tracker's own direction and needs a key on the
  // first of them.
  struct Case {
    bool backward;
    std::vector<int32_t> keepEnabled, copyEnabled;
    int32_t copyKey;
  };
  // Split at 50, a forward copy starts at 50. A backward original keeps 50..99, and its copy
  // starts at 49 and runs down to 0.
  const Case cases[] = {
      {false, Span(0, 49), Span(50, 99), 50},
      {true, Span(50, 99), Span(0, 49), 49},
  };
  for (const Case& c : cases) {
    const int32_t t = Tracked(0, 99, c.backward);
    log.retracked.clear();
    int32_t out = -1, r = -1;
    Group([&] { r = SplitTrk(axs, out, t, 50); });
    ASSERT_GE(r, 0);
    // The new tracker comes back both as the return value and through out.
    EXPECT_EQ(out, r);
    EXPECT_EQ(NameOf(r).find("split") != std::string::npos, true) << NameOf(r);
    EXPECT_EQ(EnabledFrames(t, 0, 99), c.keepEnabled) << c.backward;
    EXPECT_EQ(EnabledFrames(r, 0, 99), c.copyEnabled) << c.backward;
    EXPECT_EQ(KeyFrames(r), std::vector<int32_t>{c.copyKey}) << c.backward;
    EXPECT_EQ(KeyFrames(t), std::vector<int32_t>{}) << c.backward;
    const Point k = axs.GetTrkKeyPos(r, 0, false);
    EXPECT_NEAR(k.x, At(c.copyKey).x, 1e-6);
    // Every frame of the shot is re-tracked once, on the side that lost it.
    EXPECT_EQ(log.retracked.size(), 100u);
    // Unsolved trackers are not solved.
    EXPECT_TRUE(log.solved.empty());
  }
}

TEST_F(TrkImpTest, SplittingALockedTrackerChangesNothing) {
  const int32_t t = Tracked(0, 99);
  SetInt(1, t, TRACKER_DONE);
  const std::string before = scene.Bytes();
  const int32_t complaints = scene.hooks.complaints, count = axs.TNTracker();
  // Starts at a value other than -1, so the check below shows that the refusal overwrites it.
  int32_t out = 5;
  Group([&] { EXPECT_EQ(SplitTrk(axs, out, t, 50), -1); });
  EXPECT_EQ(out, -1);
  EXPECT_EQ(axs.TNTracker(), count);
  EXPECT_EQ(scene.hooks.complaints, complaints + 1);
  EXPECT_EQ(scene.Bytes(), before);
}

TEST_F(TrkImpTest, SplittingASolvedTrackerResolvesBothHalvesAndRestoresWeights) {
  // Both halves must be solved with the weight flag at 1 whatever it was before, and both must end
  // with the original setting.
  for (const int32_t zwt : {0, 1}) {
    log.solved.clear();
    const int32_t t = Tracked(0, 99);
    SetInt(1, t, TRACKER_ISSOLVED);
    SetInt(zwt, t, TRACKER_ISZWT);
    int32_t out = -1;
    Group([&] { SplitTrk(axs, out, t, 50); });
    // The original is solved first, then the copy.
    const std::vector<std::pair<int32_t, int32_t>> want{{t, 1}, {out, 1}};
    EXPECT_EQ(log.solved, want) << zwt;
    EXPECT_EQ(axs.IsTrkZWT(t), zwt != 0);
    EXPECT_EQ(axs.IsTrkZWT(out), zwt != 0);
  }
  // A mocap tracker (solved per frame) is not re-solved.
  log.solved.clear();
  const int32_t m = Tracked(0, 99);
  SetInt(2, m, TRACKER_ISSOLVED);
  int32_t out = -1;
  Group([&] { SplitTrk(axs, out, m, 50); });
  EXPECT_TRUE(log.solved.empty());
}

TEST_F(TrkImpTest, CarryOffset) {
  struct Case {
    bool backward;
    int32_t F;
    int32_t keyAt;  // -1: nothing
  };
  // The key goes on the frame just before F in tracking direction: 29 going forward, 31 going
  // backward. F = 0 forward and F = 99 backward have no such frame in the shot. For F = 5 the
  // offset is active only from 6, so there is nothing to carry.
  const Case cases[] = {{false, 0, -1}, {false, 30, 29}, {true, 30, 31}, {true, 99, -1}, {false, 5, -1}};
  for (const Case& c : cases) {
    const int32_t t = Tracked(0, 99, c.backward);
    scene.Fill([&] {
      axs.SetTrkOffset(t, 10, Point(0.1, 0.2));
      axs.SetTrkOffset(t, 50, Point(0.3, 0.4));
      axs.SetTrkOffsetActive(t, c.backward ? 99 : (c.F == 5 ? 6 : 0), true);
    });
    // Read before the call, because the new key must repeat the offset already in effect there.
    // Where no key is expected, frame 0 is just a filler.
    const Point before = axs.GetTrkOffset(t, c.keyAt < 0 ? 0 : c.keyAt);
    Group([&] { CarryTrkOffset(axs, t, c.F); });
    if (c.keyAt < 0) {
      // Both neighbours of F are checked, so a key on the wrong side would show too. The keys from
      // the setup, at 10 and 50, are not next to these frames.
      EXPECT_LT(axs.FindTrkOffsetKey(t, c.F - 1), 0) << c.F;
      EXPECT_LT(axs.FindTrkOffsetKey(t, c.F + 1), 0) << c.F;
    } else {
      EXPECT_GE(axs.FindTrkOffsetKey(t, c.keyAt), 0) << c.F;
      const Point after = axs.GetTrkOffset(t, c.keyAt);
      EXPECT_DOUBLE_EQ(after.x, before.x);
      EXPECT_DOUBLE_EQ(after.y, before.y);
    }
  }
}

TEST_F(TrkImpTest, UndoGivesTheSceneBytesBack) {
  const int32_t a = Tracked(10, 20), b = Tracked(0, 99), c = Tracked(0, 99);
  SetInt(1, b, TRACKER_ISSOLVED);
  scene.Fill([&] {
    axs.SetTrkOffset(c, 10, Point(0.1, 0.2));
    axs.SetTrkOffsetActive(c, 0, true);
  });
  // The operations share one scene, and each starts from the state that the undo of the previous
  // one restored.
  const std::vector<std::pair<const char*, std::function<void()>>> ops{
      {"repair start", [&] { DeglitchTrkAt(axs, a, 10); }},
      {"repair interior", [&] { DeglitchTrkAt(axs, a, 15); }},
      {"deglitch", [&] { DeglitchTrk(axs, a, 16, 1); }},
      {"split", [&] {
         int32_t o;
         SplitTrk(axs, o, b, 50);
       }},
      {"carry", [&] { CarryTrkOffset(axs, c, 40); }},
  };
  for (const auto& [name, op] : ops) {
    const std::string before = scene.Bytes();
    Group(op);
    // Without a real change the comparison after the undo would prove nothing.
    EXPECT_NE(scene.Bytes(), before) << name;
    doc.UndoStep();
    // The undo restores the document; the tracker cache is rebuilt from it so that the next
    // operation does not work from old entries.
    axs.RebuildTrkCache();
    EXPECT_EQ(scene.Bytes(), before) << name;
  }
}

// ---------------------------------------------------------------- linking

class TrkLinkToTest : public TrkImpTest {
 protected:
  int32_t Link(int32_t t) { return doc.GetInt(A_TRACKER, t, TRACKER_LINK); }
};

TEST_F(TrkLinkToTest, StereoNamesHolderAndWeights) {
  struct Case {
    const char* left;
    const char* right;
    int32_t dominant;
    bool selectLeft;
    const char* wantLeft;
    const char* wantRight;
    bool rightHolds;
  };
  // Two numbered names are replaced by the next free number, 13, because another tracker is
  // already called Tracker12. If one name is a given one, both sides take it, and two given names
  // are each kept; then L and R are appended. The right tracker holds the link for dominance 0 and
  // 2, the left for 1.
  const Case cases[] = {
      {"Tracker3", "Tracker7", 0, true, "Tracker13L", "Tracker13R", true},
      {"Corner", "Tracker7", 1, true, "CornerL", "CornerR", false},
      {"Tracker7", "Corner", 2, false, "CornerL", "CornerR", true},
      {"Left", "Right", 1, false, "LeftL", "RightR", false},
  };
  for (const Case& c : cases) {
    // Each case gets its own scene, since the next free number and the stereo setup depend on
    // everything in it.
    TrkScene fresh;
    TrkAxs& a = fresh.axs();
    int32_t right = -1;
    fresh.Fill([&] {
      // Copies the shot to index 1, so that the second camera has a shot of its own to pair with
      // the first.
      fresh.doc.CopyNodesFrom(1, fresh.doc, A_SHOT, 1, -1, A_SHOT, fresh.shot, -1);
      right = NewCamera(fresh.doc);
      fresh.doc.SetInt(1, A_OBJECT, right, OBJ_SHOT);
      fresh.doc.SetInt(1, A_SHOT, fresh.shot, SHOT_STEREO);
      fresh.doc.SetInt(2, A_SHOT, 1, SHOT_STEREO);
      fresh.doc.SetInt(c.dominant, A_SHOT, fresh.shot, SHOT_STDOMIN);
      fresh.doc.SetInt(c.dominant, A_SHOT, 1, SHOT_STDOMIN);
    });
    // Stops here if the two cameras are not recognised as a pair; the checks below would then test
    // linking between ordinary objects.
    ASSERT_EQ(StereoPartnerObject(fresh.doc, fresh.camera), right);
    const int32_t l = fresh.AddTracker(), r = fresh.AddTracker(right);
    const int32_t other = fresh.AddTracker();
    fresh.Fill([&] {
      fresh.doc.SetString(c.left, A_TRACKER, l, TRACKER_NAME);
      fresh.doc.SetString(c.right, A_TRACKER, r, TRACKER_NAME);
      fresh.doc.SetString("Tracker12", A_TRACKER, other, TRACKER_NAME);
      fresh.doc.SetInt(1, A_TRACKER, r, TRACKER_ISZWT);
      fresh.doc.SetInt(1, A_TRACKER, l, TRACKER_WANTFAR);
      fresh.doc.SetDouble(3.0, A_TRACKER, l, TRACKER_DIST);
      fresh.doc.SetDouble(3.0, A_TRACKER, r, TRACKER_DIST);
    });
    const int32_t sel = c.selectLeft ? l : r, target = c.selectLeft ? r : l;
    fresh.Fill([&] {
      // The active object is written directly, so the selection is marked stale before the tracker
      // on that object is selected.
      fresh.doc.activeObject = c.selectLeft ? fresh.camera : right;
      a.MarkSelectionStale();
      a.SetTrkSelected(sel, true);
    });
    int32_t tgt = target;
    fresh.doc.BeginUndo();
    LinkSelTrkTo(fresh.doc, tgt, 0);
    fresh.doc.AcceptUndo("link");
    Str ln, rn;
    fresh.doc.GetString(ln, A_TRACKER, l, TRACKER_NAME);
    fresh.doc.GetString(rn, A_TRACKER, r, TRACKER_NAME);
    EXPECT_STREQ(ln.Text(), c.wantLeft) << c.left;
    EXPECT_STREQ(rn.Text(), c.wantRight) << c.left;
    // The link is stored on one side only; the other tracker must keep -1.
    const int32_t holder = c.rightHolds ? r : l, held = c.rightHolds ? l : r;
    EXPECT_EQ(fresh.doc.GetInt(A_TRACKER, holder, TRACKER_LINK), held) << c.left;
    EXPECT_EQ(fresh.doc.GetInt(A_TRACKER, held, TRACKER_LINK), -1) << c.left;
    EXPECT_EQ(fresh.doc.GetInt(A_TRACKER, holder, TRACKER_AXLOCK) & 0xF, 7) << c.left;
    // Only the holder's distance is cleared. The 3.0 on the other tracker stays as it was.
    EXPECT_EQ(fresh.doc.GetDouble(A_TRACKER, holder, TRACKER_DIST), 0.0) << c.left;
    EXPECT_EQ(fresh.doc.GetDouble(A_TRACKER, held, TRACKER_DIST), 3.0) << c.left;
    // Zero weight spreads to the partner; wanting far needs both.
    EXPECT_EQ(fresh.doc.GetInt(A_TRACKER, l, TRACKER_ISZWT), 1) << c.left;
    EXPECT_EQ(fresh.doc.GetInt(A_TRACKER, r, TRACKER_ISZWT), 1) << c.left;
    EXPECT_EQ(fresh.doc.GetInt(A_TRACKER, l, TRACKER_WANTFAR), 0) << c.left;
  }
}

TEST_F(TrkLinkToTest, SameObjectDistanceOtherObjectAndRefusals) {
  const int32_t s = scene.AddTracker(), t = scene.AddTracker(), u = scene.AddTracker();
  scene.Fill([&] {
    // The target's seed (9, 9, 9) and its solved point (3, 4, 0) lie at different distances from
    // the origin, so the result shows which one was measured.
    doc.SetVector(Vector(0, 0, 0), A_TRACKER, s, TRACKER_SEED);
    doc.SetVector(Vector(9, 9, 9), A_TRACKER, t, TRACKER_SEED);
    doc.SetVector(Vector(3, 4, 0), A_TRACKER, t, TRACKER_SOLVE);
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
  });
  // Two selected: nothing.
  Select({s, u});
  int32_t tgt = t;
  const std::string before = scene.Bytes();
  Group([&] { LinkSelTrkTo(doc, tgt, LINK_MEASURE_DISTANCE); });
  EXPECT_EQ(scene.Bytes(), before);
  // The target itself selected: nothing.
  Select({t});
  Group([&] { LinkSelTrkTo(doc, tgt, LINK_MEASURE_DISTANCE); });
  EXPECT_EQ(Link(t), -1);
  // Same object with the distance.
  Select({s});
  Group([&] { LinkSelTrkTo(doc, tgt, LINK_MEASURE_DISTANCE); });
  EXPECT_EQ(Link(s), t);
  // The solved point was used: the square root of 9 + 16 is 5. The seed would give about 15.6.
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_TRACKER, s, TRACKER_DIST), 5.0);
  // A link with a distance sets none of the low four lock bits, while a link to another object
  // sets 7.
  EXPECT_EQ(doc.GetInt(A_TRACKER, s, TRACKER_AXLOCK) & 0xF, 0);
  // A negative target clears the link.
  int32_t none = -1;
  Group([&] { LinkSelTrkTo(doc, none, 0); });
  EXPECT_EQ(Link(s), -1);
  // Another object that is no stereo partner: locked to it, no distance.
  const int32_t mover = scene.AddMoving();
  const int32_t m = scene.AddTracker(mover);
  int32_t tm = m;
  Group([&] { LinkSelTrkTo(doc, tm, LINK_MEASURE_DISTANCE); });
  EXPECT_EQ(Link(s), m);
  EXPECT_EQ(doc.GetDouble(A_TRACKER, s, TRACKER_DIST), 0.0);
  EXPECT_EQ(doc.GetInt(A_TRACKER, s, TRACKER_AXLOCK) & 0xF, 7);
  // Undo gives the bytes back.
  const std::string linked = scene.Bytes();
  // Replaces the link to the other object with a same-object link and a distance, so the undo has
  // several changed values to restore.
  Group([&] { LinkSelTrkTo(doc, tgt, LINK_MEASURE_DISTANCE); });
  doc.UndoStep();
  EXPECT_EQ(scene.Bytes(), linked);
}

// ---------------------------------------------------------------- order

class TrkSortTest : public TrkImpTest {
 protected:
  // A tracker enabled over [a, b] (a < 0: never enabled).
  int32_t Spanned(const char* name, int32_t a, int32_t b, double err = 0, int32_t color = kTrkPrefColor) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
      if (a >= 0) {
        axs.SetTrkEnabled(t, a, true);
        // A span that reaches the last frame, 99, stays open and needs no closing element.
        if (b < 99) axs.SetTrkEnabled(t, b + 1, false);
      }
      doc.SetDouble(err, A_TRACKER, t, TRACKER_ERR);
      doc.SetInt(color, A_TRACKER, t, TRACKER_COLOR);
    });
    return t;
  }
  // The list is taken by value because SortTrkList fills or reorders it. For source 0 it starts
  // empty, and the call also has to report the active object.
  std::vector<std::string> Sorted(int32_t mode, int32_t source = 0, std::vector<int32_t> list = {}) {
    int32_t o = -1;
    SortTrkList(doc, list, o, {mode, byColor, backwards}, source);
    EXPECT_EQ(o, doc.activeObject);
    std::vector<std::string> names;
    for (int32_t t : list) names.push_back(NameOf(t));
    return names;
  }
  bool byColor = false, backwards = false;
};

TEST_F(TrkSortTest, ModesAndColourGroups) {
  Spanned("Tracker10", 5, 40, 0.5);
  Spanned("Tracker2", 0, 60, 2.0);
  Spanned("Corner", 20, 30, 1.0);
  Spanned("Never", -1, -1, 0.1);  // sorts as covering the whole shot, 0..99
  using V = std::vector<std::string>;
  // By first frame: 0 for Tracker2 and Never, then 5, then 20.
  EXPECT_EQ(Sorted(0), (V{"Tracker2", "Never", "Tracker10", "Corner"}));
  backwards = true;  // by last frame
  // The last frames are 30, 40, 60 and 99.
  EXPECT_EQ(Sorted(0), (V{"Corner", "Tracker10", "Tracker2", "Never"}));
  // By number of enabled frames: 11, 36, 61 and 100.
  EXPECT_EQ(Sorted(1), (V{"Corner", "Tracker10", "Tracker2", "Never"}));
  // By name, with the number at the end compared as a number: Tracker2 comes before Tracker10.
  EXPECT_EQ(Sorted(2), (V{"Corner", "Never", "Tracker2", "Tracker10"}));
  // By error, largest first: 2.0, 1.0, 0.5, 0.1.
  EXPECT_EQ(Sorted(3), (V{"Tracker2", "Corner", "Tracker10", "Never"}));
  // Explicit colours first, by value; the rest in mode order.
  scene.Fill([&] {
    // As plain numbers 0x0000FF (255) is below 0x00FF00 (65280), so Never comes before Tracker10.
    doc.SetInt(0x00FF00, A_TRACKER, 0, TRACKER_COLOR);  // Tracker10
    doc.SetInt(0x0000FF, A_TRACKER, 3, TRACKER_COLOR);  // Never
  });
  byColor = true;
  EXPECT_EQ(Sorted(2), (V{"Never", "Tracker10", "Corner", "Tracker2"}));
  axs.altColors = true;  // alternate colours are all the preference colour
  EXPECT_EQ(Sorted(2), (V{"Corner", "Never", "Tracker2", "Tracker10"}));
  axs.altColors = false;
  byColor = false;
  // Selected only, and a given list.
  Select({1, 2});
  // Trackers 1 and 2 are Tracker2 and Corner, numbered in the order they were created above.
  EXPECT_EQ(Sorted(2, 1), (V{"Corner", "Tracker2"}));
  EXPECT_EQ(Sorted(3, TRKLIST_GIVEN, {0, 3}), (V{"Tracker10", "Never"}));
}

TEST_F(TrkSortTest, EnabledSpans) {
  using P = std::vector<std::pair<int32_t, int32_t>>;
  const int32_t f = scene.AddTracker(), b = scene.AddTracker();
  scene.Fill([&] {
    axs.SetTrkEnabled(f, 3, true);
    axs.SetTrkEnabled(f, 10, false);
    axs.SetTrkEnabled(f, 20, true);
    axs.SetTrkBackwardFlag(b, true);
    // A backward list is read downwards: on at 50 and off at 30 enables 50 down to 31.
    axs.SetTrkEnabled(b, 50, true);
    axs.SetTrkEnabled(b, 30, false);
  });
  EXPECT_EQ(TrkEnabledSpans(axs, f, 0, 99), (P{{3, 9}, {20, 99}}));
  EXPECT_EQ(TrkEnabledSpans(axs, f, 5, 25), (P{{5, 9}, {20, 25}}));
  // The range lies inside the gap 10..19, so the result is empty, not a zero-length span.
  EXPECT_EQ(TrkEnabledSpans(axs, f, 12, 15), (P{}));
  EXPECT_EQ(TrkEnabledSpans(axs, b, 0, 99), (P{{31, 50}}));
  EXPECT_EQ(TrkEnabledSpans(axs, b, 10, 40), (P{{31, 40}}));
  scene.Fill([&] { axs.SetTrkEnabled(b, 20, true); });
  // The "on" at 20 reaches down to frame 0. Spans come out in ascending order although the
  // backward list is walked from the top.
  EXPECT_EQ(TrkEnabledSpans(axs, b, 0, 99), (P{{0, 20}, {31, 50}}));
  EXPECT_EQ(TrkEnabledSpans(axs, b, 5, 99), (P{{5, 20}, {31, 50}}));
}

// ---------------------------------------------------------------- counts

TEST_F(TrkImpTest, SolveCountThresholds) {
  struct Case {
    int32_t mode, lensMode;
    int32_t nearMid, nearLow, farMid, farLow;
  };
  // Lens mode 2 raises the near-mid threshold from 6 to 7 in mode 1 but leaves it at 3 in mode 3.
  const Case cases[] = {{0, 0, 6, 4, 3, 2}, {1, 2, 7, 4, 3, 2}, {2, 0, 3, 2, 3, 2},
                        {3, 2, 3, 2, 3, 2}, {9, 0, 1, 0, 1, 0}, {10, 0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    scene.Fill([&] {
      doc.SetInt(c.mode, A_OBJECT, scene.camera, OBJ_SOLVEMD);
      doc.SetInt(c.lensMode, A_OBJECT, scene.camera, OBJ_LENSMODE);
    });
    // No expected value is -1, so an output the call fails to set shows up in the first case.
    int32_t nm = -1, nl = -1, fm = -1, fl = -1;
    GetSolveCountThresholds(doc, scene.camera, nm, nl, fm, fl);
    EXPECT_EQ(nm, c.nearMid) << c.mode;
    EXPECT_EQ(nl, c.nearLow) << c.mode;
    EXPECT_EQ(fm, c.farMid) << c.mode;
    EXPECT_EQ(fl, c.farLow) << c.mode;
  }
  // A moving object's near-mid follows its root camera's lens mode.
  const int32_t mover = scene.AddMoving();
  int32_t nm, nl, fm, fl;
  // The loop left the camera in solve mode 10 with lens mode 0. Getting 6 instead of 0 shows that
  // the mover's own solve mode is used with the camera's lens mode.
  GetSolveCountThresholds(doc, mover, nm, nl, fm, fl);
  EXPECT_EQ(nm, 6);
}

class TrkCountTest : public TrkImpTest {
 protected:
  void SetUp() override {
    TrkImpTest::SetUp();
    // 20 frames of counting: frames 0..19 of a 100-frame shot.
    auto add = [&](int32_t n, int32_t a, int32_t b, int32_t attr) {
      // Adds n trackers with records on a..b. An attr of -1 sets no flag.
      for (int32_t i = 0; i < n; ++i) {
        const int32_t t = Tracked(a, b);
        if (attr >= 0) SetInt(1, t, attr);
      }
    };
    add(3, 0, 19, -1);
    add(2, 0, 9, -1);
    add(8, 0, 5, -1);
    add(5, 0, 19, TRACKER_ISZWT);  // never counted
    add(2, 0, 19, TRACKER_WANTFAR);
    // Disabled from 12: counts only while enabled.
    const int32_t d = Tracked(0, 19);
    // The records go on to 19, so only the enabled state can stop this tracker from counting at
    // 12.
    scene.Fill([&] { axs.SetTrkEnabled(d, 12, false); });
    // The shot is shortened last, after the trackers have been built and enabled on the 100-frame
    // shot.
    scene.Fill([&] { doc.SetInt(19, A_SHOT, scene.shot, SHOT_END); });
  }
  std::vector<int32_t> Count(int32_t first, int32_t last) {
    std::vector<int32_t> out;
    // The output is indexed by absolute frame, not by distance from first.
    TrkCountColors(doc, first, last, kValues, out);
    return out;
  }
  void LockFrames(int32_t a, int32_t b) {
    scene.Fill([&] {
      for (int32_t f = a; f <= b; ++f) doc.SetInt(0x100, A_OBJECT, scene.camera, OBJ_AXIS_LOCK, f);
    });
  }
  // Index 0 marks frames before the range; 1 to 4 run from too few to many trackers. The values
  // differ from their indexes so that the two cannot be mixed up.
  static constexpr int32_t kValues[5] = {100, 101, 102, 103, 104};
};

TEST_F(TrkCountTest, NearCounts) {
  // Pairs j, j + 1: j 0..4: 3 + 2 + 8 + 1 = 14 (many); j = 5..8: 6 (enough);
  // j 9, 10: 4 (few); j 11..18: 3 (too few); 19 as 18.
  std::vector<int32_t> want(20);
  // A tracker counts at j only if it is good on both j and j + 1, so one that ends at 5 last
  // counts at 4. That is why the values drop one frame before the records end.
  for (int32_t f = 0; f < 20; ++f) want[f] = f <= 4 ? 104 : f <= 8 ? 103 : f <= 10 ? 102 : 101;
  EXPECT_EQ(Count(0, 19), want);
  // Clamped: a range before the shot starts at frame 0. The entry after the
  // range (frame 8) counts no pair of its own: it ends every span.
  std::vector<int32_t> head = Count(-5, 7);
  // Eight frames, 0 to 7, plus the closing entry.
  ASSERT_EQ(head.size(), 9u);
  EXPECT_EQ(std::vector<int32_t>(head.begin(), head.begin() + 8), std::vector<int32_t>(want.begin(), want.begin() + 8));
  EXPECT_EQ(head[8], 101);
  // Past the end it stops at 19, which takes 18's value.
  std::vector<int32_t> tail(20, 100);
  // Entries before the first frame asked for exist but keep the value for "not counted".
  for (int32_t f = 10; f < 20; ++f) tail[f] = want[f];
  EXPECT_EQ(Count(10, 300), tail);
  // Nothing before the range, and a range wholly before the shot.
  EXPECT_EQ(Count(-9, -3), (std::vector<int32_t>{101}));
  // The plenty threshold is the safe-count preference.
  SetPrefInt(PREF_safecnt, 20);
  // Frame 0 still has 14 trackers, but with 20 needed for plenty it now ranks only as enough.
  EXPECT_EQ(Count(0, 1)[0], 103);
}

TEST_F(TrkCountTest, FarCountsOnLockedFramesAndTripods) {
  LockFrames(12, 19);
  std::vector<int32_t> got = Count(0, 19);
  // Far count 2 on the locked frames: far-low 2 <= 2 < far-mid 3: few.
  for (int32_t f = 12; f < 20; ++f) EXPECT_EQ(got[f], 102) << f;
  // Frame 11 is not locked, so it is judged by its near count, 3, which is below the near-low of
  // 4.
  EXPECT_EQ(got[11], 101);
  // A tripod counts far trackers on every frame: 2 >= far-low 2 of mode 2.
  scene.Fill([&] { doc.SetInt(2, A_OBJECT, scene.camera, OBJ_SOLVEMD); });
  got = Count(0, 19);
  for (int32_t f = 0; f < 20; ++f) EXPECT_EQ(got[f], 102) << f;
}

// ---------------------------------------------------------------- average colour

class TrkColorTest : public TrkImpTest {
 protected:
  static constexpr int W = 64, H = 32;
  void SetUp() override {
    TrkImpTest::SetUp();
    // The log takes over the reference from new, and TearDown releases it.
    auto* img = new Generic24(W, H, nullptr);
    pixels.resize(3 * W * H);
    std::vector<uint8_t> row(3 * W);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        // Each channel follows its own wrapping pattern, so a box shifted by a pixel or a swapped
        // channel changes the mean.
        const uint8_t r = static_cast<uint8_t>((x * 7 + y * 3) & 255), g = static_cast<uint8_t>((x * x + y * 11) & 255),
                      b = static_cast<uint8_t>((255 - x * 4 + y * y) & 255);
        row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;  // stored blue, green, red
        // A second copy of the image as red, green, blue floats from 0 to 1, the form the
        // reference calculation reads.
        float* p = &pixels[3 * (y * W + x)];
        p[0] = r / 255.0f, p[1] = g / 255.0f, p[2] = b / 255.0f;
      }
      img->PutRow8(0, y, W, row.data());
    }
    log.image = img;
    scene.Fill([&] { doc.SetDouble(2.0, A_SHOT, scene.shot, SHOT_ASPECT); });
  }
  // A tracker at (u, v) with half-extents (su, sv) at frame 5.
  int32_t At(double u, double v, double su, double sv) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      axs.SetTrkFrame(t, 5, TRK_FLAGS_TRACKED, Point(u, v), 0.9, true);
      axs.SetTrkEnabled(t, 0, true);
      // The half-extents are in the same -1..1 units as the position, so 0.2 spans 6.4 pixels of
      // the 64 across.
      axs.SetTrkSizeUV(t, 5, Point(su, sv));
    });
    return t;
  }
  std::vector<float> pixels;  // red, green, blue
};

TEST_F(TrkColorTest, WeightedMeanAgreesWithOpenCv) {
  if (!cvcolor::Available()) GTEST_SKIP() << "built without OpenCV";
  struct Case {
    const char* what;
    double u, v, su, sv;
    int x0, y0, x1, y1;  // the pixel box, clipped
  };
  // Maps -1..1 onto the image so that whole numbers are pixel centres. Column 20 of 64 has u =
  // 20.5 * 2 / 64 - 1 = -0.359375, and 0.640625 * 32 - 0.5 gives 20 again.
  auto px = [](double u, int n) { return (u + 1) * 0.5 * n - 0.5; };  // pixel column or row
  // The zeros are placeholders: the loop works on a copy of each case and fills in the box from
  // the stored position.
  const Case cases[] = {
      {"inside", 0.1, -0.2, 0.2, 0.3, 0, 0, 0, 0},
      {"clipped at the top left", -0.95, -0.9, 0.2, 0.3, 0, 0, 0, 0},
      {"clipped at the bottom right", 0.97, 0.95, 0.1, 0.2, 0, 0, 0, 0},
      {"one pixel", (20 + 0.5) * 2.0 / W - 1, (9 + 0.5) * 2.0 / H - 1, 0.001, 0.001, 0, 0, 0, 0},
  };
  for (Case c : cases) {
    const int32_t t = At(c.u, c.v, c.su, c.sv);
    // The box around the position as stored (single precision), ties to even.
    const Point p = axs.GetTrkPos(t, 5, false);
    c.x0 = std::max(0, static_cast<int>(std::nearbyint(px(p.x - c.su, W))));
    // Both corners are inclusive, so the upper limits are W - 1 and H - 1. nearbyint turns 12.5
    // into 12 under the default rounding mode.
    c.x1 = std::min(W - 1, static_cast<int>(std::nearbyint(px(p.x + c.su, W))));
    c.y0 = std::max(0, static_cast<int>(std::nearbyint(px(p.y - c.sv, H))));
    c.y1 = std::min(H - 1, static_cast<int>(std::nearbyint(px(p.y + c.sv, H))));
    double want[3], got[3];
    ASSERT_TRUE(cvcolor::WeightedMean(pixels.data(), W, H, c.x0, c.y0, c.x1, c.y1, want)) << c.what;
    ASSERT_EQ(TrkAvgImgColor(axs, t, 5, got, false), 1) << c.what;
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], want[ch], 1e-6) << c.what << " " << ch;
    EXPECT_EQ(log.fetchedShot, scene.shot);
    EXPECT_EQ(log.fetchedFrame, 5);
  }
  // The box is sized from the fetched image of the tracker's own shot, not
  // from the active shot (here another shot of another size).
  {
    // The colour is measured once with the tracker's own shot active and once with the wider copy
    // active; the two must match exactly.
    const int32_t t = At(0.1, -0.2, 0.2, 0.3);
    double a[3], b[3];
    ASSERT_EQ(TrkAvgImgColor(axs, t, 5, a, false), 1);
    scene.Fill([&] {
      doc.CopyNodesFrom(1, doc, A_SHOT, 1, -1, A_SHOT, scene.shot, -1);
      doc.SetInt(1920, A_SHOT, 1, SHOT_IMGWIDTH);
    });
    doc.activeShot = 1;
    ASSERT_EQ(TrkAvgImgColor(axs, t, 5, b, false), 1);
    EXPECT_EQ(log.fetchedShot, scene.shot);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(a[ch], b[ch]);
    doc.activeShot = scene.shot;
  }
  // The one-pixel box is that pixel's colour.
  const int32_t one = At((20 + 0.5) * 2.0 / W - 1, (9 + 0.5) * 2.0 / H - 1, 0.001, 0.001);
  double rgb[3];
  ASSERT_EQ(TrkAvgImgColor(axs, one, 5, rgb, false), 1);
  // A half-extent of 0.001 is 0.032 of a pixel across, so both corners round to column 20, row 9.
  // That pixel starts at 3 * (9 * 64 + 20) = 1788 in the float copy.
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(rgb[ch], pixels[3 * (9 * W + 20) + ch], 1e-6);
}

TEST_F(TrkColorTest, NothingMeasured) {
  // The 7 is a marker: a call that returns 0 must leave the colour as it was.
  double rgb[3] = {7, 7, 7};
  // Not tracked at the frame; the box wholly outside the image; no image.
  const int32_t t = At(0, 0, 0.1, 0.1);
  EXPECT_EQ(TrkAvgImgColor(axs, t, 6, rgb, false), 0);
  // The left edge lies at 1.4, beyond the image's right edge at 1, so clipping leaves no pixels.
  const int32_t out = At(1.5, 0, 0.1, 0.1);
  EXPECT_EQ(TrkAvgImgColor(axs, out, 5, rgb, false), 0);
  EXPECT_EQ(rgb[0], 7);
  // The image is only taken out of the log for one call. It must go back, or TearDown would not
  // release it.
  ImgBuffer* img = log.image;
  log.image = nullptr;
  EXPECT_EQ(TrkAvgImgColor(axs, t, 5, rgb, false), 0);
  log.image = img;
  // A planar tracker goes to the planar measure (none installed: 0; installed: its answer).
  scene.Fill([&] { axs.SetTrkType(t, TRK_TYPE_PLANAR); });
  EXPECT_EQ(TrkAvgImgColor(axs, t, 5, rgb, false), 0);
  // Echoes its frame and 3D flag in the colour, so the checks below show that both arguments
  // arrive unchanged.
  fns.planarAvgColor = [](TrkAxs&, int32_t, int32_t n, double c[3], bool use3d) {
    c[0] = n, c[1] = use3d ? 1 : 0, c[2] = -1;
    return 1;
  };
  EXPECT_EQ(TrkAvgImgColor(axs, t, 5, rgb, true), 1);
  EXPECT_EQ(rgb[0], 5);
  EXPECT_EQ(rgb[1], 1);
  fns.planarAvgColor = nullptr;
}

TEST_F(TrkColorTest, ThreeDMeasuresAtTheProjection) {
  if (!cvcolor::Available()) GTEST_SKIP() << "built without OpenCV";
  // Camera at (1, -10, 0.5) looking along +Y, 60 degrees across.
  const double fov = 60 * M_PI / 180;
  scene.SetPose(scene.camera, 5, Vector(1, -10, 0.5), Vector(0, 0, 0));
  scene.SetFov(scene.camera, 5, fov);
  const Vector world(2.0, 3.0, -1.0);
  // OpenCV's camera: x right, y down, z forward.
  const double R[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  const double C[3] = {1, -10, 0.5};
  // The translation is -R * C, here (-1, 0.5, 10). It takes the world point (2, 3, -1) to (1, 1.5,
  // 13) in the camera, that is 13 units ahead.
  const double tv[3] = {-(R[0] * C[0] + R[1] * C[1] + R[2] * C[2]), -(R[3] * C[0] + R[4] * C[1] + R[5] * C[2]),
                        -(R[6] * C[0] + R[7] * C[1] + R[8] * C[2])};
  // The focal length in pixels: 32 / tan(30 degrees), about 55.4. The same value serves both axes
  // because the 64 by 32 image has square pixels at aspect 2.
  const double f = W * 0.5 / std::tan(fov / 2);
  double x = 0, y = 0;
  ASSERT_TRUE(cvcolor::Project(R, tv, f, f, W * 0.5 - 0.5, H * 0.5 - 0.5, world.x, world.y, world.z, x, y));
  // Turns pixel centres back into -1..1 coordinates, giving about (0.133, 0.400).
  const double u = (x + 0.5) * 2 / W - 1, v = (y + 0.5) * 2 / H - 1;

  struct Case {
    const char* what;
    int32_t solved, seeded;
  };
  for (const Case& c : {Case{"solved", 1, 0}, Case{"seeded", 0, 1}}) {
    const int32_t t = At(-0.8, -0.8, 0.1, 0.2);  // tracked somewhere else
    // The reference tracker is tracked exactly where the world point projects and has the same
    // size, so a plain 2D measurement there gives the expected colour.
    const int32_t ref = At(u, v, 0.1, 0.2);
    scene.Fill([&] {
      doc.SetVector(world, A_TRACKER, t, c.solved ? TRACKER_SOLVE : TRACKER_SEED);
      doc.SetInt(c.solved, A_TRACKER, t, TRACKER_ISSOLVED);
      doc.SetInt(c.seeded, A_TRACKER, t, TRACKER_ISSEED);
    });
    Point ndc;
    // ProjectTrkSolved is checked for the solved case only; the seeded case is covered by the
    // colour comparison.
    if (c.solved) {
      ASSERT_TRUE(axs.ProjectTrkSolved(t, 5, ndc));
      EXPECT_NEAR(ndc.x, u, 1e-9);
      EXPECT_NEAR(ndc.y, v, 1e-9);
    }
    double got[3], want[3], flat[3];
    ASSERT_EQ(TrkAvgImgColor(axs, t, 5, got, true), 1) << c.what;
    ASSERT_EQ(TrkAvgImgColor(axs, ref, 5, want, false), 1) << c.what;
    ASSERT_EQ(TrkAvgImgColor(axs, t, 5, flat, false), 1) << c.what;
    for (int ch = 0; ch < 3; ++ch) EXPECT_DOUBLE_EQ(got[ch], want[ch]) << c.what;
    // The tracker's own 2D position gives another colour, so the match above cannot come from
    // ignoring the 3D request.
    EXPECT_NE(flat[0], got[0]) << c.what;
  }
  // Neither solved nor seeded: the tracked position.
  const int32_t plain = At(0.3, 0.1, 0.1, 0.1);
  double a[3], b[3];
  ASSERT_EQ(TrkAvgImgColor(axs, plain, 5, a, true), 1);
  ASSERT_EQ(TrkAvgImgColor(axs, plain, 5, b, false), 1);
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(a[ch], b[ch]);
}

}  // namespace
