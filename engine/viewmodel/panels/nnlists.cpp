/*
 * Serves model counts, names, titles and searches from the neural-net model functions.
 */
#include "viewmodel/panels/nnlists.h"

#include <vector>

#include "features/nnmodel.h"

int32_t InstalledModelLists::ModelCount(int32_t mask) { return CountNNModels(mask); }

std::string InstalledModelLists::ModelName(int32_t index, int32_t mask) { return NNModelName(index, mask).Text(); }

std::string InstalledModelLists::ModelTitle(int32_t index, int32_t mask) {
  std::vector<std::string> items;
  FillNNModelCombo(items, mask);  // entry 0 is "(no neural net)"
  // Skips that entry, so model 0 is items[1]; a negative or too large index gives an empty string.
  const size_t at = static_cast<size_t>(index) + 1;
  return index >= 0 && at < items.size() ? items[at] : std::string();
}

int32_t InstalledModelLists::FindModel(const std::string& name, int32_t mask) {
  return FindNNModel(name.c_str(), mask);
}
