// The "Align Mesh and Trackers Using Links" dialog (template 207) over the
// alignment flags word of the tool settings.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class AlignLinksHooks;
class SceneDoc;

INT_PTR CALLBACK AlignLinksDialogProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Normalises the dialog's flags word and shows it in the check boxes and the
// radio pair.
void ShowAlignLinksFlags(HWND dialog);
// Runs the dialog modally over the main window on flags; true on OK.
bool RunAlignLinksDialog(SceneDoc& doc, int32_t& flags);
// The command's dialog hook: the Win32 dialog instead of the headless Cancel.
AlignLinksHooks& ProgramAlignLinksHooks();
