// Adds a menu text under any key, as the collection of a menu would.
#pragma once

#include <memory>
#include <string>

#include "uitext/uitext.h"

inline void AddMenuText(const char* path, int32_t subKey, const char* text) {
  UiTextEntry e;
  e.name = InternMenuName(path);
  e.nameHash = UiTextHash(e.name);
  e.subKey = subKey;
  e.ownCopy = std::make_unique<std::string>(text);
  e.builtIn = e.ownCopy->c_str();
  UiTextTable.push_back(std::move(e));
}
