// The script menus as a menu tree: the items and sub-menus built from the
// script lists, which the program turns into its menus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/scriptscan.h"

struct MenuTree {
  struct Item {
    std::string text;
    int32_t id = 0;             // 0 for a popup or separator
    bool popup = false;
    bool separator = false;
    std::vector<Item> items;    // the popup's items
  };
  std::vector<Item> items;
};

// Appends one item per entry (ids base + index), with sub-menus for the
// entries' menu paths. Entries without a path, and those beyond the id
// range's room, are passed over.
void BuildScriptMenus(std::vector<MenuTree::Item>& menu, const ScriptList& list, int32_t base);
// From the last position down to first: sub-menus are emptied the same way and
// deleted; items whose id lies in [low, high) deleted; other items stay.
void RemoveMenuRange(std::vector<MenuTree::Item>& menu, int32_t low, int32_t high, int32_t first);
// (h * 257 + c) mod 2147483647 over the unsigned bytes, in double precision.
int32_t ScriptTitleHash(const char* stem);
// The text an entry shows: the mark's prefix and its (translated) title.
std::string ScriptMenuText(const ScriptEntry& entry);
