// Tracker stepping and nudges, the tracker-panel buttons, key removal and
// truncation and key stepping, run through the executor on tracker scenes;
// every undone command leaves the scene's bytes as they were.
#include "viewmodel/base/trkcmds.h"

#include <gtest/gtest.h>

#include "commands/menucmd.h"
#include "support/trkhookfns.h"

#include <cmath>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "features/nnmodel.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "commands/ctlcmd.h"
#include "support/trkscene.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"
#include "tracking/trkimp.h"
#include "tracking/zwt.h"
#include "viewmodel/base/uistate.h"

namespace {

// Stands in for the image source with a size the tests set, so the expected nudge distances can be
// worked out by hand.
class SizeHooks : public TrkCmdHooks {
 public:
  // The defaults fix the step sizes used throughout the tests; a test sets w to 0 to play an image
  // whose size is unknown.
  int32_t w = 1920, h = 1080;
  bool ImageSize(SceneDoc&, int32_t, int32_t& width, int32_t& height) override {
    width = w, height = h;
    // With either dimension at zero the answer is false, though both outputs have been written by
    // then, so a caller has to go by the return value.
    return w > 0 && h > 0;
  }
};

// Fixture for the command tests: it installs the size hooks for its own lifetime, registers the
// commands and parks the current frame at 10, where Keyed puts its first key. Most tests build
// trackers with Keyed, choose them with Select, set check_ and then go through RunAndUndo.
class TrkCmdTest : public ::testing::Test {
 protected:
  TrkCmdTest() {
    // The hook pointer is global and points at a member of this fixture, so the earlier one is
    // kept and the destructor must put it back.
    prev_ = SetTrkCmdHooks(&hooks);
    RegisterTrackerCommands();
    doc.currentFrame = 10;
  }
  ~TrkCmdTest() override { SetTrkCmdHooks(prev_); }

  // A tracker keyed at frame 10 (and 30) and tracked there.
  int32_t Keyed(double u, double v, int32_t o = -1) {
    const int32_t t = scene.AddTracker(o);
    scene.Fill([&] {
      axs.SetTrkEnabled(t, 0, true);
      axs.SetTrkKey(t, 10, Point(u, v), false);
      // The second key lies 0.1 to the right: Keyed(0.1, 0.2) gives (0.1, 0.2) at frame 10 and
      // (0.2, 0.2) at frame 30. Frames between them have a key on either side, which the
      // truncation and key-step tests rely on.
      axs.SetTrkKey(t, 30, Point(u + 0.1, v), false);
      for (int32_t n : {10, 30}) TrackTrkFrame(axs, t, n, nullptr, nullptr);
    });
    return t;
  }
  void Select(std::initializer_list<int32_t> ts) {
    scene.Fill([&] {
      // Clearing first makes the list the whole selection, so Select({}) deselects everything.
      axs.ClearTrkSelection();
      for (int32_t t : ts) axs.SetTrkSelected(t, true);
    });
  }
  Point Key(int32_t t, int32_t n) {
    const int32_t i = axs.FindTrkKey(t, n);
    // A missing key gives NAN, which compares unequal to everything, so a position check on a key
    // that is not there fails instead of passing by chance.
    return i < 0 ? Point(NAN, NAN) : axs.GetTrkKeyPos(t, i, true);
  }
  std::string UndoName() {
    Str s;
    return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
  }
  int32_t Units() const { return static_cast<int32_t>(doc.undolist.Count()); }
  // Runs the command; expects its undo name (empty: no unit) and that one
  // undo brings back the bytes.
  void RunAndUndo(int32_t id, const std::string& name, int32_t value = 1, bool redo = false) {
    doc.ClearUndo();  // no merging into the case before
    // Comparing the scene's bytes catches a side effect that the undo leaves behind even when no
    // check looks at that attribute.
    const std::string before = scene.Bytes();
    const int32_t units = Units();
    DoControlCommand(doc, id, value);
    // An empty name means the command must refuse or leave the scene alone. This branch returns
    // before check_ and before the undo, so a check left over from an earlier step does not run
    // here.
    if (name.empty()) {
      EXPECT_EQ(Units(), units) << id;
      // Written as EXPECT_TRUE on the comparison because EXPECT_EQ would print both byte strings
      // in full on a failure.
      EXPECT_TRUE(scene.Bytes() == before) << id;
      return;
    }
    EXPECT_EQ(UndoName(), name) << id;
    EXPECT_EQ(Units(), units + 1) << id;
    // The check has to run here, between the command and its undo, as this is the only moment the
    // result can be seen.
    check_();
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before) << "undo of " << id;
    // With redo the scene keeps the command's result, so a following command can build on it.
    if (redo) doc.RedoStep();
  }

  // The scene must be declared before doc and axs, since members are initialised in this order and
  // both references come from it.
  TrkScene scene{100};
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  SizeHooks hooks;
  // Stays set until a test replaces it. The lambdas capture locals by reference, so one that
  // captured loop variables must be replaced before a later RunAndUndo calls it outside that loop.
  std::function<void()> check_ = [] {};

 private:
  TrkCmdHooks* prev_ = nullptr;
};

TEST_F(TrkCmdTest, NudgesMoveByTheNudgeDistanceInImageUnits) {
  ASSERT_DOUBLE_EQ(PrefDouble(PREF_nudge), 0.25);
  // A nudge of 0.25 pixel is 0.25 * 2 / 1920 = 0.5 / 1920 across, and likewise with 1080 down; the
  // factor 2 fits image units that run over a span of 2. In the table, up is negative v, and a
  // little nudge is a quarter of a full one.
  const double px = 0.5 / 1920, py = 0.5 / 1080;
  struct Case {
    int32_t id;
    double du, dv;
  } cases[] = {{CMD_NUDGE_TRACKERS_LEFT, -px, 0},        {CMD_NUDGE_TRACKERS_RIGHT, px, 0},        {CMD_NUDGE_TRACKERS_UP, 0, -py},       {CMD_NUDGE_TRACKERS_DOWN, 0, py},
               {CMD_NUDGE_LITTLE_LEFT, -px / 4, 0},    {CMD_NUDGE_LITTLE_RIGHT, px / 4, 0},    {CMD_NUDGE_LITTLE_UP, 0, -py / 4},   {CMD_NUDGE_LITTLE_DOWN, 0, py / 4}};
  for (const Case& c : cases) {
    // Each case gets a fresh pair of trackers. The second is not selected and must keep its key,
    // which shows that only the selection moves.
    const int32_t t = Keyed(0.1, 0.2), other = Keyed(0.3, 0.3);
    Select({t});
    const Point b = Key(other, 10);
    check_ = [&] {
      EXPECT_NEAR(Key(t, 10).x, static_cast<float>(0.1 + c.du), 1e-7) << c.id;
      EXPECT_NEAR(Key(t, 10).y, static_cast<float>(0.2 + c.dv), 1e-7) << c.id;
      EXPECT_EQ(Key(other, 10).x, b.x);
    };
    RunAndUndo(c.id, "Nudge Trackers");
  }
  // The last lambda refers to trackers and a case from inside the loop, which no longer exist.
  check_ = [] {};
  // The exact size of a step, away from float rounding of the key.
  const int32_t t = Keyed(0, 0);
  Select({t});
  DoControlCommand(doc, CMD_NUDGE_TRACKERS_RIGHT, 1);
  // EXPECT_FLOAT_EQ allows an error relative to the value, so starting from a key at 0 tests the
  // step itself and not the sum of a position and a step.
  EXPECT_FLOAT_EQ(Key(t, 10).x, static_cast<float>(px));
}

TEST_F(TrkCmdTest, RepeatedNudgesAreOneUndoUnit) {
  const int32_t t = Keyed(0.1, 0.2);
  Select({t});
  const std::string before = scene.Bytes();
  const int32_t units = Units();
  // Calls the command directly because RunAndUndo clears the undo list first, which would stop the
  // very merging this test is about.
  for (int i = 0; i < 3; ++i) DoControlCommand(doc, CMD_NUDGE_TRACKERS_UP, 1);
  EXPECT_EQ(Units(), units + 1);
  EXPECT_EQ(UndoName(), "Nudge Trackers");
  // Three steps of 0.5 / 1080 up take v from 0.2 to about 0.19861, and the single undo below has
  // to take back all three.
  EXPECT_NEAR(Key(t, 10).y, 0.2 - 3 * 0.5 / 1080, 1e-7);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
}

TEST_F(TrkCmdTest, SizeAndSearchNudgesKeepOneStepAtLeast) {
  const double su = 0.5 / 1920, sv = 0.5 / 1080;
  const int32_t t = Keyed(0.1, 0.2);
  Select({t});
  scene.Fill([&] {
    // The width 0.0001 is less than one step of about 0.00026, and the search height 0.0001 below
    // is less than its step of about 0.00046, so shrinking either would go below zero.
    axs.SetTrkSizeUV(t, 10, Point(0.0001, 0.02));
    axs.SetTrkSearch(t, 10, Point(0.03, 0.0001));
  });
  // w and h are the sizes expected afterwards. Wider adds a step to the width and takes one off
  // the height; taller does the reverse. Where a subtraction falls under one step the result is
  // the step: smaller turns width 0.0001 into su, while height 0.02 just becomes 0.02 - sv. Each
  // case is undone, so all of them start from the same sizes.
  struct Case {
    int32_t id;
    bool search;
    double w, h;
  } cases[] = {
      {CMD_MAKE_TRACKER_BIGGER, false, 0.0001 + su, 0.02 + sv}, {CMD_MAKE_TRACKER_SMALLER, false, su, 0.02 - sv},
      {CMD_MAKE_TRACKER_WIDER, false, 0.0001 + su, 0.02 - sv}, {CMD_MAKE_TRACKER_TALLER, false, su, 0.02 + sv},
      {CMD_MAKE_SEARCH_BIGGER, true, 0.03 + su, 0.0001 + sv},  {CMD_MAKE_SEARCH_SMALLER, true, 0.03 - su, sv},
      {CMD_MAKE_SEARCH_WIDER, true, 0.03 + su, sv},           {CMD_MAKE_SEARCH_TALLER, true, 0.03 - su, 0.0001 + sv},
  };
  for (const Case& c : cases) {
    check_ = [&] {
      const Point p = c.search ? axs.GetTrkSearch(t, 10) : axs.GetTrkSizeUV(t, 10);
      EXPECT_NEAR(p.x, c.w, 1e-9) << c.id;
      EXPECT_NEAR(p.y, c.h, 1e-9) << c.id;
    };
    RunAndUndo(c.id, c.search ? "Nudge Tracker Search" : "Nudge Tracker Sizes");
  }
}

TEST_F(TrkCmdTest, OffsetModeMovesOnlyActiveOffsets) {
  const int32_t withOff = Keyed(0.1, 0.2), plain = Keyed(0.3, 0.3);
  scene.Fill([&] {
    // Only this tracker has an active offset. The other is selected too, but in offset mode it has
    // nothing to move and must not have its key moved instead.
    axs.SetTrkOffsetActive(withOff, 0, true);
    axs.SetTrkOffset(withOff, 10, Point(0.01, 0.02));
  });
  Select({withOff, plain});
  UiState(doc).edit_offsets = 1;
  const Point k1 = Key(withOff, 10), k2 = Key(plain, 10);
  check_ = [&] {
    EXPECT_NEAR(axs.GetTrkOffset(withOff, 10).x, 0.01 + 0.5 / 1920, 1e-9);
    EXPECT_EQ(Key(withOff, 10).x, k1.x);
    EXPECT_EQ(Key(plain, 10).x, k2.x);
  };
  RunAndUndo(CMD_NUDGE_TRACKERS_RIGHT, "Nudge Offsets");
}

TEST_F(TrkCmdTest, UnknownImageSizeOrNoSelectionChangesNothing) {
  const int32_t t = Keyed(0.1, 0.2);
  Select({t});
  // ImageSize now returns false, and without a size a pixel distance cannot be turned into image
  // units, so all three kinds of nudge must leave no undo unit.
  hooks.w = 0;
  for (int32_t id : {CMD_NUDGE_TRACKERS_RIGHT, CMD_MAKE_TRACKER_BIGGER, CMD_MAKE_SEARCH_BIGGER}) RunAndUndo(id, "");
  hooks.w = 1920;
  Select({});
  RunAndUndo(CMD_NUDGE_TRACKERS_RIGHT, "");
}

TEST_F(TrkCmdTest, ListOrderAndKeyFollowUpComeFromTheUserState) {
  struct Case {
    int32_t sort, group, autogen, smooth;
    double rate;
    int32_t mode;  // asked for
    TrkListOrder order;
    TrkKeyFollowUp follow;
  };
  // A requested mode of -1 takes the order from sort_alpha, while the third case asks for 1 and
  // gets it although sort_alpha is 3. Only the sign of the play rate sets backwards: -0.5 gives
  // true, 0.001 gives false.
  const Case cases[] = {
      {2, 0, 0, 0, 1.0, -1, {2, false, false}, {0, false}},
      {0, 1, 1, 1, -0.5, -1, {0, true, true}, {1, true}},
      {3, 0, 2, 0, 0.001, 1, {1, false, false}, {2, false}},
  };
  for (const Case& c : cases) {
    DocUiState& ui = UiState(doc);
    ui.sort_alpha = c.sort, ui.group_by_color = c.group, ui.autogen_mode = c.autogen, ui.autosmooth = c.smooth;
    MenuStateOf(doc).pbrate = c.rate;
    const TrkListOrder o = TrkListOrderOf(doc, c.mode);
    EXPECT_EQ(o.mode, c.order.mode);
    EXPECT_EQ(o.byColor, c.order.byColor);
    EXPECT_EQ(o.backwards, c.order.backwards);
    const TrkKeyFollowUp f = KeyFollowUpOf(doc);
    EXPECT_EQ(f.autogen, c.follow.autogen);
    EXPECT_EQ(f.autosmooth, c.follow.autosmooth);
  }
  MenuStateOf(doc).pbrate = 0.001;
}

TEST_F(TrkCmdTest, SteppingWrapsAndLeavesOneSelected) {
  std::vector<int32_t> ts;
  // The wanted results are indexes into the list SortTrkList returns, so the test checks the
  // stepping and does not depend on how these names sort.
  for (const char* name : {"Tracker10", "Tracker2", "Tracker1"}) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] { doc.SetString(name, A_TRACKER, t, TRACKER_NAME); });
    ts.push_back(t);
  }
  UiState(doc).sort_alpha = 2;
  std::vector<int32_t> order;
  int32_t o = -1;
  SortTrkList(doc, order, o, TrkListOrderOf(doc), 0);
  ASSERT_EQ(order.size(), 3u);
  struct Case {
    // From the last entry next wraps to 0, and from the first prior wraps to 2. With nothing
    // selected both directions pick entry 0. With entries 0 and 1 selected, next goes on from the
    // later one to 2.
    std::vector<int32_t> sel;  // indexes into order
    int32_t id;
    int32_t want;
    const char* name;
  } cases[] = {
      {{2}, CMD_NEXT_TRACKER, 0, "Next Tracker"}, {{0}, CMD_PRIOR_TRACKER, 2, "Prior Tracker"}, {{}, CMD_PRIOR_TRACKER, 0, "Prior Tracker"},
      {{}, CMD_NEXT_TRACKER, 0, "Next Tracker"},  {{1, 0}, CMD_NEXT_TRACKER, 2, "Next Tracker"},
  };
  for (const Case& c : cases) {
    scene.Fill([&] {
      axs.ClearTrkSelection();
      for (int32_t i : c.sel) axs.SetTrkSelected(order[static_cast<size_t>(i)], true);
    });
    DoControlCommand(doc, c.id, 1);
    const std::vector<int32_t> sel = SelectedTrkList(doc);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0], order[static_cast<size_t>(c.want)]);
    EXPECT_EQ(UndoName(), c.name);
  }
}

TEST_F(TrkCmdTest, NowMakesThenRemovesKeys) {
  const int32_t keyed = Keyed(0.1, 0.2), bare = scene.AddTracker();
  scene.Fill([&] {
    axs.SetTrkEnabled(bare, 0, true);
    // This tracker has a key at frame 5 only, but a tracked position of 0.25 at frame 10. The
    // selection is therefore mixed at the current frame: one tracker has a key there, the other
    // does not.
    axs.SetTrkKey(bare, 5, Point(0.2, 0.2), false);
    TrackTrkFrame(axs, bare, 5, nullptr, nullptr);
    axs.SetTrkFrame(bare, 10, TRK_FLAGS_TRACKED, Point(0.25, 0.2), 0.9, true);
  });
  Select({keyed, bare});
  check_ = [&] {
    // The new key takes the position tracked at frame 10, not the 0.2 of the key at frame 5.
    EXPECT_FLOAT_EQ(Key(bare, 10).x, 0.25f);
    EXPECT_FLOAT_EQ(Key(keyed, 10).x, 0.1f);
  };
  // One tracker without a key is enough to make the button create keys. The redo keeps them, so
  // the next press finds both trackers keyed and removes instead.
  RunAndUndo(CMD_TRK_NOW, "Make Tracker Key", 1, true);
  check_ = [&] {
    EXPECT_LT(axs.FindTrkKey(bare, 10), 0);
    EXPECT_LT(axs.FindTrkKey(keyed, 10), 0);
  };
  RunAndUndo(CMD_TRK_NOW, "Remove Key");
  // The camera view's key never removes; the right click only removes.
  check_ = [] {};
  // The removal was undone, so both trackers have their keys at frame 10 again and there is
  // nothing for this command to make.
  RunAndUndo(CMD_MAKE_KEY, "");
  RunAndUndo(CMD_REMOVE_KEY, "Remove Key");
}

TEST_F(TrkCmdTest, NowOnADisabledFrameKeysAtThePrediction) {
  const int32_t t = Keyed(0.1, 0.2);
  // Disabling at frame 20 carries on to later frames, so frame 25 is disabled although it was
  // never set itself.
  scene.Fill([&] { axs.SetTrkEnabled(t, 20, false); });
  doc.currentFrame = 25;
  Select({t});
  ASSERT_FALSE(axs.IsTrkEnabled(t, 25));
  Point want;
  // Worked out before the command runs, because the new key at frame 25 would itself feed into a
  // later prediction.
  PredictTrkPos(axs, t, 25, want);
  check_ = [&] {
    EXPECT_TRUE(axs.IsTrkEnabled(t, 25));
    EXPECT_NEAR(Key(t, 25).x, want.x, 1e-6);
    EXPECT_NEAR(Key(t, 25).y, want.y, 1e-6);
  };
  RunAndUndo(CMD_TRK_NOW, "Make Tracker Key");
}

TEST_F(TrkCmdTest, TruncateSkipsTrackersAgainstThePlayDirection) {
  const int32_t fwd = Keyed(0.1, 0.2), bwd = Keyed(0.3, 0.3);
  scene.Fill([&] { SetTrkBackward(axs, bwd, true); });
  Select({fwd, bwd});
  // Playing backwards, only the backward tracker is cut: from frame 20 its key at 10 lies ahead
  // and goes, while 30 lies behind and stays. The forward tracker keeps both.
  MenuStateOf(doc).pbrate = -0.001;
  doc.currentFrame = 20;
  check_ = [&] {
    EXPECT_GE(axs.FindTrkKey(fwd, 30), 0);
    EXPECT_GE(axs.FindTrkKey(fwd, 10), 0);
    EXPECT_LT(axs.FindTrkKey(bwd, 10), 0);
    EXPECT_GE(axs.FindTrkKey(bwd, 30), 0);
  };
  RunAndUndo(CMD_TRUNCATE_KEYS, "Truncate Keys");
  // With the rate turned round the forward tracker is cut in its turn, losing 30 and keeping 10.
  MenuStateOf(doc).pbrate = 0.001;
  check_ = [&] {
    EXPECT_LT(axs.FindTrkKey(fwd, 30), 0);
    EXPECT_GE(axs.FindTrkKey(fwd, 10), 0);
  };
  RunAndUndo(CMD_TRUNCATE_KEYS, "Truncate Keys");
}

TEST_F(TrkCmdTest, FrameWiseEnableChangesOneFrame) {
  const int32_t t = Keyed(0.1, 0.2);
  Select({t});
  doc.currentFrame = 15;
  // With the survey setting on, the toggle touches the current frame alone, so just frame 15 of
  // 100 goes off. With it off, further down, the same command disables frame 15 and everything
  // after it.
  scene.Fill([&] { doc.SetInt(1, A_SHOT, scene.shot, SHOT_SURVEY); });
  check_ = [&] {
    for (int32_t n = 0; n < 100; ++n) EXPECT_EQ(axs.IsTrkEnabled(t, n), n != 15) << n;
  };
  RunAndUndo(CMD_ENABLE, "Tracker Enable");
  scene.Fill([&] { doc.SetInt(0, A_SHOT, scene.shot, SHOT_SURVEY); });
  check_ = [&] {
    for (int32_t n = 0; n < 100; ++n) EXPECT_EQ(axs.IsTrkEnabled(t, n), n < 15) << n;
  };
  RunAndUndo(CMD_ENABLE, "Tracker Enable");
}

TEST_F(TrkCmdTest, ZwtTurnsAStereoPairOnOnce) {
  int32_t right = -1;
  scene.Fill([&] {
    // The second camera's shot gets the range 0 to 99, like the first one's, and the two shots are
    // marked 1 and 2 as a stereo pair.
    right = NewCamera(doc);
    const int32_t rs = doc.GetInt(A_OBJECT, right, OBJ_SHOT);
    doc.SetInt(0, A_SHOT, rs, SHOT_START);
    doc.SetInt(99, A_SHOT, rs, SHOT_END);
    doc.SetInt(100, A_SHOT, rs, SHOT_FRAMECNT);
    doc.SetInt(1, A_SHOT, scene.shot, SHOT_STEREO);
    doc.SetInt(2, A_SHOT, rs, SHOT_STEREO);
  });
  const int32_t l = Keyed(0.1, 0.2), r = scene.AddTracker(right);
  scene.Fill([&] {
    doc.SetInt(l, A_TRACKER, r, TRACKER_LINK);
    doc.SetInt(7, A_TRACKER, r, TRACKER_AXLOCK);
  });
  // Stops here if the link did not form a pair, since the checks on the right tracker would mean
  // nothing then.
  ASSERT_EQ(axs.GetTrkOpposite(l), r);
  Select({l});
  // Only the left tracker is selected, yet both must end up on, along with the document's
  // calculation switch, all in one undo unit.
  check_ = [&] {
    EXPECT_TRUE(axs.IsTrkZWT(l));
    EXPECT_TRUE(axs.IsTrkZWT(r));
    EXPECT_EQ(Trk(doc).enable_zwt_calc, 1);
  };
  RunAndUndo(CMD_TRK_ZWT, "ZWT status");
  // With the panel open its check decides: checked turns it on, and the
  // value 1 inverts that.
  struct Panel : TrackingTrkCmdHooks {
    // Reports a checked button for this one command and -1, no panel answer, for other ids.
    int32_t TrkPanelButton(SceneDoc&, int32_t id) override { return id == CMD_TRK_ZWT ? 1 : -1; }
  } panel;
  TrkCmdHooks* const below = SetTrkCmdHooks(&panel);
  RunAndUndo(CMD_TRK_ZWT, "ZWT status", 0);
  RunAndUndo(CMD_TRK_ZWT, "", 1);  // inverted: off, which both are
  // The panel hooks are a local object, so they have to be taken out before the test body ends.
  SetTrkCmdHooks(below);
}

TEST_F(TrkCmdTest, ExactKeysAZeroWeightedTrackerAtItsSolvedPoint) {
  // The camera moves 0.02 per frame, so the solved point projects to a different place on each
  // frame and a key taken from the wrong frame would show.
  for (int32_t f = 0; f < 100; ++f) scene.SetPose(scene.camera, f, Vector(0.02 * f, 0, 0), Vector());
  for (int32_t f = 0; f < 100; ++f) scene.SetFov(scene.camera, f, 1.0);
  const int32_t t = scene.AddTracker();
  const Vector X(0.5, 10, 0.3);
  scene.Fill([&] {
    axs.SetTrkSolved(t, X, 1);
    // Keys go on even frames from 0 to 38, which leaves frame 11, the one the command works on,
    // without a key.
    for (int32_t f = 0; f < 40; f += 2) {
      Point p;
      ASSERT_TRUE(axs.ProjectTrkSolved(t, f, p));
      axs.SetTrkKey(t, f, p, false);
      TrackTrkFrame(axs, t, f, nullptr, nullptr);
    }
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISZWT);
  });
  // A stand-in solve that halves its distance to X on every call, so the
  // key has to follow it over many passes.
  static int32_t solves;
  // Static locals can be used in a lambda without being captured. They outlive the test body,
  // hence the reset on the next line.
  static Vector target;
  solves = 0, target = X;
  TrkEditFns edit(CurrentTrkEditHooks());
  edit.solveZwt = [](TrkAxs& a, int32_t x) {
    // The first call lands 0.25 away from the target, the second 0.125, and the tenth about
    // 0.0005.
    a.SetTrkSolved(x, target + Vector(0.5 * std::pow(0.5, ++solves), 0, 0), 1);
  };
  TrkEditHooks* const prevEdit = SetTrkEditHooks(&edit);
  // Re-tracking re-solves through the same stand-in.
  struct EditSolve final : TrkTrackHooks {
    // Going through the current edit hooks makes these solves count in the same counter and move
    // the point by the same rule.
    void RunZwt(TrkAxs& a, int32_t x, int32_t) override { CurrentTrkEditHooks().SolveZwt(a, x); }
  } track;
  TrkTrackHooks* const prevTrack = SetTrkTrackHooks(&track);
  doc.currentFrame = 11;
  Select({t});
  Point want;
  ASSERT_TRUE(axs.ProjectTrkSolved(t, 11, want));
  // The key must match the projection of the point as last solved, and that projection must have
  // come back to the one taken before the command. The limits on solves show that it took many
  // passes and that they end.
  check_ = [&] {
    Point now;
    ASSERT_TRUE(axs.ProjectTrkSolved(t, 11, now));
    EXPECT_NEAR(Key(t, 11).x, now.x, 1e-5);
    EXPECT_NEAR(Key(t, 11).y, now.y, 1e-5);
    EXPECT_NEAR(now.x, want.x, 1e-5);
    EXPECT_GT(solves, 10);
    EXPECT_LE(solves, 51);
  };
  RunAndUndo(CMD_TRK_EXACT, "Set exact key");
  SetTrkEditHooks(prevEdit);
  SetTrkTrackHooks(prevTrack);
  // A locked tracker is skipped: an empty group.
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_DONE); });
  RunAndUndo(CMD_TRK_EXACT, "");
}

TEST_F(TrkCmdTest, ByHandAgainstThePlayDirectionWarnsAndChangesNothing) {
  const int32_t t = Keyed(0.1, 0.2);
  scene.Fill([&] { SetTrkBackward(axs, t, true); });
  Select({t});
  MenuStateOf(doc).pbrate = 0.001;
  // Compared as a difference, so complaints counted earlier do not matter; the refused command
  // must add exactly one.
  const int32_t before = scene.hooks.complaints;
  RunAndUndo(CMD_TRK_BY_HAND, "");
  EXPECT_EQ(scene.hooks.complaints, before + 1);
  MenuStateOf(doc).pbrate = -0.001;
  check_ = [&] { EXPECT_TRUE(axs.IsTrkHandAnimated(t, 10)); };
  RunAndUndo(CMD_TRK_BY_HAND, "Tracker Hand Animated");
}

TEST_F(TrkCmdTest, PanelTogglesRecordTheirUnits) {
  const int32_t t = Keyed(0.1, 0.2);
  Select({t});
  struct Case {
    int32_t id;
    const char* name;
    // Evaluated right after the command and before its undo, so no toggle carries over into the
    // next case. For the backward toggle it also requires the play rate to have turned negative.
    std::function<bool()> changed;
  } cases[] = {
      {CMD_TRK_DONE, "Tracker Done", [&] { return axs.IsTrkLocked(t); }},
      {CMD_TRK_OFFSET, "Tracker Has Offset", [&] { return axs.IsTrkOffsetActive(t, 10); }},
      {CMD_TRK_BACKWARDS, "Tracker Backwards", [&] { return axs.IsTrkBackward(t) && MenuStateOf(doc).pbrate < 0; }},
  };
  for (const Case& c : cases) {
    check_ = [&] { EXPECT_TRUE(c.changed()) << c.name; };
    RunAndUndo(c.id, c.name);
  }
}

TEST_F(TrkCmdTest, KeyStepsStopAtKeysAndShotLimits) {
  const int32_t t = Keyed(0.1, 0.2);
  Select({t});
  // The keys are at 10 and 30 and the shot runs from 0 to 99. Past the last key a step goes to the
  // shot's limit, so 30 forward gives 99 and 10 back gives 0, and at a limit the frame stays put.
  struct Case {
    int32_t from, id, want;
  } cases[] = {
      {20, CMD_BACK_KEY, 10}, {20, CMD_FORWARD_KEY, 30}, {30, CMD_FORWARD_KEY, 99},
      {10, CMD_BACK_KEY, 0},  {0, CMD_BACK_KEY, 0},      {99, CMD_FORWARD_KEY, 99},
  };
  for (const Case& c : cases) {
    doc.currentFrame = c.from;
    // The empty name states that moving the current frame makes no undo unit and leaves the
    // scene's bytes alone.
    RunAndUndo(c.id, "");
    EXPECT_EQ(doc.currentFrame, c.want) << c.from << " " << c.id;
  }
  // Nothing selected: straight to the limit; the roto panel without a
  // spline: frame 0.
  Select({});
  doc.currentFrame = 50;
  DoControlCommand(doc, CMD_FORWARD_KEY, 1);
  EXPECT_EQ(doc.currentFrame, 99);
  doc.currentPanel = kPanelRoto;
  DoControlCommand(doc, CMD_FORWARD_KEY, 1);
  EXPECT_EQ(doc.currentFrame, 0);
}

TEST_F(TrkCmdTest, KeyStepsFollowTheCurrentObjectsPathOrLens) {
  // Names the current object directly, so the test needs no user interface selection.
  struct Thing : ControlThingHooks {
    int32_t object = 0;
    ThingInfo CurrentThing(SceneDoc&) override {
      ThingInfo t;
      t.exists = true, t.object = object;
      return t;
    }
  } thing;
  thing.object = scene.camera;
  ControlThingHooks* prev = SetControlThingHooks(&thing);
  for (int32_t f : {20, 60}) scene.SetPose(scene.camera, f, Vector(f, 0, 0), Vector());
  scene.Fill([&] {
    for (int32_t f : {20, 60}) {
      // Reads back the pose stored at the frame, marks it as a key and writes it again, so the
      // path has keys at 20 and 60.
      HexKey k;
      GetObjPathKey(doc, scene.camera, f, k, 1);
      k.valid = SAMPLE_KEY;
      SetObjPathKey(doc, scene.camera, f, k, 1);
    }
    // The lens gets its single key at a frame where the path has none, so the two kinds of
    // stepping cannot be confused.
    SetObjFovSeed(doc, scene.camera, 40, 0.8, SAMPLE_KEY);
  });
  // From frame 30 the path steps to 60 or 20. With the lens panel open the same steps give 40 and,
  // with no earlier lens key, the shot start 0.
  struct Case {
    int32_t panel, from, id, want;
  } cases[] = {
      {-1, 30, CMD_FORWARD_KEY, 60}, {-1, 30, CMD_BACK_KEY, 20}, {-1, 60, CMD_FORWARD_KEY, 99},
      {kPanelLens, 30, CMD_FORWARD_KEY, 40}, {kPanelLens, 30, CMD_BACK_KEY, 0},
  };
  for (const Case& c : cases) {
    doc.currentPanel = c.panel;
    doc.currentFrame = c.from;
    RunAndUndo(c.id, "");
    EXPECT_EQ(doc.currentFrame, c.want) << c.panel << " " << c.from << " " << c.id;
  }
  SetControlThingHooks(prev);
}

}  // namespace

namespace {

// With the engine's hooks "Tracker Done" bakes the enabled state into the
// frames before it locks: a disabled frame then reads as disabled while locked.
TEST_F(TrkCmdTest, DoneWithTheEngineHooksBakesEnablesBeforeLocking) {
  TrackingTrkCmdHooks engine;
  SetTrkCmdHooks(&engine);
  const int32_t t = Keyed(0.1, 0.2);
  // Turns the tracker off from frame 30 on, so frames 10 and 30 differ and the flags compared
  // before and after locking must keep that difference.
  scene.Fill([&] { axs.SetTrkEnabled(t, 30, false); });
  Select({t});
  ASSERT_EQ(axs.GetTrkFlags(t, 10) & TRK_ENABLED, TRK_ENABLED);
  ASSERT_EQ(axs.GetTrkFlags(t, 30), TRK_VALID_DISABLED);
  DoControlCommand(doc, CMD_TRK_DONE, 0);
  EXPECT_EQ(UndoName(), "Tracker Done");
  ASSERT_TRUE(axs.IsTrkLocked(t));
  EXPECT_EQ(axs.GetTrkFlags(t, 10) & TRK_ENABLED, TRK_ENABLED);
  EXPECT_EQ(axs.GetTrkFlags(t, 30), TRK_VALID_DISABLED);
  // The engine hooks are local to this body, so the fixture's own go back in before they are
  // destroyed.
  SetTrkCmdHooks(&hooks);
}

// The model chooser lists "(no neural net)" and every model by name, keeps
// their folders (what trackers store); the first entry
// is the selected trackers' model, else the remembered one.
TEST_F(TrkCmdTest, NNModelChoice) {
  NNModel m1, m2;
  m1.name.Assign("Blips net"), m1.folder.Assign("bnet"), m1.kind = NNKIND_BLIPS;
  m2.name.Assign("Match net"), m2.folder.Assign("mnet"), m2.kind = NNKIND_SUPV;
  // The table is global and is about to hold pointers to the two local models, so the old one must
  // be back before the test returns.
  const std::vector<NNModel*> saved = NNModelTable;
  NNModelTable = {&m1, &m2};
  Str savedPref;
  PrefString(PREF_nnSupvModel, savedPref, "");
  SetPrefString(PREF_nnSupvModel, "mnet");
  const int32_t a = Keyed(0.1, 0.2), b = Keyed(0.3, 0.4);
  Select({a, b});
  TrkNNChoice c = TrkNNModelChoice(doc);
  // The list has one entry more than the folder names because of the leading "(no neural net)".
  // Models of both kinds appear in it.
  EXPECT_EQ(c.items, (std::vector<std::string>{"(no neural net)", "Blips net", "Match net"}));
  EXPECT_EQ(c.names, (std::vector<std::string>{"bnet", "mnet"}));
  // An index into names, not items: 1 is "mnet", the remembered preference, as neither tracker has
  // a model yet.
  EXPECT_EQ(c.initial, 1);
  scene.Fill([&] { doc.SetString("bnet", A_TRACKER, a, TRACKER_NNMODEL); });
  // Tracker b still has no model, and that does not count as a disagreement: a's "bnet" at index 0
  // wins over the preference.
  EXPECT_EQ(TrkNNModelChoice(doc).initial, 0);
  scene.Fill([&] { doc.SetString("mnet", A_TRACKER, b, TRACKER_NNMODEL); });
  // Two selected trackers with different models give -2 instead of an index.
  EXPECT_EQ(TrkNNModelChoice(doc).initial, -2);
  SetPrefString(PREF_nnSupvModel, savedPref.Text());
  NNModelTable = saved;
}

}  // namespace
