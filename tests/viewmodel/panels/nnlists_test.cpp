/*
 * Fills the shared model table with three models of differing kinds and reads it back through the
 * installed list hooks, once per kind mask. Counts, names, titles and lookups must agree on one
 * filtered order. The table and the hooks are both global, so the test clears the one and restores
 * the other.
 */
#include "viewmodel/panels/nnlists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/nnmodel.h"
#include "uikit/areavals.h"

namespace {

// A settings area's model list with the installed models: titles shown in
// table order, the folder stored for a choice.
TEST(InstalledModelLists, AreaListsShowTitlesAndStoreFolders) {
  FreeNNModels();
  const struct {
    const char* folder;
    const char* name;
    int32_t kind;
  } models[] = {{"z_blips", "Zeta blips", NNKIND_BLIPS}, {"b_super", "Supervised", NNKIND_SUPV},
                {"a_both", "Both kinds", NNKIND_BLIPS | NNKIND_SUPV}};
  for (const auto& m : models) {
    // The table holds raw pointers; the test never deletes them itself and leaves that to
    // FreeNNModels.
    auto* n = new NNModel;
    n->folder.Assign(m.folder);
    n->name.Assign(m.name);
    n->kind = m.kind;
    NNModelTable.push_back(n);
  }
  struct Case {
    // A model is listed when its kind shares a bit with the mask; -1 has all bits set and lists
    // all three.
    int32_t mask;
    std::vector<std::string> names, titles;
  };
  const Case cases[] = {{NNKIND_BLIPS, {"z_blips", "a_both"}, {"Zeta blips", "Both kinds"}},
                        {NNKIND_SUPV, {"b_super", "a_both"}, {"Supervised", "Both kinds"}},
                        {-1, {"z_blips", "b_super", "a_both"}, {"Zeta blips", "Supervised", "Both kinds"}}};
  InstalledModelLists lists;
  ModelListHooks* prev = SetModelListHooks(&lists);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    ModelListHooks& h = CurrentModelListHooks();
    ASSERT_EQ(h.ModelCount(c.mask), static_cast<int32_t>(c.names.size()));
    for (size_t i = 0; i < c.names.size(); ++i) {
      // The index counts within the filtered list, not the table: b_super is 0 under NNKIND_SUPV
      // but 1 under -1.
      EXPECT_EQ(h.ModelName(static_cast<int32_t>(i), c.mask), c.names[i]);
      EXPECT_EQ(h.ModelTitle(static_cast<int32_t>(i), c.mask), c.titles[i]);
      EXPECT_EQ(h.FindModel(c.names[i], c.mask), static_cast<int32_t>(i));
    }
    EXPECT_EQ(h.ModelName(static_cast<int32_t>(c.names.size()), c.mask), "");
    EXPECT_EQ(h.ModelTitle(-1, c.mask), "");
    EXPECT_EQ(h.FindModel("gone", c.mask), -1);
  }
  // The folder is in the table, but its kind lies outside the mask, so the lookup misses.
  EXPECT_EQ(CurrentModelListHooks().FindModel("b_super", NNKIND_BLIPS), -1);
  SetModelListHooks(prev);
  // The three models are still in the table here, so the 0 comes from the restored hooks.
  EXPECT_EQ(CurrentModelListHooks().ModelCount(-1), 0);  // the headless form knows none
  FreeNNModels();
}

}  // namespace
