// The tracker panel's display and edits over the selection: mixed and keyed
// values, trackers from blips left out, locked selections, the zero-weight
// button, one undo step per spinner drag, key deletion scopes, type and
// channel rules and cloning with its three answers.
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/trkpanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "tracking/testkit.h"
#include "tracking/trkdir.h"
#include "tracking/trkimp.h"

namespace {

using namespace trktest;

// Replaces the message box. It records title, text and button type, and returns the answer the
// test has set.
class Answers : public UiHooks {
 public:
  int32_t MessageBox(const char* title, const char* text, int32_t type) override {
    titles.push_back(title), texts.push_back(text), types.push_back(type);
    return answer;
  }
  int32_t answer = UIA_OK;
  std::vector<std::string> titles, texts;
  std::vector<int32_t> types;
};

// Works on a document with trackers made by the tests. SetUp swaps in the recording message box
// and TearDown puts the previous one back.
class TrkPanelTest : public TrkFixture {
 protected:
  void SetUp() override {
    prevUi = SetUiHooks(&ui);
    // Frame 20 lies inside the tracked range of the test trackers but has no key, so edits there
    // have to deal with an unkeyed frame.
    doc.currentFrame = 20;
  }
  void TearDown() override { SetUiHooks(prevUi); }

  // A tracker tracked (not keyed) over 0..99 at u, and keyed at frame 0.
  int32_t Tracked(double u, double size = 0.02) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      axs.SetTrkKey(t, 0, Point(u, 0.1), true);
      // The position drifts by 1e-4 per frame, so at frame 20 the v coordinate is 0.102. An edit
      // that took the position from the key at frame 0 would be noticed.
      for (int32_t f = 1; f < 100; ++f) axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(u, 0.1 + f * 1e-4), 0.9, true);
      axs.SetTrkEnabled(t, 0, true);
      // The size is keyed at frame 0 and carries over to later frames, where it shows without a
      // key mark.
      axs.SetTrkSize(t, 0, size);
    });
    return t;
  }
  void Select(std::initializer_list<int32_t> ts) {
    scene.Fill([&] {
      // Clears first, so an empty list means that no tracker is selected.
      axs.ClearTrkSelection();
      for (int32_t t : ts) axs.SetTrkSelected(t, true);
    });
  }
  std::string LastUndo() {
    Str s;
    doc.GetUndoText(s, 0);
    return s.Text();
  }

  Answers ui;
  UiHooks* prevUi = nullptr;
};

TEST_F(TrkPanelTest, NothingSelectedDisablesEverythingUnlessCreating) {
  Tracked(0.1);
  Select({});
  // In creation mode the settings stay editable without a selection, as they can then apply to the
  // next tracker. The values still show as mixed because there is no tracker to read.
  for (int32_t create : {0, 1}) {
    UiState(doc).create_trk_mode = create;
    const TrkPanelView v = RefreshTrkPanel(doc);
    for (int32_t i = 0; i < 13; ++i) {
      EXPECT_TRUE(v.values[i].mixed) << kTrkPanelValueIds[i];
      EXPECT_EQ(v.values[i].enabled, create != 0) << kTrkPanelValueIds[i];
    }
    for (const TrkStateShow& s : {v.enable, v.backwards, v.type, v.channel, v.done}) {
      EXPECT_EQ(s.state, -1);
      EXPECT_EQ(s.enabled, create != 0);
    }
    // These buttons act on existing trackers, so they stay off in both rounds.
    EXPECT_FALSE(v.nowEnabled);
    EXPECT_FALSE(v.finEnabled);
    EXPECT_FALSE(v.newPlusEnabled);
    EXPECT_FALSE(v.swatchEnabled);
    EXPECT_FALSE(v.zwtEnabled);
  }
}

TEST_F(TrkPanelTest, SizesShowMixedOrTheCommonValueWithItsKeyMark) {
  struct Case {
    double a, b;
    bool keyB;
    bool mixed;
    int32_t keyed;
  };
  // The sizes differ in the first row. In the second they agree and one of the two trackers has a
  // key on the current frame, which is enough for the key mark. In the third neither is keyed
  // there.
  const Case cases[] = {{0.02, 0.03, false, true, 0}, {0.02, 0.02, true, false, 1}, {0.025, 0.025, false, false, 0}};
  for (const Case& c : cases) {
    const int32_t a = Tracked(0.1, c.a), b = Tracked(0.2, c.b);
    if (c.keyB) scene.Fill([&] { axs.SetTrkSize(b, doc.currentFrame, c.b); });
    Select({a, b});
    const TrkValueShow s = ShowSelTrkValue(doc, TPC_SIZE, false);
    EXPECT_EQ(s.mixed, c.mixed) << c.a << " " << c.b;
    EXPECT_EQ(s.keyed, c.keyed);
    EXPECT_TRUE(s.enabled);
    if (!c.mixed) EXPECT_DOUBLE_EQ(s.value, c.a);
  }
}

TEST_F(TrkPanelTest, TrackersFromBlipsAreLeftOutOfSizeAndSearch) {
  const int32_t manual = Tracked(0.1, 0.02), blip = Tracked(0.2, 0.05);
  scene.Fill([&] {
    // A blip index of 3 marks the tracker as made from a blip. Its size of 0.05 would turn the
    // result to mixed if it were counted.
    doc.SetInt(3, A_TRACKER, blip, TRACKER_BLIP);
    axs.SetTrkSearch(blip, 0, Point(0.2, 0.2));
  });
  Select({manual, blip});
  const TrkValueShow size = ShowSelTrkValue(doc, TPC_SIZE, false);
  EXPECT_FALSE(size.mixed);
  EXPECT_DOUBLE_EQ(size.value, 0.02);
  // Tells how many trackers went into the value, which proves that the blip was skipped and did
  // not just happen to agree.
  EXPECT_EQ(size.contributors, 1);
  const TrkValueShow srch = ShowSelTrkValue(doc, TPC_SRCHU, false);
  EXPECT_FALSE(srch.mixed);
  EXPECT_DOUBLE_EQ(srch.value, axs.GetTrkSearch(manual, doc.currentFrame).x);
  // Positions count both: they differ.
  EXPECT_TRUE(ShowSelTrkValue(doc, TPC_POSU, false).mixed);
  EXPECT_EQ(ShowSelTrkValue(doc, TPC_POSU, false).contributors, 2);
}

TEST_F(TrkPanelTest, AllLockedIsReadOnlyButGainBrightnessAndWeight) {
  const int32_t a = Tracked(0.1), b = Tracked(0.2);
  scene.Fill([&] {
    SetTrkLocked(axs, a, true);
    SetTrkLocked(axs, b, true);
  });
  Select({a, b});
  const TrkPanelView v = RefreshTrkPanel(doc);
  EXPECT_TRUE(v.locked);
  for (int32_t i = 0; i < 13; ++i) {
    const int32_t id = kTrkPanelValueIds[i];
    // Three values stay editable on locked trackers, and the loop checks that all the others are
    // off.
    const bool editable = id == TPC_GAIN || id == TPC_BRIGHT || id == TPC_WEIGHT;
    EXPECT_EQ(v.values[i].enabled, editable) << id;
  }
  EXPECT_FALSE(v.nowEnabled);
  EXPECT_FALSE(v.finEnabled);
  EXPECT_FALSE(v.offset.enabled);
  EXPECT_FALSE(v.byHand.enabled);
  EXPECT_FALSE(v.enable.enabled);
  EXPECT_FALSE(v.exactEnabled);
  EXPECT_EQ(v.done.state, 1);
  EXPECT_STREQ(v.doneTip.c_str(), "Tracker(s) are done and locked");
  // One unlocked: not locked any more, Done mixed.
  scene.Fill([&] { SetTrkLocked(axs, b, false); });
  const TrkPanelView w = RefreshTrkPanel(doc);
  EXPECT_FALSE(w.locked);
  EXPECT_EQ(w.done.state, -1);
  EXPECT_STREQ(w.doneTip.c_str(), "Tracker(s) are done and locked, or not");
  EXPECT_TRUE(w.values[0].enabled);
}

TEST_F(TrkPanelTest, ZeroWeightButtonReadsZwtQuestionForAMix) {
  const int32_t a = Tracked(0.1), b = Tracked(0.2);
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, a, TRACKER_ISZWT); });
  struct Case {
    std::vector<int32_t> sel;
    const char* text;
    int32_t check;
    bool enabled;
  };
  // The check state is 2 for a mix, 1 when all are zero-weighted and 0 when none is. An empty
  // selection also reads 0, but with the button off.
  const Case cases[] = {{{a, b}, "ZWT?", 2, true}, {{a}, "ZWT", 1, true}, {{b}, "ZWT", 0, true}, {{}, "ZWT", 0, false}};
  for (const Case& c : cases) {
    scene.Fill([&] {
      axs.ClearTrkSelection();
      for (int32_t t : c.sel) axs.SetTrkSelected(t, true);
    });
    const TrkPanelView v = RefreshTrkPanel(doc);
    EXPECT_EQ(v.zwtText, c.text);
    EXPECT_EQ(v.zwtCheck, c.check);
    EXPECT_EQ(v.zwtEnabled, c.enabled);
  }
  // The weight is drawn inactive only when every tracker is zero-weighted.
  Select({a});
  EXPECT_TRUE(ShowSelTrkValue(doc, TPC_WEIGHT, false).inactive);
  Select({a, b});
  EXPECT_FALSE(ShowSelTrkValue(doc, TPC_WEIGHT, false).inactive);
}

TEST_F(TrkPanelTest, GainOfZeroFromAFileShowsTheSmallestGain) {
  const int32_t t = Tracked(0.1);
  scene.Fill([&] { doc.SetDouble(0.0, A_TRACKER, t, TRACKER_GAIN); });
  Select({t});
  const TrkValueShow g = ShowSelTrkValue(doc, TPC_GAIN, false);
  // The spinner shows the negative base-2 logarithm of the stored gain, so a stored 0.5 reads as
  // 1. Zero has no logarithm, so it is read as 1 / 65535, which shows as just under 16.
  EXPECT_NEAR(g.value, std::log2(65535.0), 1e-12);
  int32_t black = -1, range = -1;
  // The range stays at 1 or more even for a gain of zero. Both outputs start at -1, so a value
  // that was not written would fail the checks.
  TrkViewLevels(0.0, 0.0, black, range);
  EXPECT_EQ(range, 1);
  EXPECT_EQ(black, 0);
  TrkViewLevels(0.5, 0.25, black, range);
  EXPECT_EQ(black, 16384);  // rint(16383.75)
  EXPECT_EQ(range, 32768);  // rint(32767.5), ties to even
}

TEST_F(TrkPanelTest, SizeDragOnAnUnkeyedFrameKeysThePositionAndUndoesAsOne) {
  const int32_t t = Tracked(0.1);
  Select({t});
  // The test depends on an unkeyed frame, so this is checked before the drag.
  ASSERT_LT(axs.FindTrkKey(t, 20), 0);
  const double before = axs.GetTrkSize(t, 20);
  Point tracked;
  double fom;
  axs.GetTrkFrame(t, 20, tracked, fom, false);
  TrkPanelSpinner sp;
  // The third argument holds the same flags as in the other panel: 1 begins, 2 changes, 4 ends and
  // 8 cancels. The last two arguments are Shift and Ctrl.
  sp.Notify(doc, TPC_SIZE, 1, 0, false, false);
  sp.Notify(doc, TPC_SIZE, 2, 0.025, false, false);
  sp.Notify(doc, TPC_SIZE, 2, 0.03, false, false);
  sp.Notify(doc, TPC_SIZE, 4, 0.03, false, false);
  EXPECT_EQ(LastUndo(), "Set Tracker Size");
  ASSERT_GE(axs.FindTrkKey(t, 20), 0);
  // Changing the size also keys the position, and it must be keyed where the tracker already was,
  // so the path does not jump.
  EXPECT_NEAR(axs.GetTrkKeyPos(t, axs.FindTrkKey(t, 20), false).x, tracked.x, 1e-6);
  EXPECT_DOUBLE_EQ(axs.GetTrkSize(t, 20), 0.03);
  doc.UndoStep();
  // The position key and the size key belong to the same step, so one undo has to remove both.
  EXPECT_LT(axs.FindTrkKey(t, 20), 0);
  EXPECT_DOUBLE_EQ(axs.GetTrkSize(t, 20), before);
  EXPECT_LT(axs.FindTrkSizeKey(t, 20), 0);
}

TEST_F(TrkPanelTest, CancelledDragRestoresAndStepsAreOneUndoEach) {
  const int32_t t = Tracked(0.1);
  Select({t});
  TrkPanelSpinner sp;
  sp.Notify(doc, TPC_OFFU, 1, 0, false, false);
  sp.Notify(doc, TPC_OFFU, 2, 0.2, false, false);
  sp.Notify(doc, TPC_OFFU, 8, 0, false, false);
  // A cancel must close the undo group as well as restore the value. A group left open would
  // swallow the edits that follow.
  EXPECT_EQ(doc.holding, 0);
  EXPECT_DOUBLE_EQ(axs.GetTrkOffset(t, 20).x, 0.0);
  // The flags 1, 2 and 4 add up to 7, a whole drag in one call.
  sp.Notify(doc, TPC_SRCHV, 7, 0.05, false, false);
  EXPECT_EQ(LastUndo(), "Set Search");
  EXPECT_DOUBLE_EQ(axs.GetTrkSearch(t, 20).y, 0.05);
  struct Named {
    int32_t id;
    double value;
    const char* name;
  };
  const Named names[] = {{TPC_POSU, 0.3, "Set Key"},       {TPC_ASPECT, 2, "Set Tracker Aspect"},
                         {TPC_GAIN, 1, "Gain"},             {TPC_BRIGHT, 0.1, "Brightness"},
                         {TPC_AUTOKEY, 12.4, "Auto-key"},   {TPC_MIX, 3, "Mix Zone"},
                         {TPC_WEIGHT, 0.5, "Tracker Weight"}, {TPC_OFFV, 0.01, "Set Offset"}};
  for (const Named& n : names) {
    sp.Notify(doc, n.id, 7, n.value, false, false);
    EXPECT_EQ(LastUndo(), n.name) << n.id;
  }
  // The gain spinner counts in powers of two, so an entry of 1 is stored as 0.5. The auto-key
  // entry of 12.4 is stored as the whole number 12.
  EXPECT_NEAR(doc.GetDouble(A_TRACKER, t, TRACKER_GAIN), 0.5, 1e-15);
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_AUTOKEY), 12);
}

TEST_F(TrkPanelTest, RightClickScopesDeleteOneOnwardOrAllSizeKeys) {
  struct Case {
    bool shift, ctrl;
    std::vector<int32_t> left;
  };
  // Size keys lie at 10, 20 and 30 with frame 20 current. A plain click removes 20, Shift removes
  // 20 and 30, and Ctrl removes all three.
  const Case cases[] = {{false, false, {10, 30}}, {true, false, {10}}, {false, true, {}}};
  for (const Case& c : cases) {
    const int32_t t = Tracked(0.1);
    scene.Fill([&] {
      for (int32_t f : {10, 20, 30}) axs.SetTrkSize(t, f, 0.02 + f * 1e-4);
    });
    Select({t});
    TrkPanelSpinner sp;
    EXPECT_EQ(TPA_NONE, sp.Notify(doc, TPC_SIZE, 0x10, 0, c.shift, c.ctrl));
    std::vector<int32_t> left;
    for (int32_t f : {10, 20, 30})
      if (axs.FindTrkSizeKey(t, f) >= 0) left.push_back(f);
    EXPECT_EQ(left, c.left) << c.shift << c.ctrl;
  }
  EXPECT_EQ(TrkDeleteScope(false, false), 0);
  EXPECT_EQ(TrkDeleteScope(true, false), 4);
  // With both keys held the scope is that of all keys, not that of the keys from here on.
  EXPECT_EQ(TrkDeleteScope(true, true), 8);
  // Shift on a position spinner hands over to "Truncate Keys".
  TrkPanelSpinner sp;
  // Position keys are not truncated by the spinner itself. The returned action asks the caller to
  // run the command.
  EXPECT_EQ(TPA_TRUNCATE, sp.Notify(doc, TPC_POSU, 0x10, 0, true, false));
}

TEST_F(TrkPanelTest, KeySmoothWarnsOnceAtTheThreshold) {
  const int32_t t = Tracked(0.1);
  Select({t});
  // The flag outlives a single panel and test, so it is cleared before the first entry and again
  // at the end. Otherwise the result would depend on which test ran earlier.
  TrkSmoothWarned = false;
  TrkPanelSpinner sp;
  EXPECT_EQ(TPA_NONE, sp.Notify(doc, TPC_MIX, 7, 19, false, false));
  // The warning starts at exactly 20. The later 40 is over the limit too, but stays quiet because
  // the warning has been given.
  EXPECT_EQ(TPA_WARN_SMOOTH, sp.Notify(doc, TPC_MIX, 7, 20, false, false));
  EXPECT_EQ(TPA_NONE, sp.Notify(doc, TPC_MIX, 7, 40, false, false));
  TrkSmoothWarned = false;
}

TEST_F(TrkPanelTest, TypeSwapAndChannelFiveRule) {
  // The swap works in pairs, 0 with 3 and 1 with 2, so doing it twice returns the first type.
  // Types 4 and 5 have no partner and stay as they are.
  const int32_t table[6][2] = {{0, 3}, {3, 0}, {1, 2}, {2, 1}, {4, 4}, {5, 5}};
  for (const auto& r : table) EXPECT_EQ(TrkSwappedType(r[0]), r[1]);
  const int32_t a = Tracked(0.1), b = Tracked(0.2);
  Select({a});
  TrkSetType(doc, TrkSwappedType(axs.GetTrkType(a)));
  EXPECT_EQ(axs.GetTrkType(a), TRK_TYPE_SYMMETRIC);
  EXPECT_EQ(LastUndo(), "Tracker Type");
  scene.Fill([&] { doc.SetInt(TRK_TYPE_BLACK, A_TRACKER, b, TRACKER_TYPE); });
  Select({b});
  TrkSetType(doc, TrkSwappedType(axs.GetTrkType(b)));
  EXPECT_EQ(axs.GetTrkType(b), TRK_TYPE_WHITE);
  // The neural type runs the chooser inside the group.
  bool chose = false;
  // The callback sees a group being held open, so whatever the chooser stores lands in the same
  // undo step as the type.
  TrkSetType(doc, TRK_TYPE_NEURAL, [&] { chose = doc.holding != 0; });
  EXPECT_TRUE(chose);
  scene.Fill([&] { doc.SetInt(TRK_TYPE_PLANAR, A_TRACKER, b, TRACKER_TYPE); });
  Select({a, b});
  // Channel 5 is taken by the planar tracker and passed over by the other one. Channel 2, set
  // below, goes to both.
  TrkSetChannel(doc, 5);
  EXPECT_EQ(doc.GetInt(A_TRACKER, b, TRACKER_CHANNEL), 5);
  EXPECT_NE(TrkAttrInt(doc, a, TRACKER_CHANNEL, 0), 5);
  EXPECT_EQ(LastUndo(), "Tracker Channel");
  TrkSetChannel(doc, 2);
  EXPECT_EQ(doc.GetInt(A_TRACKER, a, TRACKER_CHANNEL), 2);
  EXPECT_EQ(doc.GetInt(A_TRACKER, b, TRACKER_CHANNEL), 2);
}

TEST_F(TrkPanelTest, CloneAsksAndAnswersYesNoCancel) {
  struct Case {
    int32_t answer;
    bool cloned, baked;
  };
  // Yes clones and clears the offsets, No clones and keeps them, and Cancel must leave the scene
  // as it was.
  const Case cases[] = {{UIA_YES, true, true}, {UIA_NO, true, false}, {UIA_CANCEL, false, false}};
  for (const Case& c : cases) {
    const int32_t plain = Tracked(0.1), off = Tracked(0.2);
    scene.Fill([&] {
      axs.SetTrkOffsetActive(off, 0, true);
      axs.SetTrkOffset(off, 0, Point(0.05, 0.0));
    });
    Select({plain, off});
    ui.answer = c.answer;
    // Only the texts are cleared, so the count below covers this round, while titles and types are
    // read from their last entry.
    ui.texts.clear();
    const int32_t n0 = axs.TNTracker();
    const std::vector<int32_t> copies = TrkCloneSelection(doc);
    ASSERT_EQ(ui.texts.size(), 1u);
    EXPECT_EQ(ui.texts[0], "About to clone the selected trackers,  clear the offset channels in the new trackers?");
    EXPECT_EQ(ui.types.back(), UIB_YESNOCANCEL | UII_QUESTION);
    EXPECT_EQ(ui.titles.back(), "Zentrovue");
    if (!c.cloned) {
      EXPECT_TRUE(copies.empty());
      EXPECT_EQ(axs.TNTracker(), n0);
      EXPECT_FALSE(axs.IsTrkLocked(plain));
      continue;
    }
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(axs.TNTracker(), n0 + 2);
    EXPECT_EQ(LastUndo(), "Clone trackers");
    // The originals end up locked and deselected, and the copies unlocked and selected, so further
    // edits go to the copies.
    EXPECT_TRUE(axs.IsTrkLocked(plain));
    EXPECT_TRUE(axs.IsTrkLocked(off));
    for (int32_t k : copies) {
      EXPECT_FALSE(axs.IsTrkLocked(k));
      EXPECT_TRUE(axs.IsTrkSelected(k));
    }
    EXPECT_FALSE(axs.IsTrkSelected(plain));
    // Baked: the copy's path holds the offset position as keys.
    const int32_t k = copies[1];
    Point raw;
    double fom;
    axs.GetTrkFrame(k, 20, raw, fom, true);
    // The tracker sits at u = 0.2 with an offset of 0.05. When the offset is cleared, the copy's
    // own path must hold the sum, 0.25, to keep its place. Otherwise the path stays at 0.2.
    EXPECT_EQ(c.baked, std::fabs(raw.x - 0.25) < 1e-6) << raw.x;
  }
  // Without offsets the question is OK/Cancel.
  const int32_t t = Tracked(0.3);
  Select({t});
  ui.answer = UIA_CANCEL;
  EXPECT_TRUE(TrkCloneSelection(doc).empty());
  EXPECT_EQ(ui.texts.back(), "About to clone selected trackers, proceed?");
  EXPECT_EQ(ui.types.back(), UIB_OKCANCEL | UII_QUESTION);
}

TEST_F(TrkPanelTest, ColourCliffAndModelChooser) {
  const int32_t a = Tracked(0.1), b = Tracked(0.2);
  Select({a, b});
  TrkSetColor(doc, 0x00FF00);
  EXPECT_EQ(LastUndo(), "Tracker Color");
  EXPECT_EQ(RefreshTrkPanel(doc).swatchColor, 0x00FF00);
  scene.Fill([&] { doc.SetInt(0x0000FF, A_TRACKER, b, TRACKER_COLOR); });
  // The two colours differ now, so the swatch falls back to the preference colour.
  EXPECT_EQ(RefreshTrkPanel(doc).swatchColor, kTrkPrefColor);
  TrkSetCliff(doc, true);
  EXPECT_EQ(LastUndo(), "Cliffhanger");
  EXPECT_EQ(RefreshTrkPanel(doc).cliff.state, 1);
  const std::vector<std::string> names = {"alpha", "beta"};
  // Neither tracker names a model, so the preferred one is chosen, and beta has index 1 in the
  // list.
  EXPECT_EQ(TrkNNModelInitial(doc, names, "beta"), 1);
  scene.Fill([&] { doc.SetString("alpha", A_TRACKER, a, TRACKER_NNMODEL); });
  // One tracker names alpha and the other none. The empty one is ignored, so alpha wins over the
  // preference.
  EXPECT_EQ(TrkNNModelInitial(doc, names, "beta"), 0);
  scene.Fill([&] { doc.SetString("beta", A_TRACKER, b, TRACKER_NNMODEL); });
  // Two different models give -2. The mix counts before the preference is looked at, so an unknown
  // preference gives the same result.
  EXPECT_EQ(TrkNNModelInitial(doc, names, "beta"), -2);
  EXPECT_EQ(TrkNNModelInitial(doc, names, "gone"), -2);
  // Index -1 stores an empty name in the selected trackers. After that an unknown preference is
  // all that is left, and the result is -1 for no choice.
  scene.Fill([&] { TrkStoreNNModel(doc, names, -1); });
  Str s;
  doc.GetString(s, A_TRACKER, a, TRACKER_NNMODEL);
  EXPECT_STREQ(s.Text(), "");
  EXPECT_EQ(TrkNNModelInitial(doc, names, "gone"), -1);
}

}  // namespace
