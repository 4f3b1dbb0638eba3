/*
 * Checks how spinner edits of blip settings, typed values, the settings rows and the re-blip box
 * change a scene document, and how many undo steps they leave. The AdvFeature fixture builds a
 * shot with four rendered frames of spots and installs hooks that serve them, so a re-blip reads
 * its images from memory. Tests send the begin, set, accept and cancel bits of a spinner, then
 * read back the stored values, the newest undo text and the blip count. The classic rows are
 * driven through the settings area instead, with ReblipPort taking the place of the panel window.
 */
#include "viewmodel/panels/advfeat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "features/blip.h"
#include "features/blipmax.h"
#include "features/testkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/node.h"
#include "uikit/areavals.h"
#include "viewmodel/panels/featpanel.h"

namespace {

using namespace feattest;

constexpr int32_t W = 128, H = 96;

// Frames in memory for the re-blips; counts the frames read.
class MemFeatureUi final : public FeatureHooks {
 public:
  explicit MemFeatureUi(MemFrames& frames) : frames_(frames) {}
  std::shared_ptr<BlipFrameSource> Frames(SceneDoc&) override {
    // The empty deleter makes this a pointer that doesn't own: frames_ is a reference to an object
    // held elsewhere, and the default deleter would try to free it when the last copy goes.
    return std::shared_ptr<BlipFrameSource>(&frames_, [](BlipFrameSource*) {});
  }

 private:
  MemFrames& frames_;
};

class AdvFeature : public BlipFixture {
 protected:
  void SetUp() override {
    // The hooks in place before are kept for TearDown. ui is a member of the fixture, so leaving
    // it installed would leave a dangling pointer behind after the test.
    prev_ = SetFeatureHooks(&ui);
    Fill([&] {
      doc.SetInt(W, A_SHOT, shot, SHOT_IMGWIDTH);
      doc.SetInt(H, A_SHOT, shot, SHOT_IMGHEIGHT);
      // The cast forces a floating-point division: 128 / 96 gives 1.333, where whole numbers would
      // give 1.
      doc.SetDouble(static_cast<double>(W) / H, A_SHOT, shot, SHOT_ASPECT);
      SetBlipDefaults(doc, shot, 3);
    });
    for (int32_t f = 0; f < 4; ++f) {
      std::vector<Spot> s = GridSpots(W, H, 14, 1.5, 9000, 7);
      // The spots drift half a pixel to the right per frame, so frame 3 is 1.5 pixels from frame
      // 0.
      for (Spot& p : s) p.x += 0.5 * f;
      frames.Put(shot, f, W, H, RenderSpots(W, H, s, 150, static_cast<uint32_t>(f + 1)));
    }
    // Re-blips are expected on frame 2. Frame 1 has an image too, so finding no blips there shows
    // that other frames were left alone.
    doc.currentFrame = 2;
  }
  void TearDown() override { SetFeatureHooks(prev_); }
  // Asks for the undo texts 0, 1, 2 and so on until there is none; the index that fails is the
  // number of steps. Index 0 is the newest.
  int32_t Steps() const {
    int32_t n = 0;
    Str s;
    while (doc.GetUndoText(s, n)) ++n;
    return n;
  }
  std::string Newest() const {
    Str s;
    doc.GetUndoText(s, 0);
    return s.Text();
  }
  int32_t MinLength() const { return doc.GetInt(A_OBJECT, scene.camera, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN); }
  // Runs a whole drag: bit 1 begins it, 2 sets a value and 4 accepts. Only the blip count on frame
  // 2 may depend on reblip; the number of steps and the label must be the same either way. The
  // return type is void because ASSERT_EQ needs that.
  void DragMinimumLength(bool reblip) {
    ASSERT_EQ(MinLength(), 12);
    const int32_t steps = Steps();
    EXPECT_TRUE(AdvFeatureSpinner(doc, drag, IDC_ADVF_MINTRKLEN, 1, 12, reblip));
    for (int32_t v = 13; v <= 20; ++v) {
      // The added 0.4 shows the conversion to a whole number: 13.4 must be stored as 13. The value
      // is read back after each move, so a drag writes to the document before it is accepted.
      EXPECT_TRUE(AdvFeatureSpinner(doc, drag, IDC_ADVF_MINTRKLEN, 2, v + 0.4, reblip));
      EXPECT_EQ(MinLength(), v);
    }
    EXPECT_TRUE(AdvFeatureSpinner(doc, drag, IDC_ADVF_MINTRKLEN, 4, 20, reblip));
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(Newest(), "Blip minimum track length");
    EXPECT_EQ(MinLength(), 20);
    // Comparing with the flag covers both runs: with reblip set more than 5 blips are needed,
    // without it a count of 5 or fewer passes.
    EXPECT_EQ(BlipCount(doc, shot, 2) > 5, reblip);
    EXPECT_EQ(BlipCount(doc, shot, 1), 0);  // the current frame only
    // One undo has to take back the setting and the blips together, and one redo has to bring both
    // back. Blips recorded in a step of their own would fail here.
    doc.UndoStep();
    EXPECT_EQ(MinLength(), 12);
    EXPECT_EQ(BlipCount(doc, shot, 2), 0);
    doc.RedoStep();
    EXPECT_EQ(MinLength(), 20);
    EXPECT_EQ(BlipCount(doc, shot, 2) > 5, reblip);
  }

  MemFeatureUi ui{frames};
  AdvSpinDrag drag;

 private:
  FeatureHooks* prev_ = nullptr;
};

// A drag of 1262 from 12 to 20 is one step holding the final value; with
// "Auto Re-blip" the current frame's blips come inside that step.
TEST_F(AdvFeature, SpinnerDragIsOneStep) { DragMinimumLength(false); }
TEST_F(AdvFeature, SpinnerDragWithReblipIsOneStep) { DragMinimumLength(true); }

TEST_F(AdvFeature, SpinnerCancelTypedValueAndOtherControls) {
  const int32_t steps = Steps();
  AdvFeatureSpinner(doc, drag, IDC_ADVF_MAXTRKCNT, 1, 120, false);
  AdvFeatureSpinner(doc, drag, IDC_ADVF_MAXTRKCNT, 2, 300, false);
  // Bit 8 cancels. The 300 written in mid-drag is dropped although it is passed again here; the
  // count returns to 120 and no step remains.
  AdvFeatureSpinner(doc, drag, IDC_ADVF_MAXTRKCNT, 8, 300, false);
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(doc.GetInt(A_OBJECT, scene.camera, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT), 120);
  // A value other than 0 would mean that the cancelled drag had left its undo group open.
  EXPECT_EQ(doc.holding, 0);
  // A typed value (or a right click's reset) comes as begin, set and accept at once.
  struct Case {
    int32_t id;
    double value;
    int32_t element, want;
    const char* label;
  } cases[] = {{IDC_ADVF_MAXTRKCNT, 349.6, OBJ_LINKPAR_MAXTRKCNT, 350, "Blip maximum tracker count"},
               {IDC_ADVF_MINTRKPERFRM, 30, OBJ_LINKPAR_MINTRKPERFRM, 30, "Blip minimum trackers/frame"},
               {IDC_ADVF_MINTRKPERFRM, 12, OBJ_LINKPAR_MINTRKPERFRM, 12, "Blip minimum trackers/frame"}};
  for (const Case& c : cases) {
    const int32_t before = Steps();
    // 349.6 has to give 350, and with 13.4 giving 13 in the drag test this means rounding to the
    // nearest number, not cutting off.
    AdvFeatureSpinner(doc, drag, c.id, 1 | 2 | 4, c.value, false);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(Newest(), c.label);
    EXPECT_EQ(doc.GetInt(A_OBJECT, scene.camera, OBJ_LINKPAR, c.element), c.want);
  }
  // An id that the handler doesn't know returns false and must not open an undo group, even with
  // the begin bit set.
  EXPECT_FALSE(AdvFeatureSpinner(doc, drag, 1222, 1 | 2 | 4, 3, false));
  EXPECT_EQ(doc.holding, 0);
}

// The settings area's own undo step takes the re-blip made while it is about
// to accept: once per accepted change.
class ReblipPort final : public AreaPort {
 public:
  ReblipPort(SceneDoc& doc, bool reblip) : doc_(doc), reblip_(reblip) {}
  void SendOwner(uint32_t msg, int64_t wparam) override {
    // The comma puts the re-blip and its count under the same condition, so reblips tells how
    // often the area announced an accepted change.
    if (msg == WM_GUIAREA_CHANGING && wparam == 0 && reblip_) ReblipCurrentFrame(doc_), ++reblips;
  }
  void SetText(GuiItem&, const std::string&) override {}
  void SetLabelText(GuiItem&, const std::string&) override {}
  std::string GetText(GuiItem&) override { return {}; }
  // The item's own value serves as the control's content. That lets a test write
  // area.items[0]->value to imitate the user, and SpinnerValue hands it back.
  void StoreSpinner(GuiItem& item, double v) override { item.value = v; }
  double SpinnerValue(GuiItem& item) override { return item.value; }
  void SetSpinnerKeyed(GuiItem&, bool) override {}
  void SetCheck(GuiItem& item, int32_t state) override { item.value = state; }
  bool IsChecked(GuiItem& item) override { return item.value != 0; }
  void CheckRadio(int32_t, int32_t, int32_t) override {}
  int32_t GetCurSel(GuiItem&) override { return 0; }
  void SetCurSel(GuiItem&, int32_t) override {}
  void ResetList(GuiItem&) override {}
  void AddListString(GuiItem&, const std::string&) override {}
  bool CtrlDown() override { return false; }
  bool ShiftDown() override { return false; }
  int32_t CurrentFrame() override { return doc_.currentFrame; }
  int32_t ActiveObject() override { return doc_.activeObject; }
  int32_t reblips = 0;

 private:
  SceneDoc& doc_;
  bool reblip_;
};

TEST_F(AdvFeature, ClassicRowChangeReblipsOnceAtAccept) {
  // Brings the stored values to their rows' types before the area is built and reads them.
  PrepareAdvFeatureValues(doc, shot);
  GuiAreaModel area;
  area.doc = &doc;
  area.SetIndexMap(&shot, 1);
  int32_t n = 0;
  const SettingDef* rows = AdvFeatureDefs(doc, shot, &n);
  ASSERT_EQ(n, kAdvFeatureClassicRows);
  area.AddDefs(rows, n);
  ReblipPort port(doc, true);
  AreaValues values(area, port);
  values.headless = true;
  values.Refresh(-1);
  ASSERT_EQ(area.items[0]->label, "Small Blip Size");
  EXPECT_EQ(area.items[0]->value, 7);
  const int32_t id = area.firstId;  // row 0
  const int32_t steps = Steps();
  // The low 16 bits carry the control's id and the high ones the spinner code: 1 begins, 2
  // changes, 4 accepts.
  values.OnSpinnerNotify(static_cast<uint32_t>(id) | (1u << 16));
  for (double v : {8.0, 9.0, 10.0}) {
    area.items[0]->value = v;
    values.OnSpinnerNotify(static_cast<uint32_t>(id) | (2u << 16));
  }
  // Three changes have come in by now, and none of them may re-blip; the accept below does it
  // once.
  EXPECT_EQ(port.reblips, 0);
  values.OnSpinnerNotify(static_cast<uint32_t>(id) | (4u << 16));
  EXPECT_EQ(port.reblips, 1);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(Newest(), "Small Blip Size");
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_SMLSIZE), 10);
  EXPECT_GT(BlipCount(doc, shot, 2), 5);
  doc.UndoStep();
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_SMLSIZE), 7);
  EXPECT_EQ(BlipCount(doc, shot, 2), 0);
}

// The rows read and write by type: numbers stored as the other kind are
// converted, missing ones take the default, and no step is made.
TEST_F(AdvFeature, ValuesTakeTheirRowsTypes) {
  Fill([&] {
    // Element 14 is stored as a double by the detection defaults.
    const int32_t zero = 0;
    // A zero of the wrong kind is still a value: it has to become the double 0.0, not be taken for
    // missing and replaced by the default 0.002.
    doc.PutNode(new Datum(DT_INT, &zero, 4), A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_SMLDENS);
    // Text can't be converted, so this row falls back to 0. The length 4 counts the terminating
    // null.
    doc.PutNode(new Datum(DT_STR, "yes", 4), A_SHOT, shot, SHOT_CORNERS);  // not a number
  });
  const int32_t steps = Steps();
  PrepareAdvFeatureValues(doc, shot);
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(doc.GetSafeType(A_SHOT, shot, SHOT_BLIPAR, 14), DT_INT);
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_BLIPAR, 14), 18);
  EXPECT_EQ(doc.GetSafeType(A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_SMLDENS), DT_DBL);
  EXPECT_EQ(doc.GetDouble(A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_SMLDENS), 0.0);
  EXPECT_EQ(doc.GetSafeType(A_SHOT, shot, SHOT_CORNERS), DT_INT);
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_CORNERS), 0);
  // Leaves SHOT_BLIPAR without its elements, so the second call has to supply defaults; the
  // density that was 0.0 above then reads 0.002.
  Fill([&] { doc.MakeNode(A_SHOT, shot, SHOT_BLIPAR); });
  PrepareAdvFeatureValues(doc, shot);
  // Defaults are given as shown: densities per thousand pixels.
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_SMLDENS), 0.002);
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_BIGSIZE), 15);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_BLIPAR, 20), 0.244);
}

TEST_F(AdvFeature, CameraViewTypeAndReblipBox) {
  SetCamViewType(doc, 5);
  EXPECT_EQ(Newest(), "Camera View Type");
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_CAMVUTYPE), 5);
  const int32_t steps = Steps();
  // Neither 7 nor -1 is accepted: the type stays 5 and no step is added.
  SetCamViewType(doc, 7);
  SetCamViewType(doc, -1);
  EXPECT_EQ(Steps(), steps);
  AdvFeatureView v;
  AdvFeatureRefresh(doc, v);
  EXPECT_EQ(v.camViewType, 5);
  EXPECT_EQ(v.linkPar[0], 12);
  EXPECT_EQ(v.linkPar[1], 120);
  EXPECT_FALSE(v.nn);
  EXPECT_STREQ(kCamViewTypeNames[4], "B/G Screen");
  // Checking "Auto Re-blip" turns the enforcement off only while trails with
  // a minimum are shown and enforced.
  struct Case {
    int32_t trails, minimum, enforce;
    bool checked, off;
  } cases[] = {{1, 5, 1, true, true}, {1, 5, 1, false, false}, {0, 5, 1, true, false},
               {1, 0, 1, true, false}, {1, 5, 0, true, false}};
  // The first case has all conditions met and turns the enforcement off. Each of the other four
  // changes one input of it (the box, the trails, the minimum, the enforcement), which is enough
  // to leave the preference as it was.
  for (const Case& c : cases) {
    SetPrefInt(PREF_showbliptrails, c.trails);
    SetPrefInt(PREF_minbliptrail, c.minimum);
    SetPrefInt(PREF_enforceBlipTrail, c.enforce);
    EXPECT_EQ(AdvFeatureReblipClicked(c.checked), c.off);
    EXPECT_EQ(PrefInt(PREF_enforceBlipTrail), c.off ? 0 : c.enforce);
  }
}

}  // namespace
