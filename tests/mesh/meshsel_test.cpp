/*
 * Exercises the scene's list of selected meshes: counting, listing, membership, adding, removing,
 * inverting and clearing. Select replaces the list and Selected reads it back in stored order, so
 * a comparison checks order as well as content. The tests also follow two things beside the list:
 * the scene's current item, held as a kind and an index, and the counter SelectionSerial, which
 * goes up by one for each selection call measured here.
 */
#include <gtest/gtest.h>

#include "mesh/meshaxs.h"
#include "mesh/testkit.h"

namespace {

using namespace meshtest;
using namespace zv;

std::vector<int32_t> Selected(const SceneDoc& doc) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < NMeshSelected(doc); ++i) out.push_back(NthSelectedMesh(doc, i));
  return out;
}

// The clear comes first because SelectMesh only adds to the list. An empty list leaves the current
// item as it was, while one SelectMesh call resets it to -1.
void Select(MeshScene& s, const std::vector<int32_t>& list) {
  s.Fill([&] {
    ClearMeshSelection(s.doc);
    for (int32_t m : list) SelectMesh(s.doc, m, true);
  });
}

TEST(MeshSelection, MembershipByBisection) {
  MeshScene s;
  for (int i = 0; i < 10; ++i) s.AddMesh({}, {});
  const struct {
    std::vector<int32_t> sel;
    // Probes in out lie before, between and after the members: for {2, 5} they are 0, 3 and 9.
    std::vector<int32_t> in, out;
  } cases[] = {
      {{2, 5}, {2, 5}, {3, 0, 9}},
      {{4}, {4}, {3, 5}},
      {{}, {}, {0, 1}},
      {{0, 1, 3, 6, 7, 8, 9}, {0, 1, 3, 6, 7, 8, 9}, {2, 4, 5}},
  };
  for (const auto& c : cases) {
    Select(s, c.sel);
    for (int32_t m : c.in) EXPECT_TRUE(IsMeshSelected(s.doc, m)) << m;
    for (int32_t m : c.out) EXPECT_FALSE(IsMeshSelected(s.doc, m)) << m;
  }
}

TEST(MeshSelection, CurrentMeshItemCountsAsSelected) {
  MeshScene s;
  for (int i = 0; i < 5; ++i) s.AddMesh({}, {});
  s.Fill([&] {
    s.doc.SetInt(4, A_SCENE, SCENE_SELECTEDKIND);  // a mesh item
    s.doc.SetInt(4, A_SCENE, SCENE_SELECTEDTHING);
  });
  EXPECT_TRUE(IsMeshSelected(s.doc, 4));
  EXPECT_FALSE(IsMeshSelected(s.doc, 3));
  // The index stays 4 and only the kind changes, so the answer must depend on both.
  s.Fill([&] { s.doc.SetInt(1, A_SCENE, SCENE_SELECTEDKIND); });  // a tracker with index 4
  EXPECT_FALSE(IsMeshSelected(s.doc, 4));
}

TEST(MeshSelection, SelectCountsAndClearsTheCurrentItem) {
  MeshScene s;
  for (int i = 0; i < 7; ++i) s.AddMesh({}, {});
  Select(s, {1, 5});
  // The steps build on each other from {1, 5}. Adding 5 again and removing the absent 6 leave the
  // list alone, yet still count in the serial and reset the current item.
  const struct {
    int32_t mesh;
    bool on;
    std::vector<int32_t> after;
  } steps[] = {{3, true, {1, 3, 5}}, {5, true, {1, 3, 5}}, {6, false, {1, 3, 5}}, {1, false, {3, 5}}, {6, true, {3, 5, 6}}};
  for (const auto& st : steps) {
    // The step before has set the current item to -1, so it is planted again; otherwise the checks
    // for -1 would prove nothing.
    s.Fill([&] {
      s.doc.SetInt(4, A_SCENE, SCENE_SELECTEDKIND);
      s.doc.SetInt(2, A_SCENE, SCENE_SELECTEDTHING);
    });
    const int64_t serial = SelectionSerial.load();
    s.Fill([&] { SelectMesh(s.doc, st.mesh, st.on); });
    EXPECT_EQ(Selected(s.doc), st.after) << st.mesh;
    EXPECT_EQ(SelectionSerial.load(), serial + 1);
    EXPECT_EQ(s.doc.GetInt(A_SCENE, SCENE_SELECTEDKIND), -1);
    EXPECT_EQ(s.doc.GetInt(A_SCENE, SCENE_SELECTEDTHING), -1);
  }
}

TEST(MeshSelection, InvertAndClear) {
  MeshScene s;
  for (int i = 0; i < 3; ++i) s.AddMesh({}, {});
  Select(s, {1});
  int64_t serial = SelectionSerial.load();
  s.Fill([&] { InvertMeshSelection(s.doc); });
  EXPECT_EQ(Selected(s.doc), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(SelectionSerial.load(), serial + 1);
  Select(s, {});
  s.Fill([&] { InvertMeshSelection(s.doc); });
  EXPECT_EQ(Selected(s.doc), (std::vector<int32_t>{0, 1, 2}));
  s.Fill([&] { InvertMeshSelection(s.doc); });
  EXPECT_EQ(Selected(s.doc), (std::vector<int32_t>{}));
  Select(s, {0, 2});
  s.Fill([&] {
    s.doc.SetInt(4, A_SCENE, SCENE_SELECTEDKIND);
    s.doc.SetInt(1, A_SCENE, SCENE_SELECTEDTHING);
  });
  // Read again here, after the calls that move the counter, so that only the clear is measured.
  serial = SelectionSerial.load();
  s.Fill([&] { ClearMeshSelection(s.doc); });
  EXPECT_EQ(NMeshSelected(s.doc), 0);
  EXPECT_EQ(SelectionSerial.load(), serial + 1);
  EXPECT_EQ(s.doc.GetInt(A_SCENE, SCENE_SELECTEDTHING), 1);  // the current item stays
}

}  // namespace
