// The lens panels' model on a one-camera scene: the sensor texts, the lens
// mode questions, Make Key, the shown field-of-view track, key deletion by
// modifiers, checkline rows under the axis swap, the frame caption, the
// fisheye focal length, the zoom normalisation and its zero guard, the two
// refusals and the reset values of the Classic dialog, the solver-control
// rows, "(Set most to...)", key jumps, "+Keys", the four resets, spinner drags
// as one undo step each, and the lens-type undo record's panel swaps.
#include "viewmodel/panels/lenspanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "commands/menucmd.h"
#include "foundation/uihooks.h"
#include "lens/lensparms.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/trkscene.h"
#include "support/ui_script.h"
#include "viewmodel/panels/solverpanel.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {

// Fields of view are stored in radians; the tests write them in degrees and multiply by this.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Takes the place of the dialog layer and only counts calls. forced counts those swap requests
// that came with always set, adding the bool as 0 or 1.
class CountingLensHooks final : public LensUiHooks {
 public:
  int32_t swaps = 0, forced = 0, aborts = 0;
  bool SwapAdvLensDialog(SceneDoc&, bool always) override {
    ++swaps;
    forced += always;
    return true;
  }
  void SpinalAbort(SceneDoc&) override { ++aborts; }
};

// Every test gets a one-camera scene with a 36 mm plate of aspect 1.5 and no squeeze, which the
// sensor and focal length figures rely on. The counting hooks are installed for the test's
// duration and the previous ones put back afterwards.
class LensPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = SetLensUiHooks(&hooks);
    c = scene.camera;
    scene.Fill([&] {
      doc.SetDouble(36.0, A_SHOT, scene.shot, SHOT_PLATEW);
      doc.SetDouble(1.5, A_SHOT, scene.shot, SHOT_REFASP);
      doc.SetDouble(1.5, A_SHOT, scene.shot, SHOT_ASPECT);
      doc.SetDouble(1.0, A_SHOT, scene.shot, SHOT_SQEZ);
    });
  }
  void TearDown() override { SetLensUiHooks(prev_); }

  // Writes one sample of the solved track, OBJ_FOVHIST. Going through Fill keeps it out of the
  // undo list, so the step counts show only what the panel did.
  void Solved(int32_t f, double fov, int32_t valid) {
    const FOVKey k{fov, valid, 1};
    scene.Fill([&] { doc.SetValue(DT_FOVKEY, &k, 16, A_OBJECT, c, OBJ_FOVHIST, f); });
  }
  // The same for the known track, OBJ_FOVSEED. Tests give the two tracks different values to tell
  // which one was read or written.
  void Seed(int32_t f, double fov, int32_t valid) {
    const FOVKey k{fov, valid, 1};
    scene.Fill([&] { doc.SetValue(DT_FOVKEY, &k, 16, A_OBJECT, c, OBJ_FOVSEED, f); });
  }
  FOVKey Sample(int32_t attr, int32_t f) {
    FOVKey k{};
    doc.GetValue(DT_FOVKEY, &k, 16, A_OBJECT, c, attr, f);
    return k;
  }
  void Model(int32_t m) {
    scene.Fill([&] { SetObjAdvLensType(doc, c, m); });
  }
  std::string LastUndo() {
    Str s;
    return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
  }
  int32_t Undos() {
    int32_t n = 0;
    Str s;
    while (doc.GetUndoText(s, n)) ++n;
    return n;
  }
  // Computes the view afresh on each call, so a test always sees the document as it is now.
  LensPanelView View() {
    LensPanelView v;
    LensPanelValues(doc, &v);
    return v;
  }

  TrkScene scene{100};
  // A reference into scene, so scene has to be declared first: members are initialised in
  // declaration order.
  SceneDoc& doc = scene.doc;
  CountingLensHooks hooks;
  ScriptedUi ui;
  int32_t c = 0;

 private:
  LensUiHooks* prev_ = nullptr;
};

TEST_F(LensPanelTest, SensorTextsFollowSqueezeAndUnits) {
  struct Case {
    double squeeze, unit;
    const char* caption;
    const char* squeezeLine;
  };
  // 36 mm wide at aspect 1.5: 24 mm high; in inches 36 / 25.4 = 1.417, 0.945.
  const Case cases[] = {
      {1.0005, 1.0, "36.000 x 24.000 mm", "Anamorphic squeeze: none\r"},
      {1.002, 1.0, "36.000 x 24.000 mm", "Anamorphic squeeze: 1.002\r"},
      {1.0, 25.4, "1.417 x 0.945 in", "Anamorphic squeeze: none\r"},
      {1.0, 10.0, "3.600 x 2.400 mm", "Anamorphic squeeze: none\r"},
  };
  for (const Case& k : cases) {
    scene.Fill([&] { doc.SetDouble(k.squeeze, A_SHOT, scene.shot, SHOT_SQEZ); });
    SetPrefDouble(PREF_MMorIN, k.unit);
    EXPECT_EQ(View().sensor, k.caption) << k.unit;
    const std::string tip = LensSensorTip(doc);
    EXPECT_NE(tip.find(k.squeezeLine), std::string::npos) << tip;
    // The last occurrence starts exactly one sentence length before the end, which means the tip
    // closes with this sentence.
    EXPECT_EQ(tip.rfind("Click this button to open the 'Shot/Edit Shot' settings."),
              tip.size() - std::string("Click this button to open the 'Shot/Edit Shot' settings.").size());
  }
  // The preference is not part of the scene, so it is put back by hand for the tests that follow.
  SetPrefDouble(PREF_MMorIN, 1.0);
}

TEST_F(LensPanelTest, KnownAsksOnlyWithSolvedSamples) {
  // Without solved samples: no question, mode 0.
  scene.Fill([&] { doc.SetInt(1, A_OBJECT, c, OBJ_LENSMODE); });
  LensPanelCommand(doc, IDC_LNS_KNOWN, 0, 0, 1, -1, 0);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(ObjAttrInt(doc, c, OBJ_LENSMODE, -1), 0);
  EXPECT_EQ(LastUndo(), "Lens Mode");
  struct Case {
    int32_t answer;
    bool copied, cleared;
    int32_t mode;
  };
  // Yes copies the solved track and clears it, No only clears it, and Cancel leaves the tracks and
  // the mode as they were.
  const Case cases[] = {{UIA_YES, true, true, 0}, {UIA_NO, false, true, 0}, {UIA_CANCEL, false, false, 1}};
  for (const Case& k : cases) {
    // Each answer starts from mode 1 and an empty solved track, since the previous pass may have
    // changed both.
    scene.Fill([&] {
      doc.SetInt(1, A_OBJECT, c, OBJ_LENSMODE);
      ClearObjFovHist(doc, c);
    });
    Seed(0, 40 * kDeg, SAMPLE_KEY);
    Solved(0, 50 * kDeg, SAMPLE_KEY);  // keys: the copy re-interpolates the seed track from its keys
    Solved(1, 51 * kDeg, SAMPLE_KEY);
    ui.boxes.clear();
    ui.answers = {k.answer};
    const int32_t before = Undos();
    LensPanelCommand(doc, IDC_LNS_KNOWN, 0, 0, 1, -1, 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Copy solved FOV history to be the known seed FOV?");
    EXPECT_EQ(ui.boxes[0].type, UIB_YESNOCANCEL | UII_QUESTION);
    EXPECT_EQ(ObjHasSolvedFov(doc, c), !k.cleared) << k.answer;
    // The seed began at 40 degrees and the solve at 50, so the value itself tells whether the copy
    // took place.
    EXPECT_NEAR(Sample(OBJ_FOVSEED, 0).fov, (k.copied ? 50 : 40) * kDeg, 1e-12) << k.answer;
    EXPECT_EQ(ObjAttrInt(doc, c, OBJ_LENSMODE, -1), k.mode);
    EXPECT_EQ(Undos(), before + (k.answer == UIA_CANCEL ? 0 : 1));
  }
}

TEST_F(LensPanelTest, MakeKeyOnPlainSampleAndOnKey) {
  // The seed holds 40 degrees and the solve 50 on the same frame, so the new key shows which of
  // them it was made from.
  Seed(5, 40 * kDeg, 1);
  Solved(5, 50 * kDeg, SAMPLE_VALID);
  doc.currentFrame = 5;
  LensPanelCommand(doc, IDC_LNS_MAKEKEY, 0, 0, 0, -1, 0);
  EXPECT_EQ(LastUndo(), "Make FOV Key");
  EXPECT_EQ(Sample(OBJ_FOVSEED, 5).valid, SAMPLE_KEY);
  EXPECT_NEAR(Sample(OBJ_FOVSEED, 5).fov, 50 * kDeg, 1e-12);  // the shown value
  EXPECT_EQ(Sample(OBJ_FOVHIST, 5).valid, SAMPLE_VALID);      // the solved sample is unchanged
  Solved(5, 50 * kDeg, SAMPLE_KEY);
  // Icon 7 marks a frame that already has a key and 6 one without, so the icon tells what the next
  // press will do.
  EXPECT_EQ(View().keyIcon, 7);
  // On a key the same button works the other way: the solved key goes back to a plain valid sample
  // and keeps its place in the track.
  LensPanelCommand(doc, IDC_LNS_MAKEKEY, 0, 0, 0, -1, 0);
  EXPECT_EQ(Sample(OBJ_FOVHIST, 5).valid, SAMPLE_VALID);
  EXPECT_EQ(View().keyIcon, 6);
}

TEST_F(LensPanelTest, SeedPathFlagShowsAndEditsTheSeedTrack) {
  Seed(0, 40 * kDeg, 1);
  Solved(0, 50 * kDeg, 1);
  EXPECT_NEAR(View().fov, 50 * kDeg, 1e-12);
  // With this view flag set the panel shows the seed track even though a solved one exists.
  UiState(doc).SetViewFlag(0x20000, true);
  EXPECT_NEAR(View().fov, 40 * kDeg, 1e-12);
  // Begin, change and end in one call make a complete drag, so the edit is a finished step when
  // the call returns.
  LensPanelSpinner(doc, IDC_LNS_FOV, SPN_BEGIN | SPN_CHANGE | SPN_END, 30 * kDeg, 0);
  EXPECT_NEAR(Sample(OBJ_FOVSEED, 0).fov, 30 * kDeg, 1e-12);
  EXPECT_EQ(Sample(OBJ_FOVSEED, 0).valid, SAMPLE_KEY);
  // The edit goes to the track being shown; the solved 50 degrees stay.
  EXPECT_NEAR(Sample(OBJ_FOVHIST, 0).fov, 50 * kDeg, 1e-12);
  UiState(doc).SetViewFlag(0x20000, false);
}

TEST_F(LensPanelTest, RightClickModifiersDeleteFovKeys) {
  struct Case {
    int32_t keys;
    std::vector<int32_t> left;  // frames still keyed of 10, 20, 30 (current 20)
  };
  // Current frame 20: a plain click removes just that key, Shift removes it and those after it,
  // Control removes all three, and both together act like the plain click.
  const Case cases[] = {{0, {10, 30}},
                        {LENSKEY_SHIFT, {10}},
                        {LENSKEY_CTRL, {}},
                        {LENSKEY_CTRL | LENSKEY_SHIFT, {10, 30}}};
  for (const Case& k : cases) {
    // Earlier passes deleted some of these keys, so all three are set again.
    for (int32_t f : {10, 20, 30}) Seed(f, (30 + f) * kDeg, SAMPLE_KEY);
    doc.currentFrame = 20;
    LensPanelSpinner(doc, IDC_LNS_FOV, SPN_KEYCLICK, 0, k.keys);
    EXPECT_EQ(LastUndo(), "Delete FOV key(s)");
    std::vector<int32_t> left;
    for (int32_t f : {10, 20, 30})
      if (Sample(OBJ_FOVSEED, f).valid == SAMPLE_KEY) left.push_back(f);
    EXPECT_EQ(left, k.left) << k.keys;
  }
}

TEST_F(LensPanelTest, ChecklineRowsUnderTheAxisSwap) {
  EXPECT_EQ(ChecklineRowOf(ChecklineShownType(0x103, 1)), 5);  // "On Y Axis"
  EXPECT_STREQ(kChecklineRowTexts[5], "On Y Axis");
  // With axis setting 1 the type 0x302 is shown as 0x303 while 0x101 stays the same; with setting
  // 0 nothing is mapped.
  EXPECT_EQ(ChecklineShownType(0x302, 1), 0x303);
  EXPECT_EQ(ChecklineShownType(0x101, 1), 0x101);
  EXPECT_EQ(ChecklineShownType(0x103, 0), 0x103);
  int32_t line = -1;
  scene.Fill([&] {
    line = AddObjCheckline(doc, c);
    doc.SetInt(0x103, A_OBJECT, c, OBJ_CKLTYPE, line);
    doc.SetInt(1, A_SCENE, SCENE_AXES);
    std::unique_ptr<Thing> t(ChecklineThing::Make(doc, c, line, -1));
    // The new line is made the current thing, as the shown row, the kill button and the commands
    // below need a selected checkline.
    SetCurrentThing(doc, t.get());
  });
  EXPECT_EQ(View().cklRow, 5);
  EXPECT_EQ(View().killEnabled, 1);
  // The type is cleared so that 0x103 can only come from the command, which has to map row 5 back
  // through the axis swap before storing it.
  scene.Fill([&] { doc.SetInt(0, A_OBJECT, c, OBJ_CKLTYPE, line); });
  LensPanelCommand(doc, IDC_LNS_ORIENT, 1, 0, 0, 5, 0);
  EXPECT_EQ(doc.GetInt(A_OBJECT, c, OBJ_CKLTYPE, line), 0x103);
  EXPECT_EQ(LastUndo(), "Set checkline type");
  LensPanelCommand(doc, IDC_LNS_SWAPENDS, 0, 0, 0, -1, 0);
  // After the swap end 0 carries the x that end 1 had before, 0.2.
  EXPECT_NEAR(GetObjCkline(doc, c, line, 0).x, 0.2, 1e-12);
  EXPECT_EQ(LastUndo(), "Swap Checkline Ends");
  LensPanelCommand(doc, IDC_LNS_KILLLINE, 0, 0, 0, -1, 0);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT, c, OBJ_CKLINE), 0);
  EXPECT_EQ(LastUndo(), "Delete Checkline");
}

TEST_F(LensPanelTest, FrameCaptionAndFirstFrameNumber) {
  // -1 stands for no frame, because frame 0 is a valid choice.
  scene.Fill([&] { doc.SetInt(-1, A_OBJECT, c, OBJ_CKLFRM); });
  EXPECT_EQ(View().frameCaption, "(not set)");
  doc.currentFrame = 7;
  const int32_t before = Undos();
  LensPanelCommand(doc, IDC_LNS_FRAME, 0, 0, 0, -1, 0);  // left click: nothing
  EXPECT_EQ(doc.currentFrame, 7);
  EXPECT_EQ(Undos(), before);
  scene.Fill([&] { doc.SetInt(0, A_OBJECT, c, OBJ_CKLFRM); });
  SetPrefInt(PREF_first1, 1);
  // The preference changes only the printed number: the stored frame 0 reads as 1 when counting
  // starts at one.
  EXPECT_EQ(View().frameCaption, "At 1f");
  SetPrefInt(PREF_first1, 0);
  EXPECT_EQ(View().frameCaption, "At 0f");
  LensPanelCommand(doc, IDC_LNS_FRAME, 1, 0, 0, -1, 0);  // right click: the current frame
  // Stored as the plain index 7, whatever the numbering preference says.
  EXPECT_EQ(ObjAttrInt(doc, c, OBJ_CKLFRM, -1), 7);
  EXPECT_EQ(LastUndo(), "Set checkline frame");
}

TEST_F(LensPanelTest, FisheyeFocalFollowsScale) {
  // For model 10, parameter 4 is the Scale, which sets the focal length; the field of view is not
  // involved.
  Model(10);
  scene.Fill([&] { KeyObjAdvParm(doc, 4, c, 0, 0.5); });
  // padded width 36 x k 0.5 / Scale 0.5
  EXPECT_NEAR(View().focal, 36.0, 1e-9);
  EXPECT_EQ(View().focalKeyed, 1);
  LensPanelSpinner(doc, IDC_LNS_FOCAL, SPN_BEGIN | SPN_CHANGE | SPN_END, 18.0, 0);
  // The edit solves the same formula for Scale: 36 x 0.5 / 18 = 1.
  EXPECT_NEAR(GetObjAdvParm(doc, 4, c, 0), 1.0, 1e-12);
  EXPECT_EQ(LastUndo(), "Focal Length");
  // Scale at its lower limit 0 shows a blank (0) value instead of dividing by zero.
  scene.Fill([&] { KeyObjAdvParm(doc, 4, c, 0, 0.0); });
  EXPECT_EQ(View().focal, 0.0);
  EXPECT_TRUE(std::isfinite(View().focal));
  // Model 9: k 0.25.
  Model(9);
  scene.Fill([&] { KeyObjAdvParm(doc, 4, c, 0, 0.5); });
  // 36 x 0.25 / 0.5 = 18, half of what model 10 gives at the same Scale.
  EXPECT_NEAR(View().focal, 18.0, 1e-9);
}

TEST_F(LensPanelTest, SpinnerDragsAreOneUndoStepEach) {
  Seed(0, 40 * kDeg, 1);
  const int32_t base = Undos();
  LensPanelSpinner(doc, IDC_LNS_FOV, SPN_BEGIN, 40 * kDeg, 0);
  for (double d : {41.0, 42.0, 43.0}) LensPanelSpinner(doc, IDC_LNS_FOV, SPN_CHANGE, d * kDeg, 0);
  // While the drag is open its changes wait in pending, and only the end turns them into a step.
  EXPECT_EQ(doc.pending.Count() > 0, true);
  LensPanelSpinner(doc, IDC_LNS_FOV, SPN_END, 43 * kDeg, 0);
  EXPECT_EQ(Undos(), base + 1);
  EXPECT_EQ(LastUndo(), "Field of View");
  EXPECT_NEAR(Sample(OBJ_FOVSEED, 0).fov, 43 * kDeg, 1e-12);
  // A cancel leaves nothing.
  LensPanelSpinner(doc, IDC_LNS_DISTORT, SPN_BEGIN | SPN_CHANGE, 0.05, 0);
  // The new value is already in the document during the drag, so cancelling has to restore it and
  // not merely drop the step.
  EXPECT_NEAR(GetObjDistort(doc, c), 0.05, 1e-12);
  LensPanelSpinner(doc, IDC_LNS_DISTORT, SPN_CANCEL, 0.05, 0);
  EXPECT_EQ(GetObjDistort(doc, c), 0.0);
  EXPECT_EQ(Undos(), base + 1);
  EXPECT_EQ(doc.holding, 0);
  // One-shot edits, with their names.
  struct Case {
    int32_t id;
    double v;
    const char* name;
  };
  const Case cases[] = {{IDC_LNS_FOV, 50 * kDeg, "Field of View"},
                        {IDC_LNS_FOCAL, 30, "Focal Length"},
                        {IDC_LNS_DISTORT, 0.02, "Lens Distort"}};
  // The distortion case runs last and leaves the field of view alone, so the value set by focal
  // length 30 still stands for the checks below.
  for (const Case& k : cases) {
    LensPanelSpinner(doc, k.id, SPN_BEGIN | SPN_CHANGE | SPN_END, k.v, 0);
    EXPECT_EQ(LastUndo(), k.name);
  }
  // Focal 30 mm on a 36 mm plate: fov = 2 atan(18 / 30).
  EXPECT_NEAR(Sample(OBJ_FOVSEED, 0).fov, 2 * std::atan(18.0 / 30.0), 1e-12);
  // A dialog destroyed mid-drag leaves no open group.
  LensPanelSpinner(doc, IDC_LNS_FOV, SPN_BEGIN | SPN_CHANGE, 60 * kDeg, 0);
  // Confirms that a group really is open; without that the check after the destruction would be
  // empty.
  EXPECT_EQ(doc.holding, 1);
  // Closes the open drag as a cancel would: the 60 degrees are rolled back, the group is closed
  // and the abort hook is called once.
  LensDialogDestroyed(doc);
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(hooks.aborts, 1);
  EXPECT_NEAR(Sample(OBJ_FOVSEED, 0).fov, 2 * std::atan(18.0 / 30.0), 1e-12);
  doc.BeginUndo();  // the next group opens cleanly
  doc.AbandonUndo();
}

TEST_F(LensPanelTest, ZoomNormalisationAndItsZeroGuard) {
  Seed(0, 60 * kDeg, 1);
  scene.Fill([&] {
    doc.SetDouble(0.3, A_OBJECT, c, OBJ_DISTORT);
    // With this flag the dialog shows the coefficient multiplied by tan^2 of half the field of
    // view, while the document keeps the unscaled one.
    SetObjCalcFlags(doc, c, OCL_ZOOMDISTORT);
  });
  AdvLensView v;
  AdvLensValues(doc, &v);
  EXPECT_NEAR(v.values[0], 0.1, 1e-12);  // 0.3 tan^2(30 deg) = 0.3 / 3
  EXPECT_EQ(v.zoomMarked, 1);
  AdvLensSpinner(doc, IDC_ADV_QUAD, SPN_BEGIN | SPN_CHANGE | SPN_END, 0.1);
  // Writing divides by the same factor: 0.1 / (1/3) = 0.3, so entering the shown value again
  // changes nothing.
  EXPECT_NEAR(GetObjDistort(doc, c), 0.3, 1e-12);
  EXPECT_EQ(LastUndo(), "Quadratic Distortion");
  // At 90 degrees t = 1: stored values.
  Seed(0, 90 * kDeg, 1);
  AdvLensValues(doc, &v);
  EXPECT_NEAR(v.values[0], 0.3, 1e-12);
  // A field of view of 0: blank, and an edit changes nothing.
  Seed(0, 0.0, 1);
  AdvLensValues(doc, &v);
  // At zero the factor is 0, so an entered value could not be divided back; the field is blank and
  // the edit of 0.5 below is dropped.
  EXPECT_EQ(v.blank[0], 1);
  EXPECT_TRUE(std::isfinite(v.values[0]));
  AdvLensSpinner(doc, IDC_ADV_QUAD, SPN_BEGIN | SPN_CHANGE | SPN_END, 0.5);
  EXPECT_NEAR(GetObjDistort(doc, c), 0.3, 1e-12);
}

TEST_F(LensPanelTest, RefusalsAndReset) {
  struct Case {
    int32_t id;
    double distort, slope;
    bool refused;
  };
  // 2275 is refused while the distortion is 0 and 2277 while the slope is 1; a small change in
  // either lets the command through.
  const Case cases[] = {{2275, 0.0, 1.0, true},
                        {2275, 0.01, 1.0, false},
                        {2277, 0.0, 1.0, true},
                        {2277, 0.0, 1.1, false}};
  for (const Case& k : cases) {
    scene.Fill([&] {
      // The flags start cleared, so the first command is always a request to turn the calculation
      // on.
      SetObjCalcFlags(doc, c, 0);
      doc.SetDouble(k.distort, A_OBJECT, c, OBJ_DISTORT);
      doc.SetDouble(k.slope, A_OBJECT, c, OBJ_SQUASHSLOPE);
    });
    ui.boxes.clear();
    const int32_t before = Undos();
    AdvLensCommand(doc, k.id, 0, 0, -1);
    EXPECT_EQ(ui.boxes.size(), k.refused ? 1u : 0u) << k.id;
    EXPECT_EQ((GetObjCalcFlags(doc, c) & AdvLensCalcBit(k.id)) != 0, !k.refused) << k.id;
    EXPECT_EQ(Undos(), before + (k.refused ? 0 : 1));
    if (!k.refused) {
      EXPECT_EQ(LastUndo(), "Change distortion settings");
      AdvLensCommand(doc, k.id, 0, 0, -1);  // turning it off is never refused
      EXPECT_EQ(GetObjCalcFlags(doc, c) & AdvLensCalcBit(k.id), 0);
    }
  }
  // The last case was accepted and had emptied the list beforehand, so this shows that neither
  // turning it on nor turning it off raised a message.
  EXPECT_EQ(ui.boxes.empty(), true);
  scene.Fill([&] {
    // 0x1ff sets the low nine bits, one for each of the nine checks read back after the reset.
    SetObjCalcFlags(doc, c, 0x1ff);
    doc.SetDouble(0.2, A_OBJECT, c, OBJ_ECCENTRIC);
    doc.SetDouble(0.2, A_OBJECT, c, OBJ_SQUASHFOV);
    doc.SetDouble(0.1, A_OBJECT, c, OBJ_CUBIC);
  });
  AdvLensCommand(doc, IDC_ADV_RESET, 0, 0, -1);
  EXPECT_EQ(LastUndo(), "Reset lens distortion calculations");
  AdvLensView v;
  AdvLensValues(doc, &v);
  for (int32_t k = 0; k < 9; ++k) EXPECT_EQ(v.checks[k], 0) << k;
  EXPECT_EQ(v.values[1], 0.0);
  EXPECT_NEAR(v.values[5], 1.0, 1e-12);
  EXPECT_NEAR(v.values[6], 1.0, 1e-12);
  EXPECT_NEAR(v.values[7], 60 * kDeg, 1e-12);
}

TEST_F(LensPanelTest, SolverControlRowsAndPages) {
  // 256: page 0 parameters 0-8, page 1 9-17, page 2 18-22 then distance and shutter.
  EXPECT_EQ(SolverDialogRow(IDD_ANA6LENS, 1, 0).parm, 9);
  // Page 2 begins at parameter 18, so its row 4 is 18 + 4 = 22.
  EXPECT_EQ(SolverDialogRow(IDD_ANA6LENS, 2, 4).parm, 22);
  EXPECT_EQ(SolverDialogRow(IDD_ANA6LENS, 2, 5).kind, SCROW_ANADIST);
  EXPECT_EQ(SolverDialogRow(IDD_ANA6LENS, 2, 6).kind, SCROW_ROLL);
  EXPECT_EQ(SolverDialogRow(IDD_ANA6LENS, 2, 7).kind, SCROW_NONE);
  EXPECT_EQ(SolverDialogRow(IDD_ANA6MLENS, 1, 4).parm, 13);
  EXPECT_EQ(SolverDialogRow(IDD_ANA6MLENS, 1, 6).kind, SCROW_ROLL);
  EXPECT_EQ(SolverDialogRow(IDD_MODLENS, 0, 7).kind, SCROW_ROLL);
  EXPECT_EQ(SolverDialogRow(IDD_MODLENS, 0, 8).kind, SCROW_NONE);
  EXPECT_EQ(SolverDialogRow(IDD_RAD4LENS, 0, 8).kind, SCROW_ROLL);
  // Entry 0 belongs to lens type 1. Several types share a dialog, for instance 2 and 6 or 9 to 12.
  const int32_t dialogs[12] = {232, 255, 256, 258, 257, 255, 256, 257, 262, 262, 262, 262};
  for (int32_t m = 1; m <= 12; ++m) EXPECT_EQ(AdvLensDialogOf(m), dialogs[m - 1]) << m;
  EXPECT_STREQ(FisheyeCaption(10), "Equidistant Fisheye Solver Controls");
  // ROT of the anamorphic models is an angle of +-15 degrees.
  const SolverSpinSetup rot = SolverRowSetup(IDD_ANA6LENS, 3, SolverDialogRow(IDD_ANA6LENS, 2, 4));
  EXPECT_EQ(rot.kind, 4);
  // The limits are in radians: 0.2618 is 15 degrees, and the normal range ends at 0.0349, which is
  // 2 degrees.
  EXPECT_NEAR(rot.maximum, 0.2617993877991494, 1e-15);
  EXPECT_NEAR(rot.normalHi, 0.03490658503988659, 1e-15);
  // ROT has two solve modes where an ordinary coefficient has four, so commands that set modes
  // must treat it apart.
  EXPECT_EQ(SolverRowStates(3, SolverDialogRow(IDD_ANA6LENS, 2, 4)), 2);
  EXPECT_EQ(SolverRowStates(3, SolverDialogRow(IDD_ANA6LENS, 0, 0)), 4);
  // Pages of the two paged dialogs are kept apart.
  bool relayout = false;
  // The dialog is tied to the camera's lens type; with type 3 the 256 dialog reports itself as the
  // camera's own.
  Model(3);
  SolverControlCommand(doc, IDD_ANA6LENS, IDC_SC_PAGE2, 0, 0, -1, &relayout);
  EXPECT_TRUE(relayout);
  EXPECT_EQ(SolverDialogPage(IDD_ANA6LENS), 2);
  EXPECT_EQ(SolverDialogPage(IDD_ANA6MLENS), 0);
  SolverPanelLook look;
  SolverControlValues(doc, IDD_ANA6LENS, &look);
  EXPECT_EQ(look.own, 1);
  EXPECT_EQ(look.rows[4].label, "ROT");
  EXPECT_EQ(look.rows[5].label, "Anam.Distance");
  EXPECT_EQ(look.rows[6].label, "Rolling shutter");
  // Page 2 uses rows 0 to 6, so row 7 has to be hidden rather than keep what another page put
  // there.
  EXPECT_EQ(look.rows[7].shown, 0);
  // The page is remembered outside the document, so it is set back for later tests.
  SolverDialogPage(IDD_ANA6LENS) = 0;
}

TEST_F(LensPanelTest, SetMostAnimateByFrameOnAnamorphic) {
  Model(3);
  SolverControlCommand(doc, IDD_ANA6LENS, IDC_SC_SETMOST, 1, 0, 4, nullptr);
  EXPECT_EQ(LastUndo(), "Set multiple solve modes");
  for (int32_t i = 0; i < ObjLensParmCount(3); ++i) {
    const std::string name = LensParmName(3, i);
    // The centre and rotation parameters cannot take mode 3 and are set to 1 instead, so the
    // command must choose per parameter and not write one mode to all.
    const bool fixed = name == "HCTR" || name == "VCTR" || name == "ROT";
    EXPECT_EQ(GetObjAdvParmMode(doc, i, c), fixed ? 1 : 3) << name;
  }
}

TEST_F(LensPanelTest, JumpsAddKeysAndResets) {
  Model(2);
  scene.Fill([&] {
    KeyObjAdvParm(doc, 0, c, 20, 0.01);
    KeyObjAdvParm(doc, 1, c, 40, 0.02);
  });
  struct Jump {
    int32_t from, id, to;
  };
  // Jumps look at the keys of all parameters together, here 20 from one and 40 from another. From
  // a key they move on to the next one; past the last key they stop at the shot's ends, 0 and 99.
  const Jump jumps[] = {{30, IDC_SC_PREVKEY, 20}, {20, IDC_SC_PREVKEY, 0},  {0, IDC_SC_PREVKEY, 0},
                        {30, IDC_SC_NEXTKEY, 40}, {40, IDC_SC_NEXTKEY, 99}, {99, IDC_SC_NEXTKEY, 99}};
  for (const Jump& j : jumps) {
    doc.currentFrame = j.from;
    SolverControlCommand(doc, IDD_RAD4LENS, j.id, 0, 0, -1, nullptr);
    EXPECT_EQ(doc.currentFrame, j.to) << j.from << " " << j.id;
  }
  // "+Keys" with Control while playing backwards: every keyed frame from 30 back.
  scene.Fill([&] {
    // Parameter 3 is the one set to animate at keys, so it is where new keys are looked for.
    doc.SetChar(ADVPARM_ANIMATE_KEYS, A_OBJECT, c, OBJ_ADVPARMMODE, 3);
    KeyObjAdvParm(doc, 1, c, 10, 0.03);
  });
  doc.currentFrame = 30;
  // The sign of the playback rate gives the direction. Backwards from 30 the keyed frames are 20
  // and 10, so 40 must stay without a new key.
  MenuStateOf(doc).pbrate = -1.0;
  SolverControlCommand(doc, IDD_RAD4LENS, IDC_SC_ADDKEYS, 0, LENSKEY_CTRL, -1, nullptr);
  // Positive again, so the Shift reset below works forwards from the current frame.
  MenuStateOf(doc).pbrate = 0.001;
  EXPECT_EQ(LastUndo(), "Add keys on at-keys parameters");
  EXPECT_GE(FindObjAdvParmKey(doc, 3, c, 20), 0);
  EXPECT_GE(FindObjAdvParmKey(doc, 3, c, 10), 0);
  EXPECT_LT(FindObjAdvParmKey(doc, 3, c, 40), 0);
  EXPECT_LT(FindObjAdvParmKey(doc, 3, c, 30), 0);  // no lens key there
  // The four resets.
  struct Reset {
    int32_t keys;
    const char* name;
  };
  const Reset resets[] = {{0, "Reset advanced lens key values"},
                          {LENSKEY_SHIFT, "Delete advanced lens keys"},
                          {LENSKEY_CTRL, "Delete advanced lens keys"},
                          {LENSKEY_CTRL | LENSKEY_SHIFT, "Reset lens distortion calculations"}};
  for (const Reset& r : resets) {
    scene.Fill([&] {
      // Parameter 0 gets mode 1 and the rest mode 2, so a reset has both a calculated and an
      // animated parameter to treat differently.
      for (int32_t i = 0; i < 8; ++i) doc.SetChar(i == 0 ? 1 : 2, A_OBJECT, c, OBJ_ADVPARMMODE, i);
      KeyObjAdvParm(doc, 1, c, 10, 0.03);
      KeyObjAdvParm(doc, 1, c, 40, 0.02);
      KeyObjAdvParm(doc, 0, c, 20, 0.01);
    });
    doc.currentFrame = 30;
    SolverControlCommand(doc, IDD_RAD4LENS, IDC_ADV_RESET, 0, r.keys, -1, nullptr);
    EXPECT_EQ(LastUndo(), r.name);
    const bool k10 = FindObjAdvParmKey(doc, 1, c, 10) >= 0, k40 = FindObjAdvParmKey(doc, 1, c, 40) >= 0;
    switch (r.keys) {
      case 0:  // keys of the animated parameter kept at identity, the calculated one's gone
        EXPECT_TRUE(k10 && k40);
        // Without modifiers the keys keep their frames and only their values go back to the
        // parameter's default.
        EXPECT_EQ(GetObjAdvParm(doc, 1, c, 40), LensParmDefault(2, 1));
        EXPECT_LT(FindObjAdvParmKey(doc, 0, c, 20), 0);
        break;
      // From frame 30 onwards the key at 40 goes, while the one at 10 lies before it and stays.
      case LENSKEY_SHIFT: EXPECT_TRUE(k10 && !k40); break;
      case LENSKEY_CTRL: EXPECT_TRUE(!k10 && !k40); break;
      default:
        // Both modifiers together do the full reset, so every one of the eight parameters must be
        // back in mode 0.
        for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(GetObjAdvParmMode(doc, i, c), 0) << i;
        break;
    }
  }
}

TEST_F(LensPanelTest, ModelChangeUndoSwapsThePanel) {
  // A new scene's camera already has lens type 1, so asking for it reports false and leaves no
  // step.
  EXPECT_FALSE(ChangeCameraLensModel(doc, c, 1));  // the same model: nothing
  const int32_t base = Undos();
  // The command takes a position in the list, not a lens type, so type 10 is converted first.
  LensPanelCommand(doc, IDC_LNS_MODEL, 1, 0, 0, LensModelListPos(10), 0);
  EXPECT_EQ(GetObjAdvLensType(doc, c), 10);
  EXPECT_EQ(LastUndo(), "Change adv lens type");
  EXPECT_EQ(Undos(), base + 1);
  EXPECT_EQ(hooks.swaps, 1);  // the change itself swaps (always)
  EXPECT_EQ(hooks.forced, 1);
  doc.UndoStep();
  EXPECT_EQ(GetObjAdvLensType(doc, c), 1);
  EXPECT_EQ(hooks.swaps, 2);  // the record put before the change
  doc.RedoStep();
  EXPECT_EQ(GetObjAdvLensType(doc, c), 10);
  EXPECT_EQ(hooks.swaps, 3);  // the record put after it
  // Undo and redo ask for a swap without always, so forced stays at the one call made by the
  // change itself.
  EXPECT_EQ(hooks.forced, 1);
  ChangeAdvLensTypeUndo rec(&doc, 0);
  Str d;
  rec.Describe(d);
  EXPECT_STREQ(d.Text(), "Chg AdvLensType panel");
  EXPECT_EQ(rec.MemSize(), 24);
  // Headless (no dialog open): nothing happens and nothing fails.
  SetLensUiHooks(nullptr);
  // With no hooks installed the undo must still restore the lens type.
  doc.UndoStep();
  EXPECT_EQ(GetObjAdvLensType(doc, c), 1);
  // Put back before the test ends, so TearDown finds the state SetUp made.
  SetLensUiHooks(&hooks);
}

}  // namespace
