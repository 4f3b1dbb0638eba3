// The planar panels' models: the lists and the enable rules of both refreshes, each
// control's edit with its undo name, the motion-type change with its two warnings,
// stacking, the in-plane mask commands and the spinners.
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/planarpanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "foundation/str.h"
#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "scenedb/rowattr.h"
#include "scenedb/typedrows.h"
#include "support/trkscene.h"
#include "support/ui_script.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/toolsettings.h"

namespace {

// Corners 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right (normalised).
// A rectangle tilted away at the top (a perspective pose), and a skewed quad whose
// sides converge the wrong way (no rectangle fits).
const Point kTilted[4] = {Point(-0.3, -0.2), Point(0.3, -0.2), Point(-0.4, 0.25), Point(0.4, 0.25)};
// The motion-type test needs PlnPoseFromCorners to return 0 for this quad and asserts that before
// it relies on it, so changed corners fail there first.
const Point kSkewed[4] = {Point(-0.5, -0.3), Point(0.5, -0.3), Point(0.3, 0.3), Point(1.4, 0.35)};

class PlanarPanel : public ::testing::Test {
 protected:
  // Adds one planar tracker with its four corners keyed at a single frame, which also becomes its
  // reference frame. With the default key of 0, frame 0 is therefore the main frame in these tests
  // and another frame counts as elsewhere. The name is "P" and the row number, which the warning
  // texts and the tracker list are compared with.
  int32_t Planar(int32_t flags, const Point* keys = kTilted, int32_t key = 0) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
      SetPlnFlags(axs, t, flags);
      for (int k = 0; k < 4; ++k) SetPlnKey(axs, t, k, key, keys[k]);
      SetPlnRefFrame(axs, t, key);
      doc.SetString(("P" + std::to_string(t)).c_str(), A_TRACKER, t, TRACKER_NAME);
    });
    return t;
  }
  // Makes the given trackers the whole selection. The flags are written straight into the rows, so
  // the selection kept by axs has to be marked stale afterwards, or a refresh could still work
  // from the previous one.
  void Select(std::initializer_list<int32_t> ts) {
    scene.Fill([&] {
      for (int32_t t = 0; t < doc.GetSafeCount(A_TRACKER); ++t) doc.SetInt(0, A_TRACKER, t, TRACKER_ISSEL);
      for (int32_t t : ts) doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEL);
    });
    axs.MarkSelectionStale();
  }
  void Lock(int32_t t) {
    scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_DONE); });
  }
  int32_t Undos() const { return scene.Undos(); }
  std::string Newest() const { return scene.NewestUndo(); }
  int32_t Int(int32_t t, int32_t attr) { return TrackerRow(doc, t).Int(attr, 0); }
  double Dbl(int32_t t, int32_t attr) { return TrackerRow(doc, t).Dbl(attr, 0.0); }
  // Sends one control event to the panel. What code means depends on the control: the lists take 1
  // with the chosen entry in state, the enable button takes 1 for a right-click, and the tracker
  // list takes 2 to rename and 30 for the Delete key, with the list row in state.
  int32_t Command(int32_t id, int32_t code, int32_t state, bool shift = false, bool ctrl = false) {
    PlanarCommandArgs a;
    a.id = id, a.code = code, a.state = state, a.shift = shift, a.ctrl = ctrl;
    return PlanarPanelCommand(doc, panel, a);
  }

  // Declared ahead of doc and axs, which are references into it and are bound in member order.
  TrkScene scene{40};
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  PlanarPanelState panel;
};

TEST_F(PlanarPanel, TablesOfMotionTypesAndTips) {
  // The position in this table is what panel.motion and the motion list's selection hold, while
  // the tracker stores the flags. Other tests lean on the pairs: flags 6 are entry 3, flags 1 are
  // entry 5 and flags 65 are entry 8.
  const int32_t values[11] = {0, 2, 4, 6, 14, 1, 33, 17, 65, 97, 81};
  for (int32_t e = 0; e < 11; ++e) {
    EXPECT_EQ(kPlnMotionTypes[e].flags, values[e]) << kPlnMotionTypes[e].text;
    EXPECT_EQ(PlnMotionEntry(values[e]), e);
  }
  EXPECT_STREQ(kPlnMotionTypes[5].text, "3D Perspective");
  // Flags 3 match no entry exactly, and a partial match does not count.
  EXPECT_EQ(PlnMotionEntry(3), -1);
  EXPECT_EQ(kPlanarPanelTips[0].id, IDC_TRK_CREATE);
  EXPECT_EQ(kPlanarPanelTips[23].id, IDC_PLN_AUTOMASK);
  EXPECT_EQ(kPlanarOptionsTips[11].id, TPC_PLN_AMSPREAD);
  // The warning keeps its two blanks.
  EXPECT_NE(PlnInfeasibleText({"A", "B"}).find("A, B. \rTracking of these trackers will be DISABLED until  this is done."),
            std::string::npos);
  // The question mark has to follow the last name directly. If both phrases were missing, the left
  // side would be npos and the right side npos + 1, which wraps to 0, so the check would fail then
  // too.
  EXPECT_EQ(PlnAdjustText({"A"}).find("? This is necessary"), PlnAdjustText({"A"}).find("A?") + 1);
}

TEST_F(PlanarPanel, ListsBlankWhenTrackersDifferAndFollowCreateWithNothingSelected) {
  const int32_t a = Planar(6), b = Planar(1);
  scene.Fill([&] {
    SetPlnDetail(axs, a, 2);
    SetPlnDetail(axs, b, 2);
    doc.SetInt(1, A_TRACKER, b, TRACKER_PLNALPHACH);
  });
  // One list refresh: the selected trackers, the control, and the two states its panel passes in.
  // Where leave is true the list keeps what it shows, so the loop does not compare selection and
  // the -1 in those rows states nothing.
  struct Case {
    std::vector<int32_t> sel;
    int32_t id;
    bool create, locked;
    bool enabled, leave;
    int32_t selection;
  };
  const Case cases[] = {
      {{a, b}, PPC_MOTION, false, false, true, false, -1},  // differ: blank
      {{a}, PPC_MOTION, false, false, true, false, 3},      // "2D TRS"
      {{b}, PPC_MOTION, false, false, true, false, 5},
      {{a, b}, PPC_DETAIL, false, false, true, false, 2},   // the same: shown
      {{a, b}, PPC_ALPHA, false, false, true, false, -1},
      {{a}, PPC_LIGHTING, false, true, false, false, 0},    // locked: disabled
      {{}, PPC_MOTION, true, false, true, true, -1},        // nothing, Create latched
      {{}, PPC_MOTION, false, false, false, true, -1},
      {{}, PPC_ALPHA, false, true, false, true, -1},        // the options panel: disabled
  };
  for (const Case& c : cases) {
    // Select takes a braced list and cannot be given the case's vector, so it only clears here;
    // the rows are then set by hand, followed by the same stale mark.
    Select({});
    scene.Fill([&] {
      for (int32_t t : c.sel) doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEL);
    });
    axs.MarkSelectionStale();
    const PlnListShow s = RefreshPlanarList(doc, c.id, c.create, c.locked);
    EXPECT_EQ(s.enabled, c.enabled) << c.id << " " << c.sel.size();
    EXPECT_EQ(s.leave, c.leave) << c.id;
    if (!c.leave) EXPECT_EQ(s.selection, c.selection) << c.id << " " << c.sel.size();
  }
}

TEST_F(PlanarPanel, CreateWithNothingSelectedOffersThe3DPerspectiveDefaults) {
  // Starts from values that differ from the defaults, and from delete mode, so that each reset
  // made by latching Create shows.
  panel.motion = 2, panel.detail = 2, panel.lighting = 1;
  UiState(doc).delete_trk_mode = 1;
  EXPECT_EQ(Command(IDC_TRK_CREATE, 0, 1), PPA_NONE);
  EXPECT_EQ(UiState(doc).create_trk_mode, 1);
  EXPECT_EQ(UiState(doc).delete_trk_mode, 0);
  EXPECT_EQ(panel.motion, 5);
  EXPECT_EQ(panel.detail, 0);
  EXPECT_EQ(panel.lighting, 0);
  const PlanarPanelView v = RefreshPlanarPanel(doc, panel);
  EXPECT_TRUE(v.motion.enabled && v.detail.enabled && v.lighting.enabled);
  // The lists choose for the next tracker while nothing is selected.
  const int32_t before = Undos();
  // With no tracker to edit, the choice is kept in the panel state and not in the scene, hence no
  // undo step.
  Command(PPC_DETAIL, 1, 1);
  EXPECT_EQ(panel.detail, 1);
  EXPECT_EQ(Undos(), before);
}

TEST_F(PlanarPanel, DeleteTogglesDeleteModeOnlyWithNothingSelected) {
  // Create is switched on first to show that entering delete mode turns it off; the test before
  // this one checks the opposite direction.
  UiState(doc).create_trk_mode = 1;
  EXPECT_EQ(Command(IDC_TRK_DELETE, 0, 0), PPA_NONE);
  EXPECT_EQ(UiState(doc).delete_trk_mode, 1);
  EXPECT_EQ(UiState(doc).create_trk_mode, 0);
  EXPECT_EQ(RefreshPlanarPanel(doc, panel).del, 1);
  Command(IDC_TRK_DELETE, 0, 0);
  EXPECT_EQ(UiState(doc).delete_trk_mode, 0);
  const int32_t t = Planar(1);
  Select({t});
  // With a tracker selected the same button hands the deletion to the main window through its
  // return value and does not touch the mode.
  EXPECT_EQ(Command(IDC_TRK_DELETE, 0, 0), PPA_MAIN_DELETE);
  EXPECT_EQ(UiState(doc).delete_trk_mode, 0);
}

TEST_F(PlanarPanel, FieldOfViewAndAspectEnabledByMotionTypeAndMainFrame) {
  struct Case {
    const char* what;
    int32_t flags;
    int32_t frame;
    bool locked;
    bool fov, aspect;
  };
  // The two spinners follow different rules. Plain perspective (1) allows both, but only at the
  // main frame. A known field of view (33) leaves just the aspect there. Zoom (17) keeps the field
  // of view open at frame 5 as well, until the tracker is locked.
  const Case cases[] = {
      {"perspective at the main frame", 1, 0, false, true, true},
      {"perspective elsewhere", 1, 5, false, false, false},
      {"known FOV at the main frame", 33, 0, false, false, true},
      {"known FOV elsewhere", 33, 5, false, false, false},
      {"zoom elsewhere", 17, 5, false, true, false},
      {"zoom locked", 17, 5, true, false, false},
      {"2-D", 6, 0, false, false, false},
  };
  for (const Case& c : cases) {
    // Trackers of earlier cases stay in the scene, but Select leaves only the new one selected, so
    // they do not affect the answer.
    const int32_t t = Planar(c.flags);
    if (c.locked) Lock(t);
    Select({t});
    doc.currentFrame = c.frame;
    const PlanarPanelView v = RefreshPlanarPanel(doc, panel);
    EXPECT_EQ(v.fovEnabled, c.fov) << c.what;
    EXPECT_EQ(v.aspectEnabled, c.aspect) << c.what;
  }
  // No 3-D tracker selected: the aspect only for a latched Create of a known aspect.
  Select({});
  doc.currentFrame = 0;
  // Runs through the 11 entries with Create off and on. Entries 8, 9 and 10 carry the flags 65, 97
  // and 81, the ones in the table with bit 64 set (64 + 1, 64 + 32 + 1, 64 + 16 + 1); no other
  // entry enables the aspect.
  for (int32_t e = 0; e < 11; ++e)
    for (int32_t create : {0, 1}) {
      UiState(doc).create_trk_mode = create;
      panel.motion = e;
      const PlanarPanelView v = RefreshPlanarPanel(doc, panel);
      EXPECT_FALSE(v.fovEnabled);
      EXPECT_EQ(v.aspectEnabled, create && (e == 8 || e == 9 || e == 10)) << e << " " << create;
    }
}

TEST_F(PlanarPanel, SizeShowsItsMagnitudeAndWidthOrHeight) {
  const int32_t a = Planar(1), b = Planar(1);
  scene.Fill([&] {
    // The sign of the stored size tells which measure it is: negative for a width, positive for a
    // height. So -2.5 shows as 2.5 with the width button checked, and the height button turns it
    // into +2.5 without changing the magnitude.
    doc.SetDouble(-2.5, A_TRACKER, a, TRACKER_PLNWIDTH);
    doc.SetDouble(-2.5, A_TRACKER, b, TRACKER_PLNWIDTH);
  });
  Select({a, b});
  PlanarPanelView v = RefreshPlanarPanel(doc, panel);
  EXPECT_TRUE(v.sizeEnabled);
  EXPECT_FALSE(v.sizeBlank);
  EXPECT_EQ(v.size, 2.5);
  EXPECT_EQ(v.widthCheck, 1);
  EXPECT_EQ(v.heightCheck, 0);
  Command(PPC_HEIGHT, 0, 1);
  EXPECT_EQ(Newest(), "Set to height controls");
  EXPECT_EQ(Dbl(a, TRACKER_PLNWIDTH), 2.5);
  EXPECT_EQ(Dbl(b, TRACKER_PLNWIDTH), 2.5);
  // Both sizes are positive now, 2.5 and 1.0, but as they differ the field is blank and neither
  // button is checked. The width button still works, and flips the sign of each tracker's own
  // size.
  scene.Fill([&] { doc.SetDouble(1.0, A_TRACKER, b, TRACKER_PLNWIDTH); });
  v = RefreshPlanarPanel(doc, panel);
  EXPECT_TRUE(v.sizeBlank);
  EXPECT_EQ(v.widthCheck + v.heightCheck, 0);
  Command(PPC_WIDTH, 0, 1);
  EXPECT_EQ(Newest(), "Set to width controls");
  EXPECT_EQ(Dbl(a, TRACKER_PLNWIDTH), -2.5);
  EXPECT_EQ(Dbl(b, TRACKER_PLNWIDTH), -1.0);
  // The spinner stores the size with the width's sign.
  PlanarSpinner sp;
  // Code 7 joins the bits 1, 2 and 4 that the drag test sends one by one as press, change and
  // release, so one call makes a finished edit. The last argument selects the width: true stores
  // -3.0, false stores 3.0.
  sp.Notify(doc, PPC_SIZE3D, 7, 3.0, false, false, true);
  EXPECT_EQ(Newest(), "Set planar 3D width or height");
  EXPECT_EQ(Dbl(a, TRACKER_PLNWIDTH), -3.0);
  sp.Notify(doc, PPC_SIZE3D, 7, 3.0, false, false, false);
  EXPECT_EQ(Dbl(b, TRACKER_PLNWIDTH), 3.0);
  Select({});
  EXPECT_FALSE(RefreshPlanarPanel(doc, panel).sizeEnabled);
}

TEST_F(PlanarPanel, ButtonsAndListsEditEverySelectedTrackerAsOneStep) {
  const int32_t a = Planar(6), b = Planar(1);
  Select({a, b});
  struct Case {
    int32_t id, code, state;
    const char* undo;
    int32_t attr, want;
  };
  // The selection mixes a 2-D and a 3-D tracker on purpose: these settings do not depend on the
  // motion type, and each edit has to reach both trackers in a single step.
  const Case cases[] = {
      {IDC_TRK_CHANNEL, 0, 4, "Planar Channel", TRACKER_CHANNEL, 4},
      {PPC_LIGHTING, 1, 1, "Planar Lighting", TRACKER_PLNMODEB, 1},
      {PPC_DETAIL, 1, 2, "Planar Detail", TRACKER_PLNMODEA, 2},
      {IDC_PLN_AUTOMASK, 0, 2, "Planar AutoMask enable", TRACKER_PLNAUTOMASK, 2},
      {PPC_ALPHA, 1, 2, "Alpha polarity", TRACKER_PLNALPHACH, 2},
  };
  for (const Case& c : cases) {
    const int32_t before = Undos();
    EXPECT_EQ(Command(c.id, c.code, c.state), PPA_NONE);
    EXPECT_EQ(Undos(), before + 1) << c.undo;
    EXPECT_EQ(Newest(), c.undo);
    EXPECT_EQ(Int(a, c.attr), c.want) << c.undo;
    EXPECT_EQ(Int(b, c.attr), c.want) << c.undo;
  }
  // A locked tracker is refused the automatic mask with the locked warning.
  Lock(b);
  // The automatic mask case above left both trackers at 2. The unlocked one now goes to 0 while
  // the locked one keeps its 2, so a locked tracker does not hold up the others.
  const int32_t complaints = scene.hooks.complaints;
  Command(IDC_PLN_AUTOMASK, 0, 0);
  EXPECT_EQ(Int(a, TRACKER_PLNAUTOMASK), 0);
  EXPECT_EQ(Int(b, TRACKER_PLNAUTOMASK), 2);
  EXPECT_GT(scene.hooks.complaints, complaints);
  // Executor buttons and the options panel.
  EXPECT_EQ(Command(CMD_ENABLE, 0, 1), PPA_EXECUTOR);
  EXPECT_EQ(Command(CMD_TRK_DONE, 0, 1), PPA_EXECUTOR);
  EXPECT_EQ(Command(IDC_PLN_MORE, 0, 0), PPA_OPTIONS);
  EXPECT_EQ(Command(IDC_PLN_MORE, 0, 0, false, true), PPA_SCRIPT_BAR);
  // This setting lives in the global AppToolSettings and not in the scene, so it outlasts the
  // fixture; the test finishes with it at 0.
  Command(IDC_PLN_SHOWRGB, 0, 1);
  EXPECT_EQ(AppToolSettings.show_planar_rgb, 1);
  EXPECT_EQ(RefreshPlanarPanel(doc, panel).showRGB, 1);
  Command(IDC_PLN_SHOWRGB, 0, 0);
  EXPECT_EQ(AppToolSettings.show_planar_rgb, 0);
}

TEST_F(PlanarPanel, EnableRightClickWithCtrlRemovesEveryEnableTransition) {
  const int32_t t = Planar(6);
  scene.Fill([&] {
    axs.SetTrkEnabled(t, 0, true);
    axs.SetTrkEnabled(t, 5, false);
    axs.SetTrkEnabled(t, 10, true);
  });
  Select({t});
  ASSERT_TRUE(axs.IsTrkEnabled(t, 0));
  ASSERT_FALSE(axs.IsTrkEnabled(t, 7));
  ASSERT_TRUE(axs.IsTrkEnabled(t, 12));
  // Frame 7 lies in the disabled stretch that runs from 5 up to the key at 10. The loop below
  // compares each frame with frame 0, so it demands one constant state but does not say which.
  doc.currentFrame = 7;
  Command(CMD_ENABLE, 1, 0, false, true);
  EXPECT_EQ(Newest(), "Delete tracker enable keys");
  // No transition is left: every frame reads the same.
  for (int32_t f : {0, 5, 7, 10, 12, 30}) EXPECT_EQ(axs.IsTrkEnabled(t, f), axs.IsTrkEnabled(t, 0)) << f;
}

TEST_F(PlanarPanel, SpinnersApplyTheirTableAndADragIsOneStep) {
  const int32_t a = Planar(6), b = Planar(6);
  Select({a, b});
  PlanarSpinner sp;
  struct Case {
    int32_t id;
    double value;
    const char* undo;
    int32_t attr;
    // The value expected in the row. It is kept apart from the spinner's value because gain is
    // stored converted, while the other settings are stored as entered.
    double want;
  };
  // Gain 1 stores 0.5, 0 stores 1.
  const Case cases[] = {
      {TPC_GAIN, 1.0, "Gain", TRACKER_GAIN, 0.5},
      {TPC_GAIN, 0.0, "Gain", TRACKER_GAIN, 1.0},
      {TPC_BRIGHT, 0.25, "Brightness", TRACKER_BRITE, 0.25},
      {TPC_PLN_ROTMAX, 0.03, "Set Rotation Search Range", TRACKER_PLNROTMAX, 0.03},
      {TPC_PLN_SCLMAX, 0.02, "Set Scale Search Range", TRACKER_PLNSCLMAX, 0.02},
      {TPC_PLN_AMDIFF, 0.2, "Set Auto-Mask Difference", TRACKER_PLNAMDIFF, 0.2},
      {TPC_PLN_AMCOVER, 0.7, "Set Auto-Mask Coverage", TRACKER_PLNAMCOVER, 0.7},
      {TPC_PLN_AMSPREAD, 0.05, "Set Auto-Mask Spread", TRACKER_PLNAMSPREAD, 0.05},
  };
  for (const Case& c : cases) {
    const int32_t before = Undos();
    // A full drag: press, a change to half the value, a change back, release. The half value must
    // neither survive in the row nor leave an undo step of its own.
    sp.Notify(doc, c.id, 1, c.value, false, false, false);
    sp.Notify(doc, c.id, 2, c.value * 0.5, false, false, false);
    sp.Notify(doc, c.id, 2, c.value, false, false, false);
    sp.Notify(doc, c.id, 4, c.value, false, false, false);
    EXPECT_EQ(Undos(), before + 1) << c.undo;
    EXPECT_EQ(Newest(), c.undo);
    EXPECT_DOUBLE_EQ(Dbl(a, c.attr), c.want) << c.undo;
    EXPECT_DOUBLE_EQ(Dbl(b, c.attr), c.want) << c.undo;
  }
  // Search sizes: a key at the frame, the other component kept.
  const Point s0 = axs.GetTrkSearch(a, 0);
  sp.Notify(doc, TPC_SRCHU, 7, 0.04, false, false, false);
  EXPECT_EQ(Newest(), "Set X Search Size");
  EXPECT_DOUBLE_EQ(axs.GetTrkSearch(a, 0).x, 0.04);
  EXPECT_DOUBLE_EQ(axs.GetTrkSearch(a, 0).y, s0.y);
  sp.Notify(doc, TPC_SRCHV, 7, 0.03, false, false, false);
  EXPECT_EQ(Newest(), "Set Y Search Size");
  EXPECT_DOUBLE_EQ(axs.GetTrkSearch(b, 0).y, 0.03);
  // A right-click on the keyed value deletes the search keys in a step of its own.
  sp.Notify(doc, TPC_SRCHU, 0x10, 0, false, true, false);
  EXPECT_EQ(Newest(), "Delete search key(s)");
  // Cancel abandons the drag.
  const std::string bytes = scene.Bytes();
  const int32_t before = Undos();
  sp.Notify(doc, TPC_BRIGHT, 1, 0.9, false, false, false);
  sp.Notify(doc, TPC_BRIGHT, 2, 0.9, false, false, false);
  // Code 8 ends the drag in place of the release code 4. The brightness must return to the 0.25
  // stored by the table above, with the scene bytes equal again.
  sp.Notify(doc, TPC_BRIGHT, 8, 0.9, false, false, false);
  EXPECT_EQ(Undos(), before);
  EXPECT_EQ(scene.Bytes(), bytes);
}

TEST_F(PlanarPanel, TheAspectAtTheMainFrameDeletesOtherKeysAndThePath) {
  const int32_t t = Planar(1);
  // Gives the tracker a second key at frame 10, with the corners shifted right by 0.05, so that
  // there is something for the aspect edit to delete.
  scene.Fill([&] {
    for (int k = 0; k < 4; ++k) SetPlnKey(axs, t, k, 10, Point(kTilted[k].x + 0.05, kTilted[k].y));
  });
  Select({t});
  doc.currentFrame = 0;
  PlanarSpinner sp;
  sp.Notify(doc, TPC_PLN_MEASURE, 7, 1.5, false, false, false);
  EXPECT_EQ(Newest(), "Set Planar Aspect");
  EXPECT_FALSE(IsPlnKeyed(axs, t, 10));
  ASSERT_TRUE(IsPlnKeyed(axs, t, 0));
  Point keys[4];
  for (int k = 0; k < 4; ++k) keys[k] = GetPlnKey(axs, t, k, 0);
  PlnPose pose;
  // The aspect is read back from the corners themselves: the edit has to move them so that the
  // pose recovered from them has an aspect of 1.5.
  ASSERT_NE(PlnPoseFromCorners(keys, axs.GetTrkShotAspect(t), &pose), 0);
  EXPECT_NEAR(pose.v[PLNPOSE_ASPECT], 1.5, 1e-3);
  // Away from the main frame nothing but the tracker's aspect changes.
  scene.Fill([&] {
    // The edit at the main frame deleted the keys at frame 10, so they are put back before the
    // spinner is used there.
    for (int k = 0; k < 4; ++k) SetPlnKey(axs, t, k, 10, kTilted[k]);
  });
  doc.currentFrame = 10;
  sp.Notify(doc, TPC_PLN_MEASURE, 7, 0.8, false, false, false);
  EXPECT_TRUE(IsPlnKeyed(axs, t, 10));
  EXPECT_EQ(GetPlnKey(axs, t, 1, 10).x, kTilted[1].x);
}

TEST_F(PlanarPanel, MotionTypeChangeOverAMixOfTrackers) {
  // Stands in for the message boxes: answers are consumed in order and the boxes shown are
  // recorded, so both the replies and the texts can be checked.
  ScriptedUi ui;
  const int32_t a = Planar(6), b = Planar(1, kSkewed), c = Planar(33);
  Select({a, b, c});
  PlnPose pose;
  // Preconditions for the two warnings: the skewed corners must give no pose and the tilted ones
  // must give one. The pose itself is not used.
  ASSERT_EQ(PlnPoseFromCorners(kSkewed, axs.GetTrkShotAspect(b), &pose), 0);
  ASSERT_NE(PlnPoseFromCorners(kTilted, axs.GetTrkShotAspect(a), &pose), 0);
  // To "3D Known Aspect": b admits no pose (first box), a and c are to adjust (second).
  struct Case {
    std::vector<int32_t> answers;
    bool applied;
  };
  const std::string before = scene.Bytes();
  const int32_t undos = Undos();
  // Cancel at either box has to leave everything as it was. The number of boxes equals the number
  // of answers, which shows that a cancel at the first one keeps the second from appearing.
  for (const Case& k : {Case{{UIA_CANCEL}, false}, Case{{UIA_OK, UIA_CANCEL}, false}}) {
    ui.boxes.clear();
    ui.answers.assign(k.answers.begin(), k.answers.end());
    EXPECT_EQ(PlnSetMotionType(doc, 8), k.applied);
    EXPECT_TRUE(scene.Bytes() == before);
    EXPECT_EQ(Undos(), undos);
    ASSERT_EQ(ui.boxes.size(), k.answers.size());
    EXPECT_EQ(ui.boxes[0].title, kPlnWarnTitle);
    EXPECT_EQ(ui.boxes[0].text, PlnInfeasibleText({"P" + std::to_string(b)}));
    // The mask keeps the low four bits, which hold the set of buttons, so other bits in the type
    // do not matter here.
    EXPECT_EQ(ui.boxes[0].type & 0xf, UIB_OKCANCEL);
    if (k.answers.size() > 1) {
      EXPECT_EQ(ui.boxes[1].text, PlnAdjustText({"P" + std::to_string(a), "P" + std::to_string(c)}));
      EXPECT_EQ(ui.boxes[1].type & 0xf, UIB_YESNOCANCEL);
    }
  }
  // No: the types change, the keys stay.
  ui.boxes.clear();
  // After No, all three trackers get flags 65, including b, which admits no pose; only the corner
  // keys are left alone.
  ui.answers = {UIA_OK, UIA_NO};
  EXPECT_TRUE(PlnSetMotionType(doc, 8));
  EXPECT_EQ(Newest(), "Planar motion type");
  EXPECT_EQ(Undos(), undos + 1);
  for (int32_t t : {a, b, c}) EXPECT_EQ(Int(t, TRACKER_PLNFLAGS), 65);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(GetPlnKey(axs, a, k, 0).x, kTilted[k].x);
  // Yes: the keys of a and c are constrained to their known aspect.
  scene.Fill([&] {
    // Doubling the shot aspect gives a known aspect that the tilted corners do not already have,
    // so that constraining them really moves them.
    axs.SetTrkAspect(a, 0, 2.0 * axs.GetTrkShotAspect(a));
    SetPlnFlags(axs, a, 6);
  });
  double fov = 0, want = 0;
  // The flags of entry 8 are set before the field of view and aspect are asked for, so both are
  // those of the type being changed to. ConstrainPlnCorners then rewrites expect in place, and Yes
  // has to produce the same corners.
  scene.Fill([&] { SetPlnFlags(axs, a, 65); });
  ASSERT_TRUE(GetPlnFovAspect(axs, a, 0, axs.GetTrkShotAspect(a), &fov, &want));
  Point expect[4] = {kTilted[0], kTilted[1], kTilted[2], kTilted[3]};
  ASSERT_TRUE(ConstrainPlnCorners(fov, want, expect, axs.GetTrkShotAspect(a)));
  ui.answers = {UIA_OK, UIA_YES};
  EXPECT_TRUE(PlnSetMotionType(doc, 8));
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(GetPlnKey(axs, a, k, 0).x, expect[k].x, 1e-9) << k;
    EXPECT_NEAR(GetPlnKey(axs, a, k, 0).y, expect[k].y, 1e-9) << k;
  }
  // Through the list: both selected trackers of different types in one step.
  Select({a, c});
  // No answers are scripted: with b left out and a 2-D type (entry 3, flags 6) as the target, the
  // change should go through without a question.
  ui.answers.clear();
  const int32_t n0 = Undos();
  Command(PPC_MOTION, 1, 3);
  EXPECT_EQ(Undos(), n0 + 1);
  EXPECT_EQ(Int(a, TRACKER_PLNFLAGS), 6);
  EXPECT_EQ(Int(c, TRACKER_PLNFLAGS), 6);
}

TEST_F(PlanarPanel, StackingSwapsWithTheNeighbourAndStopsAtTheTop) {
  const int32_t a = Planar(6), b = Planar(6);
  scene.Fill([&] {
    // The larger number is nearer the top. Moving up exchanges the two numbers, 10 and 20, so no
    // new value is needed; at the top there is no neighbour to exchange with and no undo step is
    // made.
    doc.SetLongId(10, A_TRACKER, a, TRACKER_PLNSTACK);
    doc.SetLongId(20, A_TRACKER, b, TRACKER_PLNSTACK);
  });
  Select({a});
  Command(IDC_PLN2_MOVE_UP_IN_ZORDER, 0, 0);
  EXPECT_EQ(Newest(), "Move planar up in stack");
  EXPECT_EQ(doc.GetLongId(A_TRACKER, a, TRACKER_PLNSTACK), 20);
  EXPECT_EQ(doc.GetLongId(A_TRACKER, b, TRACKER_PLNSTACK), 10);
  const int32_t n = Undos();
  Command(IDC_PLN2_MOVE_UP_IN_ZORDER, 0, 0);
  EXPECT_EQ(Undos(), n);
  EXPECT_EQ(doc.GetLongId(A_TRACKER, a, TRACKER_PLNSTACK), 20);
  Command(IDC_PLN2_MOVE_DOWN_IN_ZORDER, 0, 0);
  EXPECT_EQ(Newest(), "Move planar down in stack");
  EXPECT_EQ(doc.GetLongId(A_TRACKER, a, TRACKER_PLNSTACK), 10);
}

TEST_F(PlanarPanel, CircleAndTheCurrentMaskCommands) {
  const int32_t t = Planar(6);
  Select({t});
  Command(IDC_ROTO_CIRCLE, 0, 0);
  EXPECT_EQ(Newest(), "Create circular in-plane mask");
  ASSERT_EQ(PlnMaskCount(axs, t), 12);
  // Twelve points, 30 degrees apart, on a circle of radius 0.475 about (0.5, 0.5). The remainder
  // brings the expected angle into the range of atan2: for i = 9 it turns 270 degrees into -90.
  // Only the first point carries the flag that starts a mask.
  for (int32_t i = 0; i < 12; ++i) {
    const Point p = GetPlnMaskPoint(axs, t, i);
    EXPECT_NEAR(std::hypot(p.x - 0.5, p.y - 0.5), 0.475, 1e-12) << i;
    EXPECT_NEAR(std::atan2(p.y - 0.5, p.x - 0.5), std::remainder(i * M_PI / 6, 2 * M_PI), 1e-9) << i;
    EXPECT_EQ(GetPlnMaskFlags(axs, t, i), i == 0 ? PLNMASK_FIRST : 0) << i;
  }
  // Not the current mask: its commands do nothing and open no group.
  const int32_t n = Undos();
  Command(IDC_PLN2_PLUS_MINUS, 0, 1);
  EXPECT_EQ(Undos(), n);
  // A second mask, the first made current: up moves it after the second and "+/-"
  // then toggles the moved mask.
  Command(IDC_ROTO_CIRCLE, 0, 0);
  // The masks share one point list, 0 to 11 and 12 to 23, and a mask is named by the index of its
  // first point. Moving the first one up puts it after the second, so the current mask becomes 12.
  scene.Fill([&] { SetCurPlnMask(axs, t, 0); });
  Command(IDC_ROTO_MOVE_UP, 0, 0);
  EXPECT_EQ(Newest(), "Move in-plane mask up");
  int32_t cur = GetCurPlnMask(axs, nullptr);
  EXPECT_EQ(cur, 12);
  Command(IDC_PLN2_PLUS_MINUS, 0, 1);
  EXPECT_EQ(Newest(), "Toggle in-plane mask polarity");
  EXPECT_EQ(GetPlnMaskFlags(axs, t, 12), PLNMASK_FIRST | PLNMASK_EXCLUDE);
  EXPECT_EQ(GetPlnMaskFlags(axs, t, 0), PLNMASK_FIRST);
  // Moving down brings the mask back to index 0, and the exclude flag has to travel with its
  // points.
  Command(IDC_ROTO_MOVE_DOWN, 0, 0);
  EXPECT_EQ(GetPlnMaskFlags(axs, t, 0), PLNMASK_FIRST | PLNMASK_EXCLUDE);
  // Deletes the excluded mask, so the 12 points that remain are the plain one, now starting at 0.
  // No mask is current afterwards, which reads as -1.
  Command(IDC_ROTO_DELETE, 0, 0);
  EXPECT_EQ(Newest(), "Delete in-plane mask");
  EXPECT_EQ(PlnMaskCount(axs, t), 12);
  EXPECT_EQ(GetPlnMaskFlags(axs, t, 0), PLNMASK_FIRST);
  EXPECT_EQ(GetCurPlnMask(axs, nullptr), -1);
}

TEST_F(PlanarPanel, OptionsRefreshAndTheTrackerList) {
  const int32_t a = Planar(6), b = Planar(1), c = Planar(6);
  scene.Fill([&] {
    // The stack numbers 30, 10 and 20 make the front-to-back order a, c, b differ from the row
    // order, so an unsorted list would be noticed.
    doc.SetLongId(30, A_TRACKER, a, TRACKER_PLNSTACK);
    doc.SetLongId(10, A_TRACKER, b, TRACKER_PLNSTACK);
    doc.SetLongId(20, A_TRACKER, c, TRACKER_PLNSTACK);
    doc.SetInt(1, A_TRACKER, b, TRACKER_PLNALPHACH);
  });
  // Nothing selected: everything disabled, every planar tracker listed, front first.
  Select({});
  PlanarOptionsView v = RefreshPlanarOptions(doc);
  EXPECT_TRUE(v.locked);
  EXPECT_FALSE(v.alpha.enabled || v.stackEnabled || v.createEnabled || v.circleEnabled || v.maskEnabled);
  EXPECT_EQ(v.trackers, (std::vector<int32_t>{a, c, b}));
  EXPECT_EQ(v.names.front(), "P" + std::to_string(a));
  EXPECT_EQ(v.listSelection, -1);
  // Two with different alpha settings: no entry; the same: that entry.
  Select({a, b});
  EXPECT_EQ(RefreshPlanarOptions(doc).alpha.selection, -1);
  Select({a, c});
  v = RefreshPlanarOptions(doc);
  EXPECT_TRUE(v.alpha.enabled);
  EXPECT_EQ(v.alpha.selection, 0);
  // One locked tracker: the stack buttons only.
  Lock(b);
  Select({b});
  v = RefreshPlanarOptions(doc);
  EXPECT_TRUE(v.stackEnabled);
  EXPECT_FALSE(v.createEnabled || v.circleEnabled || v.maskEnabled || v.alpha.enabled);
  // The position in the sorted list and not the tracker's row: b has the lowest stack number and
  // so comes third.
  EXPECT_EQ(v.listSelection, 2);
  // The list: a row selects its tracker alone; the Delete key deletes it in one step.
  Command(PPC_TRKLIST, 1, 1);
  EXPECT_EQ(Newest(), "Select planar tracker");
  EXPECT_EQ(axs.NSelected(), 1);
  EXPECT_EQ(axs.NthSelected(0), c);
  // The rename code only asks the caller to start editing the name. PlnRenameTracker then makes
  // the change, and takes the list row, here c at 1.
  EXPECT_EQ(Command(PPC_TRKLIST, 2, 1), PPA_RENAME);
  PlnRenameTracker(doc, 1, "Sign");
  EXPECT_EQ(Newest(), "Set tracker name");
  const int32_t count = doc.GetSafeCount(A_TRACKER), n = Undos();
  // Deletes list row 0, which is a. Two trackers remain listed, so row 7 in the call below lies
  // past the end and must delete nothing.
  Command(PPC_TRKLIST, 30, 0);
  EXPECT_EQ(Undos(), n + 1);
  EXPECT_EQ(Newest(), "Delete tracker");
  EXPECT_EQ(doc.GetSafeCount(A_TRACKER), count - 1);
  Command(PPC_TRKLIST, 30, 7);  // outside the list
  EXPECT_EQ(doc.GetSafeCount(A_TRACKER), count - 1);
}

}  // namespace
