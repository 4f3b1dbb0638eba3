// The object selector: name order, the closed line, the list's items and the
// current item's position, choosing and renaming as undo steps.
#include "viewmodel/base/objsel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scene/actobj.h"
#include "scene/objects.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, so the name-order test depends on the sign alone and
// not on the size of the number returned.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(ObjSel, NameOrder) {
  struct Case {
    const char *a, *b;
    int sign;
  };
  // Digits at the end count as a number, so 9 sorts before 10, "02" equals "2" and a missing
  // number equals 0. A capital T in "Tracker" matters: "tracker10" sorts before "tracker9" because
  // '1' precedes '9' as text.
  const Case cases[] = {
      {"Tracker9", "Tracker10", -1}, {"Tracker10", "Tracker2", 1}, {"Tracker02", "Tracker2", 0},
      {"Tracker", "Tracker0", 0},    {"Tracker-3", "Tracker1", -1}, {"camera01", "Camera02", -1},
      {"Camera01", "camera01", 0},   {"tracker10", "tracker9", -1},  // lower case: plain text order
      {"Mesh", "Tracker1", -1},      {"abc", "ab", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(CompareThingNames(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
    // The swapped call must give the opposite sign, and pairs that tie must tie both ways.
    // std::sort needs this consistency from its comparator.
    EXPECT_EQ(Sign(CompareThingNames(c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
  }
}

// Builds a scene whose index order differs from its name order: trackers 0, 1, 2 are Tracker2,
// Tracker10, Tracker1, and meshes 0, 1 are Wall, floor. The tests pass these indices as bare
// numbers, so changing the order in SetUp changes what they select.
class ObjSelTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    doc.BeginUndo();
    for (const char* n : {"Tracker2", "Tracker10", "Tracker1"}) AddTracker(n);
    for (const char* n : {"Wall", "floor"}) {
      // The mesh array may not exist before the first mesh, so its count is read only once the
      // node type is there; otherwise the new index is 0.
      const int32_t m = doc.GetSafeType(A_MESH) == DT_NOD ? doc.GetCount(A_MESH) : 0;
      doc.MakeNode(A_MESH, m);
      doc.SetString(n, A_MESH, m, MESH_NAME);
    }
    doc.AcceptUndo("setup");
  }
  // Appends an unselected tracker and links it both ways: the tracker stores its object, and the
  // object's list stores the tracker. It opens no undo block itself, so the caller must have one
  // open.
  void AddTracker(const char* name) {
    const int32_t t = doc.GetSafeType(A_TRACKER) == DT_NOD ? doc.GetCount(A_TRACKER) : 0;
    doc.MakeNode(A_TRACKER, t);
    doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
    doc.SetInt(0, A_TRACKER, t, TRACKER_ISSEL);
    doc.SetInt(doc.activeObject, A_TRACKER, t, TRACKER_OBJ);
    if (doc.GetSafeType(A_OBJECT, doc.activeObject, OBJ_TRACKERS) != DT_LIS) {
      const int32_t none = -1;
      doc.MakeList(DT_INT, &none, 4, A_OBJECT, doc.activeObject, OBJ_TRACKERS);
    }
    // The list's current count serves as the index to write, which puts the new tracker at the
    // end.
    doc.SetInt(t, A_OBJECT, doc.activeObject, OBJ_TRACKERS, doc.GetCount(A_OBJECT, doc.activeObject, OBJ_TRACKERS));
  }
  // Writes flags directly; the cached tracker selection is marked stale as
  // the tracker layer's own writes mark it.
  template <class F>
  void Edit(F f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("edit");
    Trk(doc).MarkSelectionStale();
  }
  // Only sets flags and never clears them, so trackers selected earlier stay selected.
  void Select(std::initializer_list<int32_t> trackers) {
    Edit([&] {
      for (int32_t t : trackers) doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEL);
    });
  }
  // Index 0 is the newest undo step; the result is empty when there is none.
  std::string UndoName() {
    Str s;
    return doc.GetUndoText(s, 0) ? s.Text() : "";
  }
  // Counts by asking for older and older steps until one is refused. SetUp has already added
  // steps, so tests compare against an earlier count, not a fixed number.
  int32_t UndoSteps() {
    int32_t n = 0;
    Str s;
    while (doc.GetUndoText(s, n)) ++n;
    return n;
  }

  SceneDoc doc;
};

TEST_F(ObjSelTest, ClosedLine) {
  EXPECT_EQ(SelectorSummary(doc), "(no selection)");
  Select({0, 1, 2});
  EXPECT_EQ(SelectorSummary(doc), "(3 trackers)");
  Edit([&] {
    doc.SetInt(0, A_TRACKER, 0, TRACKER_ISSEL);
    doc.SetInt(0, A_TRACKER, 1, TRACKER_ISSEL);
  });
  EXPECT_EQ(SelectorSummary(doc), "Tracker1");  // one selected tracker is the current item
  Edit([&] {
    doc.SetInt(0, A_TRACKER, 2, TRACKER_ISSEL);
    const int32_t none = -1;
    if (doc.GetSafeType(A_SCENE, SCENE_SELMESH) != DT_LIS) doc.MakeList(DT_INT, &none, 4, A_SCENE, SCENE_SELMESH);
    doc.SetInt(0, A_SCENE, SCENE_SELMESH, 0);
    doc.SetInt(1, A_SCENE, SCENE_SELMESH, 1);
  });
  EXPECT_EQ(SelectorSummary(doc), "(2 meshes)");
  // Removes the second list entry, leaving mesh 0, which is Wall.
  Edit([&] { doc.DeleteItems(1, A_SCENE, SCENE_SELMESH, 1); });
  EXPECT_EQ(SelectorSummary(doc), "Wall");
}

TEST_F(ObjSelTest, ListOrderAndCurrentPosition) {
  Str cam;
  GetObjName(doc, 0, cam);
  SelectorList list = BuildSelectorList(doc);
  std::vector<std::string> want = {cam.Text(), "floor", "Tracker1", "Tracker2", "Tracker10", "Wall"};
  // The expected list is sorted with the comparator under test, so this checks the contents and
  // that the same order is used. The tracker check further down spells its order out
  // independently.
  std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
    return CompareThingNames(a, b) < 0;
  });
  EXPECT_EQ(list.names, want);
  EXPECT_EQ(list.current, -1);
  // Trackers keep their relative order 1, 2, 10.
  std::vector<std::string> trk;
  for (const auto& n : list.names)
    if (n.rfind("Tracker", 0) == 0) trk.push_back(n);
  EXPECT_EQ(trk, (std::vector<std::string>{"Tracker1", "Tracker2", "Tracker10"}));
  Select({1});
  list = BuildSelectorList(doc);
  // Must stop the test on failure, because -1 cast to size_t would index far outside the vectors.
  ASSERT_GE(list.current, 0);
  EXPECT_EQ(list.names[static_cast<size_t>(list.current)], "Tracker10");
  EXPECT_EQ(list.items[static_cast<size_t>(list.current)].kind, TK_TRACKER);
  // The item holds the tracker's scene index, 1 for Tracker10, not its position in the sorted
  // list.
  EXPECT_EQ(list.items[static_cast<size_t>(list.current)].index, 1);
}

TEST_F(ObjSelTest, ChoosingIsOneUndoStepEvenForTheCurrentItem) {
  Select({0, 2});
  SelectorList list = BuildSelectorList(doc);
  size_t wall = 0;
  while (list.names[wall] != "Wall") ++wall;
  const int32_t before = UndoSteps();
  EXPECT_FALSE(ChooseSelectorItem(doc, list, -1));
  // One past the last item is refused just like -1, and neither refusal may leave an undo step.
  EXPECT_FALSE(ChooseSelectorItem(doc, list, static_cast<int32_t>(list.items.size())));
  EXPECT_EQ(UndoSteps(), before);
  ASSERT_TRUE(ChooseSelectorItem(doc, list, static_cast<int32_t>(wall)));
  EXPECT_EQ(UndoName(), "Select from toolbar");
  EXPECT_EQ(SelectedTrackerCount(doc), 0);  // the tracker selection was cleared
  EXPECT_EQ(SelectorSummary(doc), "Wall");
  ASSERT_TRUE(ChooseSelectorItem(doc, list, static_cast<int32_t>(wall)));
  // Choosing Wall again changes nothing visible but still adds a step, hence two.
  EXPECT_EQ(UndoSteps(), before + 2);
  // A tracker chosen is selected too.
  size_t t10 = 0;
  while (list.names[t10] != "Tracker10") ++t10;
  ASSERT_TRUE(ChooseSelectorItem(doc, list, static_cast<int32_t>(t10)));
  EXPECT_EQ(SelectedTrackerCount(doc), 1);
  // A single undo takes back both the tracker's selection flag and the change of current item.
  doc.UndoStep();
  EXPECT_EQ(SelectedTrackerCount(doc), 0);
  EXPECT_EQ(SelectorSummary(doc), "Wall");
}

TEST_F(ObjSelTest, RenamesJoinIntoOneStep) {
  EXPECT_FALSE(RenameCurrentThing(doc, "Anything"));  // no current item
  Select({2});
  const int32_t before = UndoSteps();
  EXPECT_FALSE(RenameCurrentThing(doc, "Tracker1"));  // same text
  ASSERT_TRUE(RenameCurrentThing(doc, "Corner"));
  ASSERT_TRUE(RenameCurrentThing(doc, "Corner A"));
  // The refused rename adds nothing and the two accepted ones share a step, so one undo returns
  // from "Corner A" straight to "Tracker1", skipping "Corner".
  EXPECT_EQ(UndoSteps(), before + 1);
  EXPECT_EQ(UndoName(), "Change Name");
  EXPECT_EQ(SelectorSummary(doc), "Corner A");
  doc.UndoStep();
  EXPECT_EQ(SelectorSummary(doc), "Tracker1");
  // Cameras and lights by name too.
  SelThing cam{TK_CAMERA, 0};
  doc.BeginUndo();
  RenameThing(doc, cam, "Shot cam");
  doc.MakeNode(A_LITE, 0);
  doc.SetString("Sun", A_LITE, 0, LITE_NAME);
  doc.AcceptUndo("x");
  EXPECT_EQ(ThingName(doc, cam), "Shot cam");
  // A light's index carries the light number in the upper 16 bits: 65535 gives light 0, while
  // 131071 gives light 1, which does not exist and so has an empty name.
  EXPECT_EQ(ThingName(doc, SelThing{TK_LIGHT, 0 * 65536 + 0xFFFF}), "Sun");
  EXPECT_EQ(ThingName(doc, SelThing{TK_LIGHT, 1 * 65536 + 0xFFFF}), "");
  // A seed is named after its tracker and has no name of its own to change.
  EXPECT_EQ(ThingName(doc, SelThing{TK_SEED, 2}), "Tracker1 Seed");
  doc.BeginUndo();
  doc.SetInt(TK_SEED, A_SCENE, SCENE_SELECTEDKIND);
  doc.SetInt(2, A_SCENE, SCENE_SELECTEDTHING);
  // Tracker 2 is still selected after the undo above; clearing its flag leaves the seed as the
  // current item.
  doc.SetInt(0, A_TRACKER, 2, TRACKER_ISSEL);
  doc.AcceptUndo("x");
  Trk(doc).MarkSelectionStale();
  const int32_t steps = UndoSteps();
  EXPECT_FALSE(RenameCurrentThing(doc, "Other"));
  EXPECT_EQ(UndoSteps(), steps);
}

}  // namespace
