/*
 * Runs the edit menu's selection and visibility commands on a small scene and compares the outcome
 * as strings of 0 and 1, one character per object. The fixture builds seven trackers and three
 * meshes, SelectTrackers and SelectMeshes write a starting selection straight into the scene, and
 * DoMenuCommand runs a command by its id. TrkBits, MeshSel, MeshShown and UndoName then read the
 * result back. Code here that changes tracker selection behind the menu's back has to call
 * MarkSelectionStale afterwards.
 */
#include "commands/editsel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/menustate.h"
#include "foundation/uihooks.h"
#include "mesh/meshaxs.h"
#include "scene/actobj.h"
#include "scene/testkit.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/ui_script.h"
#include "tracking/trkaxs.h"

using namespace edittest;

namespace {

// The current item as a test sets it: hideable or not, and the calls made.
class ItemHooks : public ControlThingHooks {
 public:
  // While this is false the hook declines the request and logs nothing, so calls holds accepted
  // requests only.
  bool hideable = false;
  std::vector<int> calls;  // 1 shown, 0 hidden
  // Installs itself on construction and keeps the hooks it replaced. The destructor puts those
  // back, so objects of this type must be destroyed in the reverse order of their creation.
  ItemHooks() { prev_ = SetControlThingHooks(this); }
  ~ItemHooks() override { SetControlThingHooks(prev_); }
  bool SetCurrentThingShown(SceneDoc&, bool shown) override {
    if (!hideable) return false;
    calls.push_back(shown ? 1 : 0);
    return true;
  }

 private:
  // Borrowed pointer to the hooks that were in place before, not owned here.
  ControlThingHooks* prev_;
};

// T4 alone carries kColorB, which gives the same-colour command a visible tracker of the active
// object that it must leave out.
constexpr int32_t kColorA = 0x0000ff, kColorB = 0x00ff00;

// Camera 0 holds T0..T4, moving object 1 holds U0 and U1; the camera is active.
//        T0  T1  T2  T3  T4  U0  U1
// sel     1   1   0   0   0   1   0
// shown   1   0   0   1   1   1   0
// colour  A   A   A   A   B   A   A
// Meshes M0 M1 shown, M2 hidden.
class EditSelection : public EditFixture {
 protected:
  // Adds the moving object before the trackers because U0 and U1 need its index as their owner.
  // The active object and the tracker lists are set once all rows exist.
  void SetUp() override {
    EditFixture::SetUp();
    const int32_t mov = AddMoving(0);
    const char* names[] = {"T0", "T1", "T2", "T3", "T4", "U0", "U1"};
    const int sel[] = {1, 1, 0, 0, 0, 1, 0}, shown[] = {1, 0, 0, 1, 1, 1, 0};
    const int32_t color[] = {kColorA, kColorA, kColorA, kColorA, kColorB, kColorA, kColorA};
    for (int k = 0; k < 7; ++k) {
      // Indices 0 to 4 go to camera 0, while 5 and 6 go to the moving object. The commands work on
      // the active object, so the last two serve as bystanders.
      const int32_t t = AddTracker(k < 5 ? 0 : mov, names[k]);
      trackers.push_back(t);
      Fill([&] {
        doc.SetInt(sel[k], A_TRACKER, t, TRACKER_ISSEL);
        doc.SetInt(shown[k], A_TRACKER, t, TRACKER_SHOWN);
        doc.SetInt(color[k], A_TRACKER, t, TRACKER_COLOR);
      });
    }
    for (int k = 0; k < 3; ++k) {
      const int32_t m = AddMesh(0, -1, -1, "M");
      meshes.push_back(m);
      Fill([&] { doc.SetInt(k < 2 ? 1 : 0, A_MESH, m, MESH_SHOW); });
    }
    Fill([&] { SetActiveObject(doc, 0); });
    RefreshActiveObject(doc);
    // The per-object lists are rebuilt after the loop so that they cover the trackers just added.
    Fill([&] { Trk(doc).RebuildObjTrkLists(); });
    Trk(doc).MarkSelectionStale();
    // Drops the steps made while building the scene, so an undo name read later comes from a
    // command under test.
    doc.ClearUndo();
    RegisterDocumentMenuCommands();
  }
  // Takes the steps of SetUp in reverse: the menu commands go first, then the base fixture's
  // scene.
  void TearDown() override {
    ClearMenuCommands();
    EditFixture::TearDown();
  }
  // Writes the chosen mesh indices one after another from entry 0. For "101" the list holds M0 at
  // entry 0 and M2 at entry 1.
  void SelectMeshes(const std::string& bits) {
    Fill([&] {
      const int32_t none = -1;
      doc.MakeList(DT_INT, &none, 4, A_SCENE, SCENE_SELMESH);
      int32_t n = 0;
      for (size_t k = 0; k < bits.size(); ++k)
        if (bits[k] == '1') doc.SetInt(meshes[k], A_SCENE, SCENE_SELMESH, n++);
      // With no bit set the -1 placeholder is still in the list, so all entries are deleted to get
      // an empty selection.
      if (n == 0) doc.DeleteItems(doc.GetCount(A_SCENE, SCENE_SELMESH), A_SCENE, SCENE_SELMESH, 0);
    });
  }
  // Sets the flag on trackers of both objects, whichever is active. The string may be at most
  // seven characters long, since its position indexes trackers.
  void SelectTrackers(const std::string& bits) {
    Fill([&] {
      for (size_t k = 0; k < bits.size(); ++k) doc.SetInt(bits[k] == '1' ? 1 : 0, A_TRACKER, trackers[k], TRACKER_ISSEL);
    });
    Trk(doc).MarkSelectionStale();
  }
  std::string TrkBits(int32_t attr) {
    std::string s;
    for (int32_t t : trackers) s += doc.GetInt(A_TRACKER, t, attr) ? '1' : '0';
    return s;
  }
  std::string MeshSel() {
    std::string s;
    for (int32_t m : meshes) s += zv::IsMeshSelected(doc, m) ? '1' : '0';
    return s;
  }
  std::string MeshShown() {
    std::string s;
    for (int32_t m : meshes) s += zv::IsMeshShown(doc, m) ? '1' : '0';
    return s;
  }
  // Reads the text of the newest undo step, or gives an empty string when there is none.
  std::string UndoName() {
    Str s;
    return doc.GetUndoText(s, 0) ? s.Text() : "";
  }
  // Dumps the whole scene, so a before and after comparison also catches changes to attributes
  // that the bit strings don't cover.
  std::string Bytes() { return preptest::DbBytes(doc, dir.Path() + "/scene.bin"); }

  std::vector<int32_t> trackers, meshes;
};

// One row of the command table. The want fields describe the state after the command and before
// its undo.
struct Case {
  const char* what;
  int32_t id;
  const char* trkSel;   // before: T0..U1
  const char* meshSel;  // before: M0..M2
  const char* undo;
  const char* wantSel, *wantShown, *wantMeshSel, *wantMeshShown;
};

// Expected rows follow the menu table: trackers of the active object unless
// meshes are selected; the moving object's U0 and U1 never change.
const Case kCases[] = {
    {"select all", IDM_EDIT_SELECTALL, "1100010", "000", "Select All", "1111110", "1001110", "000", "110"},
    {"invert trackers", IDM_EDIT_INVERTSEL, "1100010", "000", "Invert Selection", "0011110", "1001110", "000", "110"},
    {"invert meshes", IDM_EDIT_INVERTSEL, "1100010", "100", "Invert Mesh Selection", "1100010", "1001110", "011",
     "110"},
    {"clear trackers", IDM_EDIT_CLEARSEL, "1100010", "000", "Clear Selection", "0000010", "1001110", "000", "110"},
    {"clear meshes too", IDM_EDIT_CLEARSEL, "1100010", "110", "Clear Selection", "0000010", "1001110", "000", "110"},
    {"hide unselected trackers", IDM_EDIT_HIDEUNSEL, "1100010", "000", "Hide un-selected", "1100010", "1000010",
     "000", "110"},
    {"hide unselected, none selected", IDM_EDIT_HIDEUNSEL, "0000010", "000", "Hide un-selected", "0000010", "0000010",
     "000", "110"},
    {"hide unselected meshes", IDM_EDIT_HIDEUNSEL, "1100010", "100", "Hide un-selected", "1100010", "1001110", "100",
     "100"},
    {"hide selected trackers", IDM_EDIT_HIDESEL, "1100010", "000", "Hide selected", "0000010", "0001110", "000",
     "110"},
    {"hide selected meshes", IDM_EDIT_HIDESEL, "1100010", "100", "Hide selected", "1100010", "1001110", "100", "010"},
    {"reveal selected trackers", IDM_EDIT_SHOWSEL, "0110010", "000", "Reveal selected", "0110010", "1111110", "000",
     "110"},
    {"reveal selected meshes", IDM_EDIT_SHOWSEL, "1100010", "001", "Reveal selected", "1100010", "1001110", "001",
     "111"},
    {"reveal all", IDM_EDIT_SHOWALL, "1100010", "000", "Reveal All", "1100010", "1111110", "000", "110"},
    {"same colour", IDM_EDIT_SELBYCOL, "1100010", "000", "Select same color", "1101010", "1001110", "000", "110"},
    {"same colour, hidden B ignored", IDM_EDIT_SELBYCOL, "0001010", "000", "Select same color", "1001010", "1001110",
     "000", "110"},
};

// All rows share one scene. The helpers set selection but not visibility, so each row relies on
// the undo of the row before it to bring the shown flags back to 1001110 and 110.
TEST_F(EditSelection, EachCommandItsEffectItsStepAndItsUndo) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SelectTrackers(c.trkSel);
    SelectMeshes(c.meshSel);
    // Cleared after the selection is written, so the step checked and undone below can only be the
    // command's own.
    doc.ClearUndo();
    const std::string before = Bytes();
    EXPECT_FALSE(MenuItemGreyed(doc, c.id));
    DoMenuCommand(doc, c.id, 0);
    // For "same colour", T0 and T1 are selected and both have colour A. T3 has A and is shown, so
    // it joins; T2 is hidden, T4 has B and U1 belongs to the other object, which gives 1101010.
    EXPECT_EQ(TrkBits(TRACKER_ISSEL), c.wantSel);
    EXPECT_EQ(TrkBits(TRACKER_SHOWN), c.wantShown);
    EXPECT_EQ(MeshSel(), c.wantMeshSel);
    EXPECT_EQ(MeshShown(), c.wantMeshShown);
    EXPECT_EQ(UndoName(), c.undo);
    doc.UndoStep();
    // The undo is called on the document directly rather than through the menu, so the test itself
    // has to mark the selection stale.
    Trk(doc).MarkSelectionStale();
    // Comparing inside EXPECT_TRUE keeps two raw scene dumps out of the failure message.
    EXPECT_TRUE(Bytes() == before) << "undo did not restore the scene";
    EXPECT_EQ(TrkBits(TRACKER_ISSEL), c.trkSel);
    EXPECT_EQ(MeshSel(), c.meshSel);
  }
}

// In the third string T1 is selected but hidden, and U0 is shown but not in the active object, so
// no selected tracker counts and the command refuses as it does for an empty selection.
TEST_F(EditSelection, SameColourRefusesTwoColoursAndChangesNothing) {
  for (const char* sel : {"1000100", "0000000", "0100010"}) {  // A and B; none; only a hidden one
    SCOPED_TRACE(sel);
    // A new recorder for each string, so the count of one box below belongs to this run.
    ScriptedUi ui;
    SelectTrackers(sel);
    doc.ClearUndo();
    const std::string before = Bytes();
    DoMenuCommand(doc, IDM_EDIT_SELBYCOL, 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Select one or more trackers with the same color first");
    EXPECT_EQ(ui.boxes[0].title, "Zentrovue");
    EXPECT_EQ(ui.boxes[0].type & 0xF0, UII_ERROR);
    // A refusal must not leave an empty step on the undo list.
    EXPECT_EQ(UndoName(), "");
    EXPECT_TRUE(Bytes() == before);
  }
}

// A hideable current item hides or shows only itself; the trackers stay.
TEST_F(EditSelection, HideableCurrentItemTakesHideAndReveal) {
  // Stays installed until the test ends, so the mesh case further down runs with a hideable item
  // too.
  ItemHooks item;
  item.hideable = true;
  SelectTrackers("1100010");
  DoMenuCommand(doc, IDM_EDIT_HIDESEL, 0);
  DoMenuCommand(doc, IDM_EDIT_SHOWSEL, 0);
  EXPECT_EQ(item.calls, (std::vector<int>{0, 1}));
  EXPECT_EQ(TrkBits(TRACKER_ISSEL), "1100010");
  EXPECT_EQ(TrkBits(TRACKER_SHOWN), "1001110");
  // Selected meshes come before the current item.
  SelectMeshes("100");
  DoMenuCommand(doc, IDM_EDIT_HIDESEL, 0);
  // The count stays at two: the mesh selection took the command and the item was not asked. M0
  // goes hidden, M1 stays shown and M2 was hidden from the start.
  EXPECT_EQ(item.calls.size(), 2u);
  EXPECT_EQ(MeshShown(), "010");
}

// The 18 characters compared are exactly the length of "Re&veal 2 Trackers"; what follows them in
// the item text is not checked.
TEST_F(EditSelection, RevealAllItemCountsTheHiddenTrackers) {
  // T1 and T2 of the active object are hidden; U1 belongs to another object.
  EXPECT_EQ(RevealText(doc).substr(0, 18), "Re&veal 2 Trackers");
  DoMenuCommand(doc, IDM_EDIT_SHOWALL, 0);
  EXPECT_EQ(RevealText(doc).substr(0, 18), "Re&veal 0 Trackers");
}

}  // namespace

namespace {
TEST_F(EditSelection, HideUnselectedAfterAnUndo) {
  // The undo takes back the last command, reveal all, so the shown flags return to 1001110. The
  // selection stays as clear left it, 0000010, and hiding the unselected then hides T0 to T4.
  SelectTrackers("1100010");
  for (int32_t id : {IDM_EDIT_INVERTSEL, IDM_EDIT_SELECTALL, IDM_EDIT_CLEARSEL, IDM_EDIT_SHOWALL, IDM_EDIT_UNDO})
    DoMenuCommand(doc, id, 0);
  EXPECT_EQ(doc.activeObject, 0);
  EXPECT_EQ(TrkBits(TRACKER_ISSEL), "0000010");
  DoMenuCommand(doc, IDM_EDIT_HIDEUNSEL, 0);
  EXPECT_EQ(UndoName(), "Hide un-selected");
  EXPECT_EQ(TrkBits(TRACKER_SHOWN), "0000010");
}
}  // namespace
