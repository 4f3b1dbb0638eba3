// Action names: the stable names by which clients and snooping notes refer
// to the commands of the main menu, the views' menus, the keyboard-only
// actions and the panels' buttons.
#pragma once

#include <cstdint>
#include <vector>

struct MenuNameEntry {
  const char* name;
  int32_t id;
  int32_t reserved;  // always 0
};

// The table, in its fixed order.
extern const MenuNameEntry kMenuNames[];
extern const int32_t kMenuNameCount;

// A copy of the table sorted by name in byte order (a connection's own).
std::vector<MenuNameEntry> MenuNamesByName();
// The index of the name (exact, case-sensitive) in a copy sorted by name; -1
// when the name is not there.
int32_t FindMenuNameIn(const std::vector<MenuNameEntry>& byName, const char* name);
// The action name of a command id; null when it has none. Of an id that
// several rows share, whichever the search meets first.
const char* MenuNameById(int32_t id);
