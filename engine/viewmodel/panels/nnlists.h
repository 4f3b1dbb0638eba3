// The model lists of the settings areas served from the installed
// neural-net models.
#pragma once

#include <cstdint>
#include <string>

#include "uikit/areavals.h"

class InstalledModelLists : public ModelListHooks {
 public:
  int32_t ModelCount(int32_t mask) override;
  std::string ModelName(int32_t index, int32_t mask) override;
  std::string ModelTitle(int32_t index, int32_t mask) override;
  int32_t FindModel(const std::string& name, int32_t mask) override;
};
