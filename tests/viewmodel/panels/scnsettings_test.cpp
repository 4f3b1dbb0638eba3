/*
 * Drives the scene settings panel's functions on a document without any window: spinner
 * notifications, shown values, list entries and the save to preferences. Edits go through the
 * spinner function and are read back from the scene attributes and from the undo texts. The
 * notification codes used are 1 to begin a drag, 2 to change, 4 to end, 8 to cancel and 16 for a
 * right click.
 */
#include "viewmodel/panels/scnsettings.h"

#include <gtest/gtest.h>

#include <string>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/scnattr.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"

namespace {

// Turns the preferences into text, so that one string comparison shows whether the dump changed.
std::string PrefsDump() {
  std::string s;
  DumpPrefs(s);
  return s;
}

class SceneSettingsTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    ++doc.suppress;
    // Fixes the world size at 10, the number later handed to ScenePTrkSiz for comparison.
    doc.SetDouble(10.0, A_OBJECT, doc.activeObject, OBJ_WLDSZ);
    --doc.suppress;
  }
  // Asks for undo texts from index 0, the newest, until there is none.
  int32_t Undos() const {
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
  double Attr(int32_t a) const { return doc.GetDouble(A_SCENE, a); }
  // A drag: begin, some changes, end.
  void Drag(int32_t control, std::initializer_list<double> values) {
    // Begin and end carry 0 here, yet the tests find the last changed value stored, so the value
    // sent with the end does not count.
    SceneSettingsSpinner(doc, control, 1, 0);
    for (double v : values) SceneSettingsSpinner(doc, control, 2, v);
    SceneSettingsSpinner(doc, control, 4, 0);
  }
  SceneDoc doc;
};

TEST_F(SceneSettingsTest, DragThenOkIsOneStepAndCancelRestores) {
  const double before = Attr(SCENE_PNEAR);
  const int32_t undos = Undos();
  // The open dialog step takes in the drag: after accepting there is one new step, with the
  // dialog's name and not the spinner's.
  doc.BeginDialogUndo();
  Drag(1628, {0.5, 0.75, 1.25});
  EXPECT_DOUBLE_EQ(Attr(SCENE_PNEAR), 1.25);
  doc.AcceptDialogUndo("Scene settings dialog");
  EXPECT_EQ(Undos(), undos + 1);
  EXPECT_EQ(Newest(), "Scene settings dialog");

  doc.BeginDialogUndo();
  Drag(1628, {3.0});
  // The reset is also inside the dialog step, so the cancel takes back both it and the drag to
  // 3.0.
  SceneSettingsReset(doc);
  doc.CancelDialogUndo();
  EXPECT_DOUBLE_EQ(Attr(SCENE_PNEAR), 1.25);
  EXPECT_EQ(Undos(), undos + 1);
  doc.UndoStep();
  EXPECT_DOUBLE_EQ(Attr(SCENE_PNEAR), before);

  // A cancelled drag leaves nothing.
  SceneSettingsSpinner(doc, 1630, 1, 0);
  SceneSettingsSpinner(doc, 1630, 2, 99);
  SceneSettingsSpinner(doc, 1630, 8, 0);
  EXPECT_DOUBLE_EQ(Attr(SCENE_PNEAR + 1), 0);
}

TEST_F(SceneSettingsTest, ShownValuesAndKeyedMarks) {
  // Tracker size held by the scene: keyed; a right click stores 0 and follows the preferences.
  Drag(1634, {0.3});
  SceneSettingShown s = SceneSettingValue(doc, 1634);
  EXPECT_DOUBLE_EQ(s.value, 0.3);
  EXPECT_TRUE(s.keyed);
  // The notification carries 0.3, but a right click stores 0 regardless.
  SceneSettingsSpinner(doc, 1634, 16, 0.3);
  EXPECT_DOUBLE_EQ(Attr(SCENE_PTRKSIZ), 0);
  EXPECT_EQ(Newest(), "Perspective Tracker Size");
  s = SceneSettingValue(doc, 1634);
  EXPECT_FALSE(s.keyed);
  EXPECT_DOUBLE_EQ(s.value, ScenePTrkSiz(doc, 10.0));  // the world size times the relative preference
  EXPECT_GT(s.value, 0);

  // Big vertex size 5 is not keyed whether stored as 0 or 5; 7 is.
  for (auto [stored, keyed] : {std::pair{0.0, false}, std::pair{5.0, false}, std::pair{7.0, true}}) {
    Drag(1644, {stored});
    s = SceneSettingValue(doc, 1644);
    // A stored 0 is shown as 5, which is why 0 and 5 both count as not keyed.
    EXPECT_DOUBLE_EQ(s.value, stored == 0 ? 5 : stored);
    EXPECT_EQ(s.keyed, keyed) << stored;
  }
}

TEST_F(SceneSettingsTest, Lists) {
  // The star marks the current mode, one place further down because entry 0 stands for mode -1:
  // mode 2 is entry 3.
  std::vector<std::string> e = DeDupeEntries(2);
  ASSERT_EQ(e.size(), 9u);
  EXPECT_EQ(e[3], "*Imports w/QBM");
  for (size_t i = 0; i < e.size(); ++i)
    if (i != 3) {
      EXPECT_NE(e[i][0], '*') << e[i];
    }
  EXPECT_EQ(DeDupeEntries(-1)[0], "*From preferences");

  EXPECT_EQ(StereoModePosition(49), 7);
  EXPECT_EQ(StereoModePosition(1024), 0);
  EXPECT_EQ(StereoModePosition(7), -1);  // no entry: nothing selected
  // Takes a list position, not a mode: position 5 stores 33.
  SceneSettingsSetStereo(5);
  EXPECT_EQ(PrefInt(PREF_perStereoMode), 33);
  SceneSettingsSetStereo(15);  // past the list: ignored
  EXPECT_EQ(PrefInt(PREF_perStereoMode), 33);

  // The reverse of the starred entry: position 3 stores mode 2.
  SceneSettingsSetDeDupe(doc, 3);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_DEDUPEMODE), 2);
  EXPECT_EQ(Newest(), "Change scene mesh de-duplication setting");
}

TEST_F(SceneSettingsTest, SaveToPrefsAsksFirst) {
  Drag(1628, {2.5});
  const std::string prefsBefore = PrefsDump();
  ui.answers = {UIA_CANCEL};
  EXPECT_FALSE(SaveSceneSettingsAsked(doc));
  EXPECT_EQ(PrefsDump(), prefsBefore);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Save scene settings as permanent preferences?");
  const int32_t undos = Undos();
  ui.answers = {UIA_OK};
  EXPECT_TRUE(SaveSceneSettingsAsked(doc));
  EXPECT_DOUBLE_EQ(PrefDouble(34), 2.5);
  // Saving writes preferences, not the scene, so no undo step appears.
  EXPECT_EQ(Undos(), undos);
}

}  // namespace
