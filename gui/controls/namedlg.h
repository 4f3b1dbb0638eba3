// The small "Set Name" dialog (template 154, edit control 1354): edits a
// name, centred over the main window.
#pragma once

#include "controls/gui.h"

#include "foundation/str.h"

constexpr int kNameDialogId = 154;
constexpr int kNameEditId = 1354;

// Shows the dialog with the name selected; OK stores the edited text and
// answers IDOK, Cancel answers IDCANCEL and leaves the name.
INT_PTR SetNameDialog(HWND owner, Str& name);
