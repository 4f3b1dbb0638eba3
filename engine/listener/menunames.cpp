#include "listener/menunames.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "commands/cmdids.h"

const MenuNameEntry kMenuNames[] = {
#include "listener/menunames.inc"
};
const int32_t kMenuNameCount = static_cast<int32_t>(std::size(kMenuNames));

namespace {

bool NameLess(const MenuNameEntry& a, const MenuNameEntry& b) { return std::strcmp(a.name, b.name) < 0; }

// The process-wide copy sorted by id, built once and only read afterwards.
const std::vector<MenuNameEntry>& ById() {
  static const std::vector<MenuNameEntry> byId = [] {
    std::vector<MenuNameEntry> v(kMenuNames, kMenuNames + kMenuNameCount);
    std::stable_sort(v.begin(), v.end(), [](const MenuNameEntry& a, const MenuNameEntry& b) { return a.id < b.id; });
    return v;
  }();
  return byId;
}

}  // namespace

std::vector<MenuNameEntry> MenuNamesByName() {
  std::vector<MenuNameEntry> v(kMenuNames, kMenuNames + kMenuNameCount);
  std::stable_sort(v.begin(), v.end(), NameLess);
  return v;
}

int32_t FindMenuNameIn(const std::vector<MenuNameEntry>& byName, const char* name) {
  if (!name) return -1;
  const MenuNameEntry key{name, 0, 0};
  auto it = std::lower_bound(byName.begin(), byName.end(), key, NameLess);
  if (it == byName.end() || std::strcmp(it->name, name) != 0) return -1;
  return static_cast<int32_t>(it - byName.begin());
}

const char* MenuNameById(int32_t id) {
  const std::vector<MenuNameEntry>& v = ById();
  auto it = std::lower_bound(v.begin(), v.end(), id, [](const MenuNameEntry& e, int32_t i) { return e.id < i; });
  return it != v.end() && it->id == id ? it->name : nullptr;
}
