// Window and menu automation from a remote client: the listener's window and
// menu verbs, served on the user-interface thread. Only this process's windows
// and the program's own menus are ever worked: a handle that is not one of
// them counts as null.
#pragma once

#include "controls/gui.h"

#include <cstdint>

// Registers the verbs into the listener's dispatch, or takes them out.
void InstallWindowVerbs();
void UninstallWindowVerbs();
void InstallMenuVerbs();
void UninstallMenuVerbs();

// A window of this process (existing), else false.
bool IsOwnWindow(HWND window);

// The first descendant of window whose class name (by class) or cleaned text
// (byText: '&' removed, cut at the first TAB) equals name in any capitals:
// the direct children in z-order first, then each child's descendants.
HWND FindChildWindow(HWND window, const char* name, bool byText);
// The same search by control id.
HWND FindChildById(HWND window, int32_t id);
// The first top-level window from start on in z-order that is a visible,
// enabled popup, not a child and not a tool window (tooltips, dropped lists),
// whose owner chain holds owner.
HWND FindOwnedPopup(HWND start, HWND owner);

// The command id of the first item of menu (through its submenus, position
// order) whose cleaned text equals name in any capitals; 0 when none.
int32_t FindMenuItemByText(HMENU menu, const char* name);
