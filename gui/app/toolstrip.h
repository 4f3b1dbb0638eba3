// The toolbar strips of the main window (save, undo and redo 213; object
// selector 212; active host and view layout 122; message and assistant 211).
#pragma once

#include "controls/gui.h"

#include <cstdint>

class SceneDoc;

constexpr UINT WM_BUTTON_LIT = 1056;
constexpr UINT WM_BUTTON_COLOR = 1057;
constexpr UINT WM_BUTTON_TEXT = 1058;

// The dialog procedure of a strip, by its resource number; null for others.
DLGPROC StripDialogProcOf(int32_t number);
// Tips of dialog 213 (which 0) or 211 (which 1).
void SetToolbarTooltips(SceneDoc& doc, int32_t which);
// Play buttons and the drop-downs of dialog 122; refill rebuilds the lists.
void RefreshPlayBar(SceneDoc& doc, int32_t refill);
// The object selector's closed line, or its list while it is dropped down.
void UpdateObjectSelector(SceneDoc& doc);
void FillObjectSelectorList(SceneDoc& doc, HWND selector);
