// Menus as the text code sees them (UiMenu, read from a real menu by the user
// interface): translated from the tool-tip translations or a language file,
// and listed for a language template. The user interface writes back the
// items marked changed.
#pragma once

#include <cstdint>
#include <vector>

#include "uitext/uitext.h"

struct LangFile;
struct LangMenuItem;

// Command ids whose texts are gathered and translated.
constexpr int32_t kMenuTextFirstId = 40000;
constexpr int32_t kMenuTextLastId = 41999;

// Sets each item's text to its translation where the gathered table has it
// (the cleaned English text when none was imported).
void TranslateMenuTexts(UiMenu& menu, const char* name);
// Appends the items of a language template: {id, cleaned text}, pop-ups
// after their items with id 0; items with neither id nor text are skipped.
void CollectLangMenuItems(const UiMenu& menu, std::vector<LangMenuItem>& out);
// Sets each item's text from the language file (by id, else by text).
void TranslateMenuFromLangFile(const LangFile& doc, UiMenu& menu);
