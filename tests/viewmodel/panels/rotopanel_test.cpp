// The Roto panel's model on a shot with three splines: rows front to back
// with their marks, the order buttons and their (swapped) step names,
// deletion and the selection after it, the check boxes, enable keys,
// colours, object assignment, the exclusive mode buttons, renaming, and the
// alpha spinners' drags.
#include "viewmodel/panels/rotopanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prefs/prefs.h"
#include "roto/rotoaxs.h"
#include "uitext/uitext.h"
#include "support/trkscene.h"

namespace {

class RotoPanelTest : public ::testing::Test {
 protected:
  RotoPanelTest() : scene(10) {
    scene.doc.activeObject = scene.camera;
    scene.doc.activeShot = scene.shot;
    scene.doc.currentFrame = 4;
    RotoAxs roto(scene.doc);
    scene.doc.BeginUndo();
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t s = roto.NewSpline(scene.shot, kSplineBox, Point(-0.5 + 0.1 * k, -0.5), Point(0.3, 0.4));
      scene.doc.SetString(("Spline" + std::to_string(k)).c_str(), A_SPLINE, s, SPLINE_NAME);
    }
    scene.doc.AcceptUndo("Splines");
    object = scene.AddMoving();
    Unrecorded(scene.doc, [&] { scene.doc.SetString("Car", A_OBJECT, object, OBJ_NAME); });
  }
  std::vector<int32_t> Order() {
    std::vector<int32_t> o;
    for (int32_t i = 0; i < scene.doc.GetCount(A_SHOT, scene.shot, SHOT_SPLINES); ++i)
      o.push_back(scene.doc.GetInt(A_SHOT, scene.shot, SHOT_SPLINES, i));
    return o;
  }
  std::string Newest() {
    Str s;
    scene.doc.GetUndoText(s, 0);
    return s.Text();
  }
  void Select(int32_t s) {
    Unrecorded(scene.doc, [&] { RotoAxs(scene.doc).SetSelectedSpline(s); });
  }
  TrkScene scene;
  RotoEditState st;
  int32_t object = -1;
};

TEST_F(RotoPanelTest, RowsOrderAndDeletion) {
  // The list is front to back: the last entry on the top row.
  const std::vector<int32_t> front = Order();
  ASSERT_EQ(front.size(), 3u);
  RotoPanelView v = RotoPanelValues(scene.doc, st);
  ASSERT_EQ(v.rows.size(), 3u);
  EXPECT_EQ(v.splines[0], front[2]);
  EXPECT_EQ(v.rows[0], "Spline" + std::to_string(front[2]) + "  + Garbage");
  // Order entries 0, 1, 2 as the test's base.
  Unrecorded(scene.doc, [&] {
    for (int32_t i = 0; i < 3; ++i) scene.doc.SetValue(DT_INT, &i, 4, A_SHOT, scene.shot, SHOT_SPLINES, i);
  });
  Select(1);
  RotoPanelCommand(scene.doc, st, IDC_ROTO_MOVE_UP, 0, 0, 0);
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(Newest(), "Move Down");
  Select(0);
  RotoPanelCommand(scene.doc, st, IDC_ROTO_MOVE_DOWN, 0, 0, 0);  // the backmost stays
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(Newest(), "Move Up");
  // Deleting the frontmost selects the one behind it.
  Select(1);
  RotoPanelCommand(scene.doc, st, IDC_ROTO_DELETE, 0, 0, 0);
  EXPECT_EQ(Newest(), "Kill spline");
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1}));  // spline 2 renumbered to 1
  EXPECT_EQ(RotoAxs(scene.doc).GetSelectedSpline(), 1);
  // Hidden, ignored or inverted and the object's name.
  RotoPanelCommand(scene.doc, st, IDC_ROTO_SHOW, 0, 0, 0);
  EXPECT_EQ(Newest(), "Change spline visibility");
  RotoPanelCommand(scene.doc, st, IDC_ROTO_INVERT, 0, 1, 0);
  v = RotoPanelValues(scene.doc, st);
  EXPECT_EQ(v.rows[0], "(Spline2  - Garbage)");
  RotoPanelCommand(scene.doc, st, IDC_ROTO_IGNORE, 0, 1, 0);
  // The shot's camera and its moving object, in object order.
  ASSERT_EQ(RotoPanelValues(scene.doc, st).objects, (std::vector<std::string>{"Garbage", "Camera01", "Car"}));
  RotoPanelCommand(scene.doc, st, IDC_ROTO_OBJECT, 0, 2, 0);
  EXPECT_EQ(Newest(), "Change spline's object");
  v = RotoPanelValues(scene.doc, st);
  EXPECT_EQ(v.rows[0], "(Spline2  o Car)");
  EXPECT_EQ(v.objectChosen, 2);
  EXPECT_EQ(scene.doc.GetInt(A_SPLINE, 1, SPLINE_OBJ), object);
}

TEST_F(RotoPanelTest, NoSelectionDisablesTheSettings) {
  Select(-1);
  const RotoPanelView v = RotoPanelValues(scene.doc, st);
  EXPECT_EQ(v.chosen, -1);
  EXPECT_FALSE(v.checksEnabled);
  EXPECT_FALSE(v.swatchEnabled);
  EXPECT_EQ(v.swatchColor, 0x818283);
  EXPECT_EQ(v.enableState, -1);
  EXPECT_TRUE(v.objects.empty());
  // Per-spline commands do nothing and record nothing.
  Str before;
  scene.doc.GetUndoText(before, 0);
  for (const int32_t id : {int32_t{IDC_ROTO_DELETE}, int32_t{IDC_ROTO_SHOW}, int32_t{IDC_ROTO_COLOR}, int32_t{IDC_ROTO_ENABLE},
                           int32_t{IDC_ROTO_OBJECT}})
    RotoPanelCommand(scene.doc, st, id, 0, 1, 0);
  EXPECT_EQ(Newest(), before.Text());
}

TEST_F(RotoPanelTest, EnableColourModesRenameAndSpinners) {
  Select(0);
  RotoAxs roto(scene.doc);
  RotoPanelCommand(scene.doc, st, IDC_ROTO_ENABLE, 0, 0, 0);
  EXPECT_EQ(Newest(), "Animated spline enable");
  EXPECT_FALSE(roto.IsSplineEnabled(0, 4));
  EXPECT_TRUE(roto.IsSplineEnabled(0, 3));
  RotoPanelCommand(scene.doc, st, IDC_ROTO_ENABLE, 1, 0, 0);  // right-click: the key at the frame goes
  EXPECT_EQ(Newest(), "Delete spline enable keys");
  EXPECT_TRUE(roto.IsSplineEnabled(0, 4));
  // The default colour shows the preference colour of a garbage spline.
  EXPECT_EQ(RotoPanelValues(scene.doc, st).swatchColor, PrefColor(380));
  RotoPanelCommand(scene.doc, st, IDC_ROTO_COLOR, 0, 0x123456, 0);
  EXPECT_EQ(RotoPanelValues(scene.doc, st).swatchColor, 0x123456);
  RotoPanelCommand(scene.doc, st, IDC_ROTO_COLOR, 1, 0x123456, 0);
  EXPECT_EQ(scene.doc.GetInt(A_SPLINE, 0, SPLINE_COLOR), 0x818283);
  EXPECT_EQ(Newest(), "Spline Color");
  // The four mode buttons exclude each other; Shift makes the tool sticky.
  RotoPanelCommand(scene.doc, st, IDC_ROTO_BOX, 0, 1, kRotoShift);
  EXPECT_EQ(st.tool, RotoTool::Box);
  EXPECT_TRUE(st.stickyTool);
  RotoPanelCommand(scene.doc, st, IDC_ROTO_CREATE, 0, 1, 0);
  EXPECT_EQ(st.tool, RotoTool::Create);
  EXPECT_FALSE(st.stickyTool);
  RotoPanelCommand(scene.doc, st, IDC_ROTO_BOX, 0, 0, 0);  // not the pressed one
  EXPECT_EQ(st.tool, RotoTool::Create);
  RotoPanelCommand(scene.doc, st, IDC_ROTO_CREATE, 0, 0, 0);
  EXPECT_EQ(st.tool, RotoTool::None);
  RotoPanelCommand(scene.doc, st, IDC_ROTO_KEYALL, 0, 1, 0);
  EXPECT_TRUE(RotoPanelValues(scene.doc, st).keyAll);
  // Renaming stores the text as it stands, even empty.
  const int32_t row = RotoPanelValues(scene.doc, st).chosen;
  RotoPanelRename(scene.doc, row, "");
  EXPECT_EQ(Newest(), "Set spline name");
  EXPECT_EQ(RotoPanelRowName(scene.doc, row), "");
  // A spinner drag: one step with the last value; a cancelled one none.
  RotoPanelSpinner(scene.doc, st, IDC_ROTO_ALFVAL, 1, 0);
  EXPECT_EQ(st.mode, IDC_ROTO_ALFVAL);
  for (const double x : {10.0, 100.0, 127.5}) RotoPanelSpinner(scene.doc, st, IDC_ROTO_ALFVAL, 2, x);
  RotoPanelSpinner(scene.doc, st, IDC_ROTO_ALFVAL, 4, 127.5);
  EXPECT_EQ(Newest(), "Object Alpha Value");
  EXPECT_DOUBLE_EQ(scene.doc.GetDouble(A_OBJECT, scene.camera, OBJ_ALFVAL), 0.5);
  EXPECT_DOUBLE_EQ(RotoPanelValues(scene.doc, st).alphaValue, 127.5);
  EXPECT_EQ(st.mode, kRotoIdle);
  RotoPanelSpinner(scene.doc, st, IDC_ROTO_ALFLEV, 1, 0);
  RotoPanelSpinner(scene.doc, st, IDC_ROTO_ALFLEV, 2, 6.4);
  RotoPanelSpinner(scene.doc, st, IDC_ROTO_ALFLEV, 8, 6.4);
  EXPECT_EQ(Newest(), "Object Alpha Value");
  RotoPanelSpinner(scene.doc, st, IDC_ROTO_ALFLEV, 1, 0);
  RotoPanelSpinner(scene.doc, st, IDC_ROTO_ALFLEV, 2, 6.4);
  RotoPanelSpinner(scene.doc, st, IDC_ROTO_ALFLEV, 4, 6.4);
  EXPECT_EQ(Newest(), "Shot Alpha Levels");
  EXPECT_EQ(RotoPanelValues(scene.doc, st).alphaLevels, 6);
}

}  // namespace

// The mouse help is the registered text "roto_explain": a loaded translation
// answers unless the original is asked for.
TEST(RotoMouseHelp, TranslatedUnlessTheOriginalIsAsked) {
  const std::string original = RotoMouseHelp(true);
  EXPECT_EQ(original.rfind("Roto Panel Mouse Operations:\r\n\r\nLeft-click: select a control point", 0), 0u);
  EXPECT_TRUE(original.ends_with("\r\nShift-right-click control point: Kill control point.\r\n"));
  ClearUiTextTable();
  CollectUiTexts();
  SortUiTextByKey();
  const int32_t at = FindUiTextByKey(UiTextHash("rotopanel"), UiTextHash("roto_explain"));
  ASSERT_GE(at, 0);
  EXPECT_EQ(RotoMouseHelp(false), original) << "no translation loaded";
  SetUiTextReplacement(at, "Rotomasken-Maus");
  SortUiTextByOwner();
  EXPECT_EQ(RotoMouseHelp(false), "Rotomasken-Maus");
  EXPECT_EQ(RotoMouseHelp(true), original);
  ClearUiTextTable();
}
