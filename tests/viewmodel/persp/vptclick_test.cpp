// A viewport's selection clicks and lasso steps: what is under the click x
// Shift x delete mode gives the action and the undo step's name, and each
// step carried out undoes to the same bytes.
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/vptclick.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "mesh/meshaxs.h"
#include "support/trkscene.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thingmesh.h"

namespace {

std::string Label(const char* s) { return s ? s : ""; }

TEST(VptDecideClick, HitShiftAndDeleteModeChooseTheActionAndItsStep) {
  struct Case {
    VptHitKind hit;
    bool current, shift, deleteMode;
    VptClickAction action;
    const char* label;
  };
  const Case cases[] = {
      // Nothing under the click: the current item goes, if there is one.
      {VPTHIT_NONE, false, false, false, VPTCLICK_NONE, nullptr},
      {VPTHIT_NONE, false, true, true, VPTCLICK_NONE, nullptr},
      {VPTHIT_NONE, true, false, false, VPTCLICK_DESELECT, "Deselect in viewport"},
      {VPTHIT_NONE, true, true, true, VPTCLICK_DESELECT, "Deselect in viewport"},
      // A mesh: Shift toggles its selection; a plain click was the press's.
      {VPTHIT_MESH, false, false, false, VPTCLICK_NONE, nullptr},
      {VPTHIT_MESH, true, false, true, VPTCLICK_NONE, nullptr},
      {VPTHIT_MESH, false, true, false, VPTCLICK_TOGGLE_MESH, "Toggle Mesh Selection"},
      {VPTHIT_MESH, false, true, true, VPTCLICK_TOGGLE_MESH, "Toggle Mesh Selection"},
      // A tracker: Shift toggles, delete mode deletes, else nothing.
      {VPTHIT_TRACKER, false, false, false, VPTCLICK_NONE, nullptr},
      {VPTHIT_TRACKER, false, true, false, VPTCLICK_TOGGLE_TRACKER, "Toggle tracker selection"},
      {VPTHIT_TRACKER, false, true, true, VPTCLICK_TOGGLE_TRACKER, "Toggle tracker selection"},
      {VPTHIT_TRACKER, true, false, true, VPTCLICK_DELETE_TRACKER, "Delete tracker"},
      // Any other item: Shift makes it current.
      {VPTHIT_OTHER, false, false, false, VPTCLICK_NONE, nullptr},
      {VPTHIT_OTHER, true, false, true, VPTCLICK_NONE, nullptr},
      {VPTHIT_OTHER, false, true, false, VPTCLICK_SELECT, "Select in viewport"},
      {VPTHIT_OTHER, true, true, true, VPTCLICK_SELECT, "Select in viewport"},
  };
  for (const Case& c : cases) {
    const VptClick k = VptDecideClick(c.hit, c.current, c.shift, c.deleteMode);
    const std::string what = std::to_string(c.hit) + " " + std::to_string(c.current) + std::to_string(c.shift) +
                             std::to_string(c.deleteMode);
    EXPECT_EQ(k.action, c.action) << what;
    EXPECT_EQ(Label(k.label), Label(c.label)) << what;
  }
}

TEST(VptLassoLabel, PointsLassoKindAndDeleteModeNameTheStep) {
  struct Case {
    size_t points;
    bool plain, deleteMode;
    const char* label;
  };
  const Case cases[] = {
      {0, true, false, "Clear Selection"},         {1, true, true, "Clear Selection"},
      {1, false, true, "Clear Selection"},         {2, true, false, "Lasso Selection"},
      {2, true, true, "Delete lassoed trackers"},  {5, false, true, "Lasso Selection"},
      {5, false, false, "Lasso Selection"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Label(VptLassoLabel(c.points, c.plain, c.deleteMode)), c.label)
        << c.points << " " << c.plain << " " << c.deleteMode;
}

class VptClickScene : public ::testing::Test {
 protected:
  void SetUp() override {
    a = scene.AddTracker();
    b = scene.AddTracker();
    scene.Fill([&] {
      mesh = zv::NewMesh(doc);
      zv::SetMeshVtx(doc, mesh, 0, Vector(0, 0, 0));
      zv::UpdateVtxs(doc, mesh);
      ClearCurrentThing(doc);
    });
  }
  std::string LastStep() {
    Str s;
    return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
  }
  TrkScene scene{5};
  SceneDoc& doc = scene.doc;
  int32_t a = -1, b = -1, mesh = -1;
};

TEST_F(VptClickScene, ClicksAreOneStepEachThatUndoToTheSameBytes) {
  TrackerThing ta(doc, a);
  MeshThing m(doc, mesh);
  ExtraThing none(doc, 0);
  // A plain press makes the tracker current; again on it changes nothing.
  std::string before = scene.Bytes();
  EXPECT_FALSE(VptPressSelect(doc, &ta, true));
  EXPECT_FALSE(VptPressSelect(doc, nullptr, false));
  EXPECT_TRUE(scene.Bytes() == before);
  EXPECT_TRUE(VptPressSelect(doc, &ta, false));
  EXPECT_FALSE(VptPressSelect(doc, &ta, false));
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  ASSERT_TRUE(cur);
  EXPECT_TRUE(cur->SameAs(ta));
  // Shift toggles the tracker: one step, undone to the same bytes.
  before = scene.Bytes();
  const bool was = scene.axs().IsTrkSelected(a);
  EXPECT_EQ(VptSelectionClick(doc, &ta, true).action, VPTCLICK_TOGGLE_TRACKER);
  EXPECT_EQ(LastStep(), "Toggle tracker selection");
  EXPECT_EQ(scene.axs().IsTrkSelected(a), !was);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
  // Shift on the mesh selects it, and again deselects it.
  EXPECT_EQ(VptSelectionClick(doc, &m, true).action, VPTCLICK_TOGGLE_MESH);
  EXPECT_EQ(thingmesh::Selected(doc), std::vector<int32_t>{mesh});
  EXPECT_EQ(LastStep(), "Toggle Mesh Selection");
  VptSelectionClick(doc, &m, true);
  EXPECT_TRUE(thingmesh::Selected(doc).empty());
  // A click on nothing drops the current item; with none, no step.
  before = scene.Bytes();
  EXPECT_EQ(VptSelectionClick(doc, nullptr, false).action, VPTCLICK_DESELECT);
  EXPECT_EQ(LastStep(), "Deselect in viewport");
  EXPECT_FALSE(std::unique_ptr<Thing>(CurrentThing(doc)));
  const std::string deselected = scene.Bytes();
  EXPECT_EQ(VptSelectionClick(doc, nullptr, true).action, VPTCLICK_NONE);
  EXPECT_TRUE(scene.Bytes() == deselected);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
  // Delete mode: a plain click on a tracker deletes it alone.
  UiState(doc).delete_trk_mode = 1;
  before = scene.Bytes();
  TrackerThing tb(doc, b);
  EXPECT_EQ(VptSelectionClick(doc, &tb, false).action, VPTCLICK_DELETE_TRACKER);
  EXPECT_EQ(LastStep(), "Delete tracker");
  EXPECT_EQ(scene.axs().TNTracker(), 1);
  doc.UndoStep();
  EXPECT_EQ(scene.axs().TNTracker(), 2);
  EXPECT_TRUE(scene.Bytes() == before);
}

TEST_F(VptClickScene, LassoGroupClearsOnlyAPlainUnshiftedLasso) {
  scene.Fill([&] { scene.axs().SetTrkSelected(a, true); });
  for (const auto& [ctrl, shift, kept] : {std::tuple{false, false, false}, {false, true, true}, {true, false, true}}) {
    const std::string before = scene.Bytes();
    VptLassoBegin(doc, ctrl, shift);
    EXPECT_EQ(scene.axs().IsTrkSelected(a), kept) << ctrl << shift;
    VptLassoCancel(doc);
    EXPECT_TRUE(scene.axs().IsTrkSelected(a));
    EXPECT_TRUE(scene.Bytes() == before);
  }
  // A plain lasso released in delete mode deletes what it selected, one step.
  UiState(doc).delete_trk_mode = 1;
  VptLassoBegin(doc, false, true);
  EXPECT_EQ(Label(VptLassoEnd(doc, 3, true)), "Delete lassoed trackers");
  EXPECT_EQ(LastStep(), "Delete lassoed trackers");
  EXPECT_EQ(scene.axs().TNTracker(), 1);
  doc.UndoStep();
  EXPECT_EQ(scene.axs().TNTracker(), 2);
}

}  // namespace
