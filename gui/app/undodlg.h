// The branch chooser (dialog 237) and the undo manager's hooks that show it.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class MainListenerHooks;
class UndoHooks;
class UndoMgr;
class BranchPoint;

constexpr int kBranchDialogId = 237;
constexpr int IDC_BRANCH_LIST = 2311;
constexpr int IDC_BRANCH_TOLEAF = 2312;

// Fills the list window with the branch point's rows.
void FillBranchList(HWND list, UndoMgr& mgr, BranchPoint& bp);
// Shows the dialog modally over the main window; answers the chosen row (-1
// none) and the state of "To leaf without questions" in toLeaf.
int32_t RunBranchDialog(HWND owner, UndoMgr& mgr, BranchPoint& bp, bool& toLeaf);
// The undo hooks of the program: settings from the preferences, the
// branching question and the branch chooser.
UndoHooks& ProgramUndoHooks(MainListenerHooks& listener);
