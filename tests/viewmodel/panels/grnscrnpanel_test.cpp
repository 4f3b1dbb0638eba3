/*
 * Runs the green-screen keying functions on a fixture document and checks the stored shot
 * attributes together with the undo list. Each test takes the step count, makes its calls, then
 * compares the count, the newest label and the values. The key settings are document attributes
 * and undoable, while the overlay alpha, matte view and colour pick sit in UiState and must leave
 * the undo list alone. Spinner calls share one drag object, so they have to come in order: begin,
 * change, then end or cancel.
 */
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/grnscrnpanel.h"

#include <gtest/gtest.h>

#include <string>

#include "features/testkit.h"
#include "foundation/config.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"

namespace {

class ScreenKeying : public feattest::BlipFixture {
 protected:
  // Asks for undo texts from index 0, the newest, until there is none, so the first failing index
  // is the number of steps.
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
  double Attr(int32_t a) const { return doc.GetDouble(A_SHOT, shot, a); }
  int32_t Enabled() const { return doc.GetInt(A_SHOT, shot, SHOT_SCNENA); }
  // The type is checked first, so an attribute that does not hold an integer reads as 0.
  int32_t Coco() const {
    return doc.GetSafeType(A_OBJECT, scene.camera, OBJ_COCO) == DT_INT ? doc.GetInt(A_OBJECT, scene.camera, OBJ_COCO) : 0;
  }
  ScreenKeyDrag drag;
};

constexpr int32_t kCcf2 = static_cast<int32_t>(ConfigTag("ccf2"));

}  // namespace

TEST_F(ScreenKeying, SetupIsOneStepOnlyOnAnUnkeyedShot) {
  ASSERT_EQ(Enabled(), 0);
  // The second pass clears the enable flag but leaves the camera at kCcf2, so the step must come
  // from enabling alone.
  for (bool preset : {false, true}) {
    if (preset) {
      Fill([&] {
        doc.SetInt(0, A_SHOT, shot, SHOT_SCNENA);
        doc.SetInt(kCcf2, A_OBJECT, scene.camera, OBJ_COCO);
      });
    }
    const int32_t steps = Steps();
    EXPECT_TRUE(SetupShotForKeying(doc));
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(Newest(), "Setup for green-screen");
    EXPECT_EQ(Enabled(), 1);
    EXPECT_EQ(Coco(), kCcf2);
    // A keyed shot: nothing changes.
    EXPECT_FALSE(SetupShotForKeying(doc));
    EXPECT_EQ(Steps(), steps + 1);
  }
}

TEST_F(ScreenKeying, HueDragIsOneStepWithTheFinalValue) {
  ASSERT_EQ(Attr(SHOT_SCNHUE), -135);
  const int32_t steps = Steps();
  // In the flags, 1 opens the drag, 2 carries a value, 4 closes it and 8 cancels it.
  EXPECT_TRUE(ScreenKeyingSpinner(doc, drag, IDC_GS_HUE, 1, -135));
  // Half steps are exact in a double, so the loop does reach -120, after 30 changes.
  for (double v = -134.5; v <= -120; v += 0.5) EXPECT_TRUE(ScreenKeyingSpinner(doc, drag, IDC_GS_HUE, 2, v));
  EXPECT_TRUE(ScreenKeyingSpinner(doc, drag, IDC_GS_HUE, 4, -120));
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(Newest(), "Greenscreen hue");
  EXPECT_EQ(Attr(SHOT_SCNHUE), -120);
  doc.UndoStep();
  EXPECT_EQ(Attr(SHOT_SCNHUE), -135);
  // Unrounded, under each spinner's own label; a cancelled drag leaves nothing.
  EXPECT_TRUE(ScreenKeyingSpinner(doc, drag, IDC_GS_COVERAGE, 1 | 2 | 4, 61.37));
  EXPECT_EQ(Attr(SHOT_SCNCOV), 61.37);
  EXPECT_EQ(Newest(), "Greenscreen coverage");
  const int32_t after = Steps();
  EXPECT_TRUE(ScreenKeyingSpinner(doc, drag, IDC_GS_RADIUS, 1 | 2, 33));
  EXPECT_TRUE(ScreenKeyingSpinner(doc, drag, IDC_GS_RADIUS, 8, 33));
  EXPECT_EQ(Attr(SHOT_SCNRAD), 20);
  EXPECT_EQ(Steps(), after);
  EXPECT_FALSE(ScreenKeyingSpinner(doc, drag, 1234, 2, 1));
}

TEST_F(ScreenKeying, OverlayAlphaIsNeverAStep) {
  const int32_t steps = Steps();
  for (int32_t flags : {1, 2, 2, 4}) EXPECT_TRUE(ScreenKeyingSpinner(doc, drag, IDC_GS_ALPHA, flags, 0.8));
  EXPECT_EQ(UiState(doc).gscreen_alpha, 0.8);
  EXPECT_EQ(Steps(), steps);
  for (int32_t id : {IDC_GS_MASK, IDC_GS_EYEDROPPER}) EXPECT_TRUE(ScreenKeyingCommand(doc, id, 0, 0));
  EXPECT_EQ(UiState(doc).showGreenScreenMatte, 1);
  EXPECT_EQ(UiState(doc).pickMatteColor, 1);
  EXPECT_EQ(Steps(), steps);
}

TEST_F(ScreenKeying, CommandsAndReset) {
  const int32_t steps = Steps();
  EXPECT_TRUE(ScreenKeyingCommand(doc, IDC_GS_ENABLE, 0, 0));
  EXPECT_EQ(Enabled(), 1);
  EXPECT_EQ(Newest(), "Green-screen enable");
  // The swatch only on a chosen colour (code 0).
  EXPECT_TRUE(ScreenKeyingCommand(doc, IDC_GS_SWATCH, 1, 0x00FF00));
  // Code 1 is accepted as handled, yet the count still holds only the enable step.
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_TRUE(ScreenKeyingCommand(doc, IDC_GS_SWATCH, 0, 0x00FF00));
  EXPECT_EQ(Newest(), "Set color from swatch");
  EXPECT_NEAR(Attr(SHOT_SCNCHROMA), 0.886, 5e-4);
  EXPECT_EQ(Attr(SHOT_SCNLUMA), 0);
  // Moves three settings off their defaults (3, 150, 10 against 10, 20, 75), so the checks after
  // the reset cannot pass on untouched values.
  Fill([&] {
    doc.SetDouble(3, A_SHOT, shot, SHOT_SCNHUETOL);
    doc.SetDouble(150, A_SHOT, shot, SHOT_SCNRAD);
    doc.SetDouble(10, A_SHOT, shot, SHOT_SCNCOV);
  });
  UiState(doc).gscreen_alpha = 0.9, UiState(doc).showGreenScreenMatte = 1, UiState(doc).pickMatteColor = 1;
  const int32_t before = Steps();
  EXPECT_TRUE(ScreenKeyingCommand(doc, IDC_GS_RESET, 0, 0));
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(Newest(), "Set greenscreen to defaults");
  EXPECT_EQ(Enabled(), 0);
  const struct {
    int32_t attr;
    double value;
  } defaults[] = {{SHOT_SCNLUMA, 0.375}, {SHOT_SCNCHROMA, 0.25}, {SHOT_SCNHUE, -135},
                  {SHOT_SCNHUETOL, 10},  {SHOT_SCNRAD, 20},      {SHOT_SCNCOV, 75}};
  for (const auto& d : defaults) EXPECT_EQ(Attr(d.attr), d.value) << d.attr;
  // The alpha goes back to the user's preference, not to a constant.
  EXPECT_EQ(UiState(doc).gscreen_alpha, PrefDouble(PREF_gscreenOverlayAlpha));
  EXPECT_EQ(UiState(doc).showGreenScreenMatte, 0);
  EXPECT_EQ(UiState(doc).pickMatteColor, 0);
  ScreenKeyingView v;
  ScreenKeyingRefresh(doc, v);
  // The swatch colour expected for the reset luma 0.375, chroma 0.25 and hue -135.
  EXPECT_EQ(v.swatchR, 91);
  EXPECT_EQ(v.swatchG, 255);
  EXPECT_EQ(v.swatchB, 91);
  EXPECT_EQ(v.values[2], -135);
  EXPECT_FALSE(v.enabled);
}
