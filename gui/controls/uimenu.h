// Menus read for the user-interface text table.
#pragma once

#include "controls/gui.h"

#include <memory>

#include "uitext/uitext.h"

// The menu and its sub-menus with their UTF-8 texts.
std::unique_ptr<UiMenu> ReadUiMenu(HMENU menu);
// Appends the texts of a menu under its name (see CollectMenuTexts).
void CollectMenuTextsOf(HMENU menu, const char* name);
