// Hold-region tracker preparation on generated shots of 100 frames (0-99),
// transition length 2, minimum length 6, far overlap 3 unless a case says
// otherwise. Trackers are tracked (flags 7) over their frames and keyed at
// their first. Every expectation is worked out by hand from the rules: s(f)
// = (f - a) d from the transition a, pre = valid frames with s <= 0, post =
// those with s >= s(far end), inside = those more than T into the run and
// more than T from its far end; the modes' windows a - o d .. c + o d.
#include "tracking/holdprep.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "foundation/rrand48.h"
#include "foundation/uihooks.h"
#include "scenedb/node.h"
#include "support/recordingui.h"
#include "scene/objaxs.h"
#include "support/trkscene.h"
#include "tracking/trkdir.h"
#include "tracking/trkrec.h"

namespace {

using Spans = std::vector<int32_t>;  // pairs first, last

struct TrkSpec {
  int32_t first, last;
  int32_t axisLock = 0;
  bool far = false;
  bool selected = true;
};

// What one tracker must look like after the run.
struct TrkWant {
  Spans spans;
  std::vector<int32_t> keys;
  bool far;
  bool locked;
  int32_t solved;   // TRACKER_ISSOLVED
  int32_t axisLock;
};

class HoldPrepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = SetUiHooks(&ui);
    HoldPrepRandom().Seed(kHoldPrepSeed);
    scene.Fill([&] { scene.doc.SetInt(2, A_OBJECT, scene.camera, OBJ_TRANSIT); });
  }
  void TearDown() override { SetUiHooks(prev_); }

  void Hold(int32_t a, int32_t b) {
    scene.Fill([&] {
      SetObjAxisLockAt(scene.doc, scene.camera, a, AXL_HOLD, AXL_HOLD);
      if (b + 1 <= 99) SetObjAxisLockAt(scene.doc, scene.camera, b + 1, 0, AXL_HOLD);
    });
  }
  int32_t Tracker(const TrkSpec& t, const char* name = "T") {
    const int32_t r = scene.AddTracker();
    TrkAxs& axs = scene.axs();
    scene.Fill([&] {
      scene.doc.SetString(name, A_TRACKER, r, TRACKER_NAME);
      axs.SetTrkEnabled(r, t.first, true);
      if (t.last < 99) axs.SetTrkEnabled(r, t.last + 1, false);
      for (int32_t f = t.first; f <= t.last; ++f) axs.SetTrkFrame(r, f, TRK_FLAGS_TRACKED, Point(0.01 * f, 0.1), 1, true);
      axs.SetTrkKey(r, t.first, Point(0.01 * t.first, 0.1), true);
      axs.SetTrkAxisLock(r, t.axisLock);
      if (t.far) scene.doc.SetInt(1, A_TRACKER, r, TRACKER_WANTFAR);
      axs.SetTrkSelected(r, t.selected);
      axs.SetTrkSolved(r, Vector(1, 2, 3), 1);
    });
    return r;
  }
  void Settings(int32_t mode, int32_t all, int32_t every, int32_t minLen = 6, int32_t overlap = 3, int32_t combine = 0,
                double frac = 0.3) {
    scene.Fill([&] {
      SceneDoc& d = scene.doc;
      d.SetInt(mode, A_SCENE, SCENE_HOLD_MODE);
      d.SetInt(all, A_SCENE, SCENE_HOLD_ALL);
      d.SetInt(every, A_SCENE, SCENE_HOLD_EVERY);
      d.SetInt(minLen, A_SCENE, SCENE_HOLD_MINLEN);
      d.SetInt(overlap, A_SCENE, SCENE_HOLD_FARLAP);
      d.SetInt(combine, A_SCENE, SCENE_HOLD_COMBINE);
      d.SetDouble(frac, A_SCENE, SCENE_HOLD_FRAC);
    });
  }
  // Runs the preparation as Apply does: one undo group, accepted on 1.
  int32_t Run(int32_t frame = 50) {
    HoldToolState s;
    s.doc = &scene.doc;
    LoadHoldSettings(s);
    scene.doc.BeginUndo();
    const int32_t r = HoldPrep(s, nullptr, scene.camera, frame);
    if (r) scene.doc.AcceptUndo("Hold Region Prep.");
    else scene.doc.AbandonUndo();
    return r;
  }
  Spans EnabledSpans(int32_t t) {
    Spans s;
    GetTrkEnabledSpans(scene.axs(), t, 0, 99, s);
    return s;
  }
  std::vector<int32_t> Keys(int32_t t) {
    std::vector<int32_t> k;
    for (int32_t i = 0; i < scene.axs().TrkKeyCount(t); ++i) k.push_back(scene.axs().GetTrkKey(t, i).frame);
    return k;
  }
  bool Far(int32_t t) { return scene.doc.GetInt(A_TRACKER, t, TRACKER_WANTFAR) != 0; }
  bool Locked(int32_t t) { return scene.axs().IsTrkLocked(t); }
  std::string Name(int32_t t) {
    Str n;
    scene.doc.GetString(n, A_TRACKER, t, TRACKER_NAME);
    return n.Text();
  }
  void Expect(int32_t t, const TrkWant& w, const std::string& what) {
    EXPECT_EQ(EnabledSpans(t), w.spans) << what;
    EXPECT_EQ(Keys(t), w.keys) << what;
    EXPECT_EQ(Far(t), w.far) << what;
    EXPECT_EQ(Locked(t), w.locked) << what;
    EXPECT_EQ(scene.doc.GetInt(A_TRACKER, t, TRACKER_ISSOLVED), w.solved) << what;
    EXPECT_EQ(scene.doc.GetInt(A_TRACKER, t, TRACKER_AXLOCK) & 0xF, w.axisLock) << what;
  }
  int32_t Rows() { return scene.axs().TNTracker(); }

  TrkScene scene{100};
  RecordingUi ui;

 private:
  UiHooks* prev_ = nullptr;
};


// One hold run 40-59 (transitions at 39 entering, 60 leaving) and five
// trackers: A over the whole shot (axis lock 2), B only inside the run (axis
// lock 1), C ending before it, D starting 5 frames before it (fewer than the
// minimum), E ending 3 frames into it (inside + post below the minimum).
struct ModeCase {
  const char* name;
  int32_t mode;
  double fraction;
  TrkWant A, B, C, D, E;
  int32_t rows;        // tracker rows after the run
  TrkWant clone;       // row 5 when rows is 6
};

// A cut back at both ends of the run keeps T = 2 frames into it and is keyed
// beside the disabled range (41 and 58); made far it keeps the run and the
// overlap of 3 (37-62), keyed at 37 and 62.
const TrkWant kCut{{0, 41, 58, 99}, {0, 41, 58}, false, true, 1, 2};
const TrkWant kFarA{{37, 62}, {0, 37, 62}, true, true, 0, 0};
const TrkWant kUntouchedA{{0, 99}, {0}, false, false, 1, 2};
const TrkWant kFarB{{45, 55}, {45}, true, false, 0, 0};
const TrkWant kC{{0, 30}, {0}, false, false, 1, 0};
const TrkWant kFarD{{37, 62}, {35, 37, 62}, true, true, 0, 0};
const TrkWant kCutE{{0, 41}, {0, 41}, false, true, 1, 0};

class HoldModes : public HoldPrepTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(HoldModes, EveryTransitionAllTrackers) {
  const ModeCase& c = GetParam();
  Hold(40, 59);
  const int32_t A = Tracker({0, 99, 2}, "A"), B = Tracker({45, 55, 1}, "B"), C = Tracker({0, 30}, "C"),
                D = Tracker({35, 99}, "D"), E = Tracker({0, 44}, "E");
  Settings(c.mode, 1, 1, 6, 3, 0, c.fraction);
  ASSERT_EQ(Run(), 1);
  Expect(A, c.A, std::string(c.name) + " A");
  Expect(B, c.B, std::string(c.name) + " B");
  Expect(C, c.C, std::string(c.name) + " C");
  Expect(D, c.D, std::string(c.name) + " D");
  Expect(E, c.E, std::string(c.name) + " E");
  ASSERT_EQ(Rows(), c.rows) << c.name;
  if (c.rows == 6) {
    Expect(5, c.clone, std::string(c.name) + " clone");
    EXPECT_EQ(Name(5), "A Far");
  }
  // B lived only inside the run with an axis lock: one message, once.
  ASSERT_EQ(ui.texts.size(), 1u) << c.name;
  EXPECT_EQ(ui.texts[0],
            "Converting tracker B to far, removing axis locks\r or distance constraint. Check and undo if needed.");
  EXPECT_EQ(ui.types[0], UIB_OK | UII_INFO);
  Vector solve;
  scene.doc.GetValue(DT_VEC, &solve, sizeof solve, A_TRACKER, B, TRACKER_SOLVE);
  EXPECT_EQ(solve, Vector(0, 0, 0));
  Str undo;
  ASSERT_TRUE(scene.doc.GetUndoText(undo, 0));
  EXPECT_STREQ(undo.Text(), "Hold Region Prep.");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HoldModes,
    ::testing::Values(ModeCase{"Truncate", HOLD_TRUNCATE, 0.3, kCut, kFarB, kC, kFarD, kCutE, 5, {}},
                      ModeCase{"MakeFar", HOLD_MAKE_FAR, 0.3, kFarA, kFarB, kC, kFarD, kCutE, 5, {}},
                      // One clone for both ends of the run; the source unchanged.
                      ModeCase{"CloneToFar", HOLD_CLONE_FAR, 0.3, kUntouchedA, kFarB, kC, kFarD, kCutE, 6, kFarA},
                      ModeCase{"ConvertAll", HOLD_CONVERT_SOME, 1.0, kFarA, kFarB, kC, kFarD, kCutE, 5, {}},
                      ModeCase{"ConvertNone", HOLD_CONVERT_SOME, 0.0, kUntouchedA, kFarB, kC, kFarD, kCutE, 5, {}}),
    [](const auto& i) { return std::string(i.param.name); });

// Selected: only the selected tracker of the active object; the others stay.
TEST_F(HoldPrepTest, SelectedTrackersOnly) {
  Hold(40, 59);
  const int32_t A = Tracker({0, 99, 2, false, true}, "A");
  const int32_t D = Tracker({35, 99, 0, false, false}, "D");
  Settings(HOLD_TRUNCATE, 0, 1);
  ASSERT_EQ(Run(), 1);
  Expect(A, kCut, "selected A");
  Expect(D, TrkWant{{35, 99}, {35}, false, false, 1, 0}, "unselected D");
}

// Nearest: transitions at 39 and 60. From 50 the one at 60 (10 frames) is
// taken, from 29 the one at 39 (10 frames), from 28 and 71 none (11 frames).
struct NearCase {
  int32_t frame;
  int32_t ran;
  TrkWant D;
};
class HoldNearest : public HoldPrepTest, public ::testing::WithParamInterface<NearCase> {};

TEST_P(HoldNearest, PicksTheTransitionWithinTenFrames) {
  const NearCase& c = GetParam();
  Hold(40, 59);
  const int32_t D = Tracker({35, 99}, "D");
  Settings(HOLD_TRUNCATE, 1, 0);
  const std::string before = scene.Bytes();
  EXPECT_EQ(Run(c.frame), c.ran);
  Expect(D, c.D, "from frame " + std::to_string(c.frame));
  if (c.ran) {
    EXPECT_TRUE(ui.texts.empty());
    return;
  }
  ASSERT_EQ(ui.texts.size(), 1u);
  EXPECT_EQ(ui.texts[0], "No nearby transition to consider");
  EXPECT_EQ(ui.types[0], UIB_OK | UII_ERROR);
  EXPECT_EQ(scene.Bytes(), before) << "the abandoned group leaves nothing";
  Str undo;
  EXPECT_FALSE(scene.doc.GetUndoText(undo, 0));
}

// D (35-99): at 39 it has 5 frames before the run, so it is made far; at 60
// it has 40 before and is cut back (41 and 58 keyed).
INSTANTIATE_TEST_SUITE_P(Frames, HoldNearest,
                         ::testing::Values(NearCase{50, 1, {{35, 41, 58, 99}, {35, 41, 58}, false, true, 1, 0}},
                                           NearCase{29, 1, {{37, 62}, {35, 37, 62}, true, true, 0, 0}},
                                           NearCase{28, 0, {{35, 99}, {35}, false, false, 1, 0}},
                                           NearCase{71, 0, {{35, 99}, {35}, false, false, 1, 0}}));

// Equal distances take the earlier transition: run 40-58 (transitions 39 and
// 59), current frame 49. At 39 D (35-99) has 5 frames before: made far over
// 37-61; at 59 it would be cut back instead.
TEST_F(HoldPrepTest, EqualDistancesTakeTheEarlier) {
  Hold(40, 58);
  const int32_t D = Tracker({35, 99}, "D");
  Settings(HOLD_TRUNCATE, 1, 0);
  ASSERT_EQ(Run(49), 1);
  Expect(D, TrkWant{{37, 61}, {35, 37, 61}, true, true, 0, 0}, "the transition at 39");
}

// Runs reaching the shot's edges have one transition and no far side.
struct EdgeCase {
  const char* name;
  int32_t a, b;  // the held frames
  int32_t mode;
  TrkWant A;
};
class HoldEdges : public HoldPrepTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(HoldEdges, RunAtTheShotsEdge) {
  const EdgeCase& c = GetParam();
  Hold(c.a, c.b);
  const int32_t A = Tracker({0, 99}, "A");
  Settings(c.mode, 1, 1);
  ASSERT_EQ(Run(), 1);
  Expect(A, c.A, c.name);
  EXPECT_EQ(Rows(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HoldEdges,
    ::testing::Values(
        // Held 0-19: transition 20 leaving (far end -1); cut keeps 18-19 of the run, keyed at 18.
        EdgeCase{"FirstTruncate", 0, 19, HOLD_TRUNCATE, {{18, 99}, {0, 18}, false, true, 1, 0}},
        // Made far: 0-22 (the run and 3 beyond it), keyed at 22; nothing past the shot's start.
        EdgeCase{"FirstMakeFar", 0, 19, HOLD_MAKE_FAR, {{0, 22}, {0, 22}, true, true, 0, 0}},
        // Held 80-99: transition 79 entering (far end 100): far over 77-99, keyed at 77.
        EdgeCase{"LastMakeFar", 80, 99, HOLD_MAKE_FAR, {{77, 99}, {0, 77}, true, true, 0, 0}},
        EdgeCase{"LastTruncate", 80, 99, HOLD_TRUNCATE, {{0, 81}, {0, 81}, false, true, 1, 0}},
        // Held 40-43, fewer than 2T + 1 frames: nothing inside to cut.
        EdgeCase{"ShortRun", 40, 43, HOLD_TRUNCATE, {{0, 99}, {0}, false, false, 1, 0}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(HoldPrepTest, NoHeldFrameChangesNothing) {
  const int32_t A = Tracker({0, 99}, "A");
  for (int32_t mode : {HOLD_TRUNCATE, HOLD_MAKE_FAR, HOLD_CLONE_FAR, HOLD_CONVERT_SOME}) {
    Settings(mode, 1, 1);
    const std::string before = scene.Bytes();
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(scene.Bytes(), before) << mode;
    EXPECT_TRUE(ui.texts.empty());
  }
  Expect(A, TrkWant{{0, 99}, {0}, false, false, 1, 0}, "A");
}

// Far overlap 0: the far tracker keeps exactly the held frames.
TEST_F(HoldPrepTest, FarOverlapZero) {
  Hold(40, 59);
  const int32_t A = Tracker({0, 99}, "A");
  Settings(HOLD_MAKE_FAR, 1, 1, 6, 0);
  ASSERT_EQ(Run(), 1);
  Expect(A, TrkWant{{40, 59}, {0, 40, 59}, true, true, 0, 0}, "A");
  EXPECT_TRUE(ui.texts.empty()) << "no axis lock, no message";
}

// A tracker already far is never touched; clones of this run are not
// processed in it.
TEST_F(HoldPrepTest, AlreadyFarUntouched) {
  Hold(40, 59);
  const int32_t F = Tracker({0, 99, 1, true}, "F");
  Settings(HOLD_CLONE_FAR, 1, 1);
  ASSERT_EQ(Run(), 1);
  Expect(F, TrkWant{{0, 99}, {0}, true, false, 1, 1}, "F");
  EXPECT_EQ(Rows(), 1);
}

// Three runs with combining: one far clone " Far" holding all three windows,
// the tracker itself unchanged; without combining, three clones.
TEST_F(HoldPrepTest, CombineOverThreeRunsMakesOneClone) {
  Hold(20, 29);
  Hold(50, 59);
  Hold(80, 89);
  const int32_t A = Tracker({0, 99}, "A");
  Settings(HOLD_CLONE_FAR, 1, 1, 6, 3, 1);
  ASSERT_EQ(Run(), 1);
  ASSERT_EQ(Rows(), 2);
  Expect(A, TrkWant{{0, 99}, {0}, false, false, 1, 0}, "A");
  EXPECT_EQ(Name(1), "A Far");
  EXPECT_TRUE(Far(1));
  for (int32_t f : {17, 25, 32, 47, 55, 62, 77, 85, 92})
    EXPECT_TRUE(scene.axs().GetTrkFlags(1, f) & TRK_VALID) << "the clone holds frame " << f;
  for (int32_t f : {10, 40, 70, 95}) EXPECT_FALSE(scene.axs().GetTrkFlags(1, f) & TRK_VALID) << f;
}

TEST_F(HoldPrepTest, WithoutCombiningEachRunGetsItsClone) {
  Hold(20, 29);
  Hold(50, 59);
  Hold(80, 89);
  Tracker({0, 99}, "A");
  Settings(HOLD_CLONE_FAR, 1, 1, 6, 3, 0);
  ASSERT_EQ(Run(), 1);
  ASSERT_EQ(Rows(), 4);
  EXPECT_EQ(Name(1), "A Far");
  Expect(1, TrkWant{{17, 32}, {0, 17, 32}, true, true, 0, 0}, "first clone");
  Expect(2, TrkWant{{47, 62}, {0, 47, 62}, true, true, 0, 0}, "second clone");
  Expect(3, TrkWant{{77, 92}, {0, 77, 92}, true, true, 0, 0}, "third clone");
}

}  // namespace

namespace {

// The hold settings as the scene stores them, each read by itself: a value
// of its type is taken; a missing slot, a value of another type or a datum
// of a damaged length gives the setting's default (clone the far side,
// every transition of all trackers, runs of 6, overlap 3, no combining, 30 %).
TEST(StoredHoldSettingsTest, EachSettingIsItsStoredValueOrItsDefault) {
  const HoldSettings dflt{HOLD_CLONE_FAR, 1, 1, 6, 3, 0, 0.3};
  const int32_t two[2] = {4, 4};
  const double twoAndAHalf = 2.5;
  enum Plant { Stored, Missing, OtherType, DamagedLength };
  struct Case {
    Plant plant;
    HoldSettings want;
  };
  const Case cases[] = {
      {Stored, {HOLD_TRUNCATE, 0, 0, 12, 5, 1, 0.75}},
      {Missing, dflt},
      {OtherType, dflt},
      {DamagedLength, dflt},
  };
  const int32_t ints[] = {SCENE_HOLD_MODE, SCENE_HOLD_ALL, SCENE_HOLD_EVERY, SCENE_HOLD_MINLEN, SCENE_HOLD_FARLAP,
                          SCENE_HOLD_COMBINE};
  for (const Case& c : cases) {
    TrkScene scene;
    SceneDoc& d = scene.doc;
    scene.Fill([&] {
      const int32_t values[] = {HOLD_TRUNCATE, 0, 0, 12, 5, 1};
      for (size_t k = 0; k < std::size(ints); ++k) {
        if (c.plant == Stored) d.SetInt(values[k], A_SCENE, ints[k]);
        if (c.plant == Missing) d.PutNode(nullptr, A_SCENE, ints[k]);
        if (c.plant == OtherType) d.PutNode(new Datum(DT_DBL, &twoAndAHalf, sizeof twoAndAHalf), A_SCENE, ints[k]);
        if (c.plant == DamagedLength) d.PutNode(new Datum(DT_INT, two, sizeof two), A_SCENE, ints[k]);
      }
      if (c.plant == Stored) d.SetDouble(0.75, A_SCENE, SCENE_HOLD_FRAC);
      if (c.plant == Missing) d.PutNode(nullptr, A_SCENE, SCENE_HOLD_FRAC);
      if (c.plant == OtherType) d.PutNode(new Datum(DT_INT, two, sizeof(int32_t)), A_SCENE, SCENE_HOLD_FRAC);
      if (c.plant == DamagedLength) d.PutNode(new Datum(DT_DBL, two, sizeof(float)), A_SCENE, SCENE_HOLD_FRAC);
    });
    const HoldSettings got = StoredHoldSettings(d);
    SCOPED_TRACE(static_cast<int>(c.plant));
    EXPECT_EQ(got.mode, c.want.mode);
    EXPECT_EQ(got.all, c.want.all);
    EXPECT_EQ(got.every, c.want.every);
    EXPECT_EQ(got.minLength, c.want.minLength);
    EXPECT_EQ(got.farOverlap, c.want.farOverlap);
    EXPECT_EQ(got.combine, c.want.combine);
    EXPECT_EQ(got.fraction, c.want.fraction);
    // The preparation's state takes the same values.
    HoldToolState s;
    s.doc = &d;
    LoadHoldSettings(s);
    EXPECT_EQ(s.mode, c.want.mode);
    EXPECT_EQ(s.minLength, c.want.minLength);
    EXPECT_EQ(s.fraction, c.want.fraction);
  }
}

}  // namespace
