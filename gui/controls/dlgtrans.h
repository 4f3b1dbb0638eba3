// Menus and prepared dialogs in the user's language: the machine
// translation of the gathered texts, or a loaded hand-made language file.
#pragma once

#include "controls/gui.h"

#include <cstdint>

struct LangFile;

// Sets each item of the menu (and its sub-menus) that the gathered texts
// translate under the menu's name; see TranslateMenuTexts.
void TranslateMenu(HMENU menu, const char* name);
// Sets each item that the language file translates.
void TranslateMenuFromFile(HMENU menu, const LangFile& file);

// The translator of PrepareDialog: the title and the direct children (not
// theirs) from the loaded language file when there is one, else from the
// machine translation when a language is chosen and dialogs are to be
// translated.
void TranslatePreparedDialog(HWND dialog, int32_t resourceId);
