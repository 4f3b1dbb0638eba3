// Menus as the text code sees them: a tree of items read from a real menu by
// the user interface, walked here to gather their texts, translate them from
// the tool-tip translations or a language file, and list them for a language
// template. The user interface writes back the items marked changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LangFile;
struct LangMenuItem;

struct MenuItemView {
  int32_t id = 0;           // command id; 0 for pop-ups and separators
  bool popup = false;
  bool separator = false;
  std::string text;         // as read (UTF-8, with "&" and the shortcut after a tab)
  std::vector<MenuItemView> sub;
  bool changed = false;     // text was replaced
};

// Command ids whose texts are gathered and translated.
constexpr int32_t kMenuTextFirstId = 40000;
constexpr int32_t kMenuTextLastId = 41999;

// Adds the texts of a menu and its sub-menus to the gathered table under name.
void CollectMenuTexts(const std::vector<MenuItemView>& items, const char* name);
// Sets each item's text to its translation (the cleaned English text when
// there is none) where the gathered table has it.
void TranslateMenuTexts(std::vector<MenuItemView>& items, const char* name);
// Appends the items of a language template: {id, cleaned text}, pop-ups
// after their items with id 0; items with neither id nor text are skipped.
void CollectLangMenuItems(const std::vector<MenuItemView>& items, std::vector<LangMenuItem>& out);
// Sets each item's text from the language file (by id, else by text).
void TranslateMenuFromLangFile(const LangFile& doc, std::vector<MenuItemView>& items);
