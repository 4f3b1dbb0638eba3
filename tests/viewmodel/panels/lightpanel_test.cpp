// The Lights panel's commands, what it shows, the distance spinner and the
// tracker picks of a ray.
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/lightpanel.h"

#include <gtest/gtest.h>

#include <string>

#include "mesh/linkkit.h"
#include "scenedb/genkey.h"
#include "tracking/lights.h"

namespace {

using namespace meshtest;

std::string NewestUndo(SceneDoc& doc, int32_t n = 0) {
  Str out;
  return doc.GetUndoText(out, n) ? out.Text() : "";
}

void Cmd(SceneDoc& doc, int32_t id, int32_t value = 0, int32_t code = 0, const std::string& text = "") {
  LightPanelCommand(doc, id, code, text, value);
}

TEST(LightPanelTest, LightsRaysAndTheirTexts) {
  LinkScene s;
  SceneDoc& doc = s.doc;
  LightPanelView v = LightPanelValues(doc);
  EXPECT_EQ(v.chosen, -1);
  EXPECT_FALSE(v.farEnabled);
  EXPECT_EQ(v.swatchColor, 0x404040);
  EXPECT_EQ(v.rayText, "None");
  EXPECT_EQ(v.timing, -1);

  Cmd(doc, IDC_LIGHT_NEW);
  EXPECT_EQ(NewestUndo(doc), "Add Light");
  v = LightPanelValues(doc);
  ASSERT_EQ(v.names, std::vector<std::string>{"Light01"});
  EXPECT_EQ(v.chosen, 0);
  EXPECT_EQ(v.rayText, "None");
  EXPECT_EQ(v.timing, 0);
  EXPECT_EQ(v.swatchColor, 0xFFFFFF);
  EXPECT_FALSE(v.rayEnabled);

  // Three rays, then a fourth: 4/4, and the next two clicks set its ends.
  for (int i = 0; i < 3; ++i) Cmd(doc, IDC_LIGHT_NEWRAY);
  EXPECT_EQ(NewestUndo(doc), "New Ray");
  UiState(doc).rayPickMode = 0;
  Cmd(doc, IDC_LIGHT_NEWRAY);
  v = LightPanelValues(doc);
  EXPECT_EQ(v.rayText, "4/4");
  EXPECT_TRUE(v.sourcePressed);
  const int32_t t0 = s.Tracker(s.camera, true, Vector(1, 0, 0)), t1 = s.Tracker(s.camera, true, Vector(2, 0, 0));
  s.Fill([&] {
    doc.SetString("Alpha", A_TRACKER, t0, TRACKER_NAME);
    doc.SetString("Beta", A_TRACKER, t1, TRACKER_NAME);
  });
  EXPECT_TRUE(LightRayViewClick(doc, t0));
  EXPECT_EQ(NewestUndo(doc), "Set ray to tracker");
  EXPECT_EQ(UiState(doc).rayPickMode, 2);
  EXPECT_TRUE(LightPanelValues(doc).targetPressed);
  EXPECT_TRUE(LightRayViewClick(doc, t0));
  EXPECT_EQ(UiState(doc).rayPickMode, 0);
  v = LightPanelValues(doc);
  EXPECT_EQ(v.sourceText, "Alpha");
  EXPECT_EQ(v.targetText, "(highlight)");
  EXPECT_FALSE(LightRayViewClick(doc, t1)) << "the pick is over";
  LiteAxs lites(doc);
  EXPECT_EQ(lites.RaySource(0, 3), t0);
  EXPECT_EQ(lites.RayTarget(0, 3), t0);
  // The target button pressed: the next click is the target.
  Cmd(doc, IDC_LIGHT_TARGET, 1);
  LightRayViewClick(doc, t1);
  EXPECT_EQ(LightPanelValues(doc).targetText, "Beta");

  // ">" on the last ray wraps to the first; "<" on the first to the last.
  Cmd(doc, IDC_LIGHT_NEXTRAY);
  EXPECT_EQ(LightPanelValues(doc).rayText, "1/4");
  EXPECT_EQ(NewestUndo(doc), "Next Ray");
  Cmd(doc, IDC_LIGHT_PREVRAY);
  EXPECT_EQ(LightPanelValues(doc).rayText, "4/4");
  Cmd(doc, IDC_LIGHT_DELRAY);
  EXPECT_EQ(NewestUndo(doc), "Kill Ray");
  v = LightPanelValues(doc);
  EXPECT_EQ(v.rayText, "None(3)");
  EXPECT_FALSE(v.rayEnabled);
  EXPECT_EQ(v.sourceText, "None");
}

TEST(LightPanelTest, WrapsWithoutRaysRenamesLocksAndColours) {
  LinkScene s;
  SceneDoc& doc = s.doc;
  Cmd(doc, IDC_LIGHT_NEW);
  Cmd(doc, IDC_LIGHT_NEXTRAY);
  EXPECT_EQ(LightPanelValues(doc).rayText, "None");
  Cmd(doc, IDC_LIGHT_PREVRAY);
  EXPECT_EQ(LightPanelValues(doc).rayText, "None");

  // Letter by letter: one step.
  const int32_t steps = [&] {
    int32_t n = 0;
    Str t;
    while (doc.GetUndoText(t, n)) ++n;
    return n;
  }();
  for (const char* text : {"S", "Su", "Sun"}) Cmd(doc, IDC_LIGHT_LIST, 0, LIGHT_LIST_EDIT, text);
  EXPECT_EQ(NewestUndo(doc), "Change light name");
  EXPECT_EQ(NewestUndo(doc, 1), "Previous Ray") << "the step before is its own";
  Str t;
  int32_t after = 0;
  while (doc.GetUndoText(t, after)) ++after;
  EXPECT_EQ(after, steps + 1);
  EXPECT_EQ(LightPanelValues(doc).names[0], "Sun");

  // Lock on rays that cannot be solved: the old position, mode 2.
  s.Fill([&] { doc.SetVector(Vector(4, 5, 6), A_LITE, 0, LITE_POS); });
  Cmd(doc, IDC_LIGHT_NEWRAY);
  Cmd(doc, IDC_LIGHT_LOCK);
  EXPECT_EQ(NewestUndo(doc), "Change light timing mode");
  EXPECT_EQ(doc.GetInt(A_LITE, 0, LITE_TIMODE), 2);
  Vector p;
  doc.GetValue(DT_VEC, &p, sizeof p, A_LITE, 0, LITE_POS);
  EXPECT_EQ(p, Vector(4, 5, 6));
  EXPECT_EQ(LightPanelValues(doc).timing, 2);
  Cmd(doc, IDC_LIGHT_ALL);
  EXPECT_EQ(LightPanelValues(doc).timing, 1);
  Cmd(doc, IDC_LIGHT_FAR, 1);
  EXPECT_EQ(NewestUndo(doc), "Change light type");
  EXPECT_TRUE(LightPanelValues(doc).farChecked);

  // The swatch: the static colour, or keys at the current frame when animated.
  Cmd(doc, IDC_LIGHT_SWATCH, 0x00336699);
  EXPECT_EQ(NewestUndo(doc), "Change light color");
  EXPECT_EQ(doc.GetInt(A_LITE, 0, LITE_COLOR), 0x00336699);
  LiteAxs lites(doc);
  s.Fill([&] { lites.SetLightColor(0, 0, Vector(1, 1, 1)); });
  doc.currentFrame = 3;
  Cmd(doc, IDC_LIGHT_SWATCH, 0x000000FF);
  EXPECT_EQ(doc.GetInt(A_LITE, 0, LITE_COLOR), 0x00336699) << "unchanged";
  EXPECT_EQ(lites.GetLightColorRGB(0, 3), 0x000000FF);
  EXPECT_EQ(LightPanelValues(doc).swatchColor, 0x000000FF);
}

TEST(LightPanelTest, DeleteAndTheDistanceSpinner) {
  LinkScene s;
  SceneDoc& doc = s.doc;
  // No light: an empty step, nothing else.
  Cmd(doc, IDC_LIGHT_DELETE);
  Cmd(doc, IDC_LIGHT_NEWRAY);
  EXPECT_EQ(UiState(doc).rayPickMode, 1) << "the pick starts even without a light";
  EXPECT_EQ(doc.GetSafeCount(A_LITE), 0);
  Cmd(doc, IDC_LIGHT_NEW);
  Cmd(doc, IDC_LIGHT_NEW);
  Cmd(doc, IDC_LIGHT_NEWRAY);
  // The spinner drag: one step with the last value; a cancel restores.
  LightPanelSpinner(doc, 1, 0);
  EXPECT_EQ(LightSpinnerDrag(), IDC_LIGHT_DIST);
  LightPanelSpinner(doc, 2, 0.5);
  LightPanelSpinner(doc, 2, 1.25);
  LightPanelSpinner(doc, 4, 1.25);
  EXPECT_EQ(LightSpinnerDrag(), 0);
  EXPECT_EQ(NewestUndo(doc), "Distance to Light");
  EXPECT_EQ(NewestUndo(doc, 1), "New Ray");
  LiteAxs lites(doc);
  EXPECT_EQ(lites.RayDistance(1, 0), 1.25);
  LightPanelSpinner(doc, 1, 0);
  LightPanelSpinner(doc, 2, 9);
  LightPanelSpinner(doc, 8, 9);
  EXPECT_EQ(lites.RayDistance(1, 0), 1.25);
  EXPECT_EQ(NewestUndo(doc), "Distance to Light");
  // Selecting light 0 from the list, then deleting it: nothing is current.
  Cmd(doc, IDC_LIGHT_LIST, 0, LIGHT_LIST_SELECT);
  EXPECT_EQ(NewestUndo(doc), "Select light");
  EXPECT_EQ(LightPanelValues(doc).chosen, 0);
  Cmd(doc, IDC_LIGHT_DELETE);
  EXPECT_EQ(NewestUndo(doc), "Kill Light");
  EXPECT_EQ(LightPanelValues(doc).chosen, -1);
  EXPECT_EQ(doc.GetSafeCount(A_LITE), 1);
  // Deleting light 1 makes light 0 current.
  Cmd(doc, IDC_LIGHT_NEW);
  Cmd(doc, IDC_LIGHT_DELETE);
  EXPECT_EQ(LightPanelValues(doc).chosen, 0);
  LightPanelClosed(doc);
  EXPECT_EQ(UiState(doc).rayPickMode, 0);
}

}  // namespace
