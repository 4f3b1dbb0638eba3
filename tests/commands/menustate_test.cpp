/*
 * Checks what menus show for a given document state: check marks, the object list, the undo and
 * redo drop-downs, item texts and shortcut texts. The MenuStateTest cases share a fixture that
 * builds a scene and registers the document's menu commands; they change the document directly or
 * through Run, then compare what the menu helpers return. The undo cases first create steps,
 * because BuildUndoMenu lists what those edits left behind. The key test needs no document: it
 * loads the global AppKeyMap and queries that.
 */
#include "commands/menustate.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "commands/cmdids.h"
#include "scene/actobj.h"
#include "scene/objects.h"
#include "scene/testkit.h"
#include "scenedb/schema.h"
#include "commands/keymap.h"
#include "commands/menucmd.h"

namespace {

class MenuStateTest : public DocTest {
 protected:
  // The base fixture goes up first and comes down last, so the scene and the command registration
  // live inside its lifetime. Registration is global rather than tied to doc, which is why
  // TearDown has to clear it.
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    RegisterDocumentMenuCommands();
  }
  void TearDown() override {
    ClearMenuCommands();
    DocTest::TearDown();
  }
  void Run(int32_t id) { DoMenuCommand(doc, id, 0); }

  SceneDoc doc;
};

// Panel -1 matches no row, so every item must come back unchecked while still being recognised.
// With panel 9 only IDM_WINDOW_SUMM is checked.
TEST_F(MenuStateTest, PanelItemsFollowTheCurrentPanel) {
  const int32_t items[][2] = {{IDM_WINDOW_TRACKER, 0}, {IDM_WINDOW_SLIST, 2}, {IDM_WINDOW_LENS, 3}, {IDM_WINDOW_SOLVER, 4}, {IDM_WINDOW_XYZ, 5}, {IDM_WINDOW_LITE, 6},
                              {IDM_WINDOW_FEATURE, 7}, {IDM_WINDOW_ROTO, 8}, {IDM_WINDOW_SUMM, 9}, {IDM_WINDOW_FLEX, 10}, {IDM_WINDOW_PHASE, 11}, {IDM_WINDOW_PLANAR, 12},
                              {IDM_WINDOW_PLANAR2ND, 13}, {IDM_WINDOW_JEOTRACK, 14}, {IDM_WINDOW_HIERVIEW, 15}};
  for (int32_t current : {-1, 0, 9, 15}) {
    doc.currentPanel = current;
    for (const auto& it : items) {
      // Starts as true so that an unchecked result proves MenuItemCheck wrote the value instead of
      // leaving it alone.
      bool checked = true;
      ASSERT_TRUE(MenuItemCheck(doc, it[0], checked)) << it[0];
      EXPECT_EQ(checked, it[1] == current) << it[0] << " with panel " << current;
    }
  }
  // An item that opens no panel maps to -1, the same value that doc.currentPanel holds above for
  // no match.
  EXPECT_EQ(PanelOfMenuItem(IDM_VIEW_PLAYREV), -1);
}

// Checks the view models register answer their range, replace the same range
// and stand before the document's own rules; a null check withdraws it.
TEST_F(MenuStateTest, RegisteredChecksAnswerTheirRange) {
  bool checked = false;
  const int32_t first = 51100, last = 51199;  // the safe-area items, unknown to the document
  // The return value says whether any rule knows the item; the check mark itself travels through
  // the last argument.
  EXPECT_FALSE(MenuItemCheck(doc, first, checked));
  // The odd-id rule tells the ids apart: 51100 gives false, 51101 and 51199 give true. Both ends
  // of the range are included, and 51200 is unknown again.
  RegisterMenuCheck(first, last, [](const SceneDoc&, int32_t id) { return id % 2 == 1; });
  for (const auto& [id, want] : {std::pair{first, false}, std::pair{first + 1, true}, std::pair{last, true}}) {
    ASSERT_TRUE(MenuItemCheck(doc, id, checked)) << id;
    EXPECT_EQ(checked, want) << id;
  }
  EXPECT_FALSE(MenuItemCheck(doc, last + 1, checked));
  RegisterMenuCheck(first, last, [](const SceneDoc&, int32_t) { return true; });
  ASSERT_TRUE(MenuItemCheck(doc, first, checked));
  EXPECT_TRUE(checked);
  // Before the document's own rule (the scene's track-only-selected switch, off).
  ASSERT_EQ(doc.GetInt(A_SCENE, SCENE_ONLYSEL), 0);
  RegisterMenuCheck(IDM_TRACK_SELONLY, IDM_TRACK_SELONLY, [](const SceneDoc&, int32_t) { return true; });
  ASSERT_TRUE(MenuItemCheck(doc, IDM_TRACK_SELONLY, checked));
  EXPECT_TRUE(checked);
  // With the registered check gone, the document's own rule answers again, so the item is still
  // known but now reads the switch, which is off.
  RegisterMenuCheck(IDM_TRACK_SELONLY, IDM_TRACK_SELONLY, nullptr);
  ASSERT_TRUE(MenuItemCheck(doc, IDM_TRACK_SELONLY, checked));
  EXPECT_FALSE(checked);
  RegisterMenuCheck(first, last, nullptr);
  EXPECT_FALSE(MenuItemCheck(doc, first, checked));
  // Registered checks are not part of doc, so they would carry over into later tests; the
  // fixture's TearDown clears commands only.
  ClearMenuChecks();
}

// The list goes camera by camera, with a camera's moving objects directly after it, and not by
// creation order. Moving0 is created after cam1 and Moving1 yet comes second, because it belongs
// to camera 0.
TEST_F(MenuStateTest, ObjectListOrder) {
  doc.BeginUndo();
  const int32_t cam1 = NewCamera(doc);
  // A new moving object attaches to the active object's camera, so the active object must be
  // switched before each NewObject call.
  SetActiveObject(doc, cam1);
  const int32_t onCam1 = NewObject(doc, true);
  SetObjName(doc, onCam1, "Moving1");
  SetActiveObject(doc, 0);
  const int32_t onCam0 = NewObject(doc, true);
  SetObjName(doc, onCam0, "Moving0");
  const int32_t cam2 = NewCamera(doc);
  doc.AcceptUndo("setup");
  // The cameras keep the names they were given on creation, so the expected texts are read back
  // rather than spelled out.
  Str n0, n1, n2;
  GetObjName(doc, 0, n0);
  GetObjName(doc, cam1, n1);
  GetObjName(doc, cam2, n2);
  const auto items = ObjectMenuItems(doc);
  ASSERT_EQ(items.size(), 5u);
  // An item id is 50000 plus the object's index, so the ids need not ascend down the list.
  const int32_t ids[] = {50000, 50000 + onCam0, 50000 + cam1, 50000 + onCam1, 50000 + cam2};
  const std::string names[] = {n0.Text(), "Moving0", n1.Text(), "Moving1", n2.Text()};
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].id, ids[i]) << i;
    EXPECT_EQ(items[i].name, names[i]) << i;
    EXPECT_EQ(items[i].checked, i == 0) << i;
  }
}

// ---------------------------------------------------------------- undo drop-down

TEST_F(MenuStateTest, UndoDropDownCondensesEqualSteps) {
  for (int32_t i = 0; i < 25; ++i) Run(IDM_TRACK_LINx1);
  std::vector<UndoMenuEntry> entries;
  std::vector<int32_t> counts;
  BuildUndoMenu(doc, false, 10, 40, entries, counts);
  ASSERT_EQ(entries.size(), 11u);
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(entries[i].text, "Set rez and filter type") << i;
    EXPECT_EQ(entries[i].id, 51400 + i);
    EXPECT_EQ(counts[i], i + 1);
  }
  EXPECT_EQ(entries[10].text, "Set rez and filter type (*15)");
  EXPECT_EQ(counts[10], 25);
}

TEST_F(MenuStateTest, UndoDropDownLimits) {
  // Steps, newest first: C, C, B, B, B, A.
  const char* names[] = {"A", "B", "B", "B", "C", "C"};
  for (const char* n : names) {
    doc.BeginUndo();
    // Flipping the switch makes each step a real change of the scene.
    doc.SetInt(doc.GetInt(A_SCENE, SCENE_ONLYSEL) ? 0 : 1, A_SCENE, SCENE_ONLYSEL);
    doc.AcceptUndo(n);
  }
  struct Case {
    int32_t condense, max;
    std::vector<std::string> texts;
    std::vector<int32_t> counts;
  };
  // The condense value is how many leading entries stay unfolded. With 1, the first C stands
  // alone, the second C starts a run of one, and the three Bs fold, giving counts 1, 2, 5 and 6.
  // The last row shows the maximum cutting the list short.
  const Case cases[] = {
      {0, 40, {"C (*2)", "B (*3)", "A"}, {2, 5, 6}},
      {1, 40, {"C", "C", "B (*3)", "A"}, {1, 2, 5, 6}},
      {10, 40, {"C", "C", "B", "B", "B", "A"}, {1, 2, 3, 4, 5, 6}},
      {10, 2, {"C", "C"}, {1, 2}},
  };
  for (const Case& c : cases) {
    std::vector<UndoMenuEntry> entries;
    std::vector<int32_t> counts;
    BuildUndoMenu(doc, false, c.condense, c.max, entries, counts);
    std::vector<std::string> texts;
    for (const auto& e : entries) texts.push_back(e.text);
    EXPECT_EQ(texts, c.texts) << c.condense << "/" << c.max;
    EXPECT_EQ(counts, c.counts) << c.condense << "/" << c.max;
  }
  // Redo entries count from 51450.
  for (int32_t i = 0; i < 6; ++i) doc.UndoStep();
  std::vector<UndoMenuEntry> entries;
  std::vector<int32_t> counts;
  BuildUndoMenu(doc, true, 0, 50, entries, counts);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, 51450);
  EXPECT_EQ(entries[0].text, "A");
  EXPECT_EQ(entries[1].text, "B (*3)");
  EXPECT_EQ(counts, (std::vector<int32_t>{1, 4, 6}));
}

// ---------------------------------------------------------------- texts

TEST_F(MenuStateTest, ItemTexts) {
  Str key;
  key.Assign("Ctrl+Z");
  // The key follows a tab. A key already in the text is replaced, not appended to, and a null key
  // strips it along with the tab.
  EXPECT_EQ(ItemTextWithKey("&Undo", &key), "&Undo\tCtrl+Z");
  EXPECT_EQ(ItemTextWithKey("&Undo\tCtrl+Y", &key), "&Undo\tCtrl+Z");
  EXPECT_EQ(ItemTextWithKey("&Undo\tCtrl+Y", nullptr), "&Undo");
  EXPECT_EQ(ItemTextWithKey("&Undo", nullptr), "&Undo");
  // Item texts are cut to 255 characters, even when no key is added.
  EXPECT_EQ(ItemTextWithKey(std::string(300, 'x'), nullptr).size(), 255u);
  Str name;
  GetObjName(doc, 0, name);
  EXPECT_EQ(OnlyThisText(doc), std::string("&Only ") + name.Text() + "'s Trackers");
  EXPECT_EQ(RevealText(doc), "Re&veal 0 Trackers");
}

}  // namespace
namespace {

TEST(MenuKeys, AliasRowsLendTheirKeys) {
  AppKeyMap.Load(nullptr);  // the factory bindings
  struct Row {
    int32_t command, context, keyCommand, keyContext;
  };
  const Row rows[] = {{CMD_DELETE, 5, IDM_EDIT_DELETE, -1}, {IDM_VPT_DELETE, -3, IDM_EDIT_DELETE, -1}, {IDM_TRK_DELETE_SELECTED, -2, IDM_EDIT_DELETE, -1}, {IDC_TRK_DELETE, 12, IDM_EDIT_DELETE, -1}};
  Str del;
  ASSERT_TRUE(CommandKeyText(IDM_EDIT_DELETE, -1, del));
  for (const Row& r : rows) {
    Str own, got;
    // Guards the test's premise: if the command had its own binding, the match below would prove
    // nothing about the alias.
    ASSERT_FALSE(CommandKeyText(r.command, r.context, own)) << r.command;  // no key of its own
    ASSERT_TRUE(MenuKeyText(r.command, r.context, got)) << r.command;
    EXPECT_STREQ(got.Text(), del.Text()) << r.command;
  }
  // A bound command keeps its own key; a command without key or alias has none.
  Str undo, got;
  ASSERT_TRUE(CommandKeyText(IDM_EDIT_UNDO, -1, undo));
  EXPECT_TRUE(MenuKeyText(IDM_EDIT_UNDO, -1, got));
  EXPECT_STREQ(got.Text(), undo.Text());
  // got still holds the undo key from the previous call, so the empty length shows that a failed
  // lookup clears its output.
  EXPECT_FALSE(MenuKeyText(IDM_FILE_DUMP, -1, got));
  EXPECT_EQ(got.Len(), 0);
  // The main context is tried after the item's own context.
  EXPECT_TRUE(MenuKeyText(IDM_EDIT_UNDO, 7, got));
  EXPECT_STREQ(got.Text(), undo.Text());
}

}  // namespace
