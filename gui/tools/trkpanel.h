// The tracker panel (main panel 0, templates 105 and 184), its neural-net
// model chooser (239), the clean-up dialog (187) and the coalescing dialogs
// (243 modeless, 177 modal).
#pragma once

#include "controls/gui.h"

#include <string>

#include "viewmodel/panels/trkpanel.h"

class SceneDoc;
class TrkCmdHooks;
struct TipTable;

// Attaches a tooltip table to a dialog's controls (the program's tooltips).
using DialogTipsFn = void (*)(SceneDoc* doc, const TipTable* table, HWND dialog, bool withKeys);

// Registers the tracker view's class, the panel's dialog and the menu
// commands of the clean-up and coalescing dialogs.
void RegisterTrackerTools(HINSTANCE instance, DialogTipsFn tips);
// The Win32 form of the tracker commands' hooks (the engine's, with the
// panel's button states).
TrkCmdHooks& ProgramTrkCmdHooks();

INT_PTR CALLBACK TrkPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Brings every control of the panel up to date.
void RefreshTrkPanel(SceneDoc& doc, HWND panel);
// Shows the selection's common value in one numeric control, or its state in a button.
void ShowSelTrkValue(SceneDoc& doc, HWND panel, int id, bool readOnly);
void ShowSelTrkState(SceneDoc& doc, HWND panel, int id, bool readOnly);

// Shared with the planar panel: what a numeric control or a state button shows, the
// frame edit's text (left alone while it is being typed in), a typed frame number
// taken, and the panel's "Play" (code: the button's notification).
void ShowTrkStateButt(HWND dlg, int id, const TrkStateShow& s);
void ApplyTrkValue(HWND dlg, int id, const TrkValueShow& s);
void ShowTrkFrameText(HWND dlg, const std::string& text);
void TakeTrkFrameEdit(SceneDoc& doc, HWND dlg);
void TrkPlayCommand(SceneDoc& doc, int code);
// The transport buttons' repeat, the square tracker view and the colour swatch's owner.
void SetupTrkViewAndTransport(HWND dlg);

// The model chooser for the selected trackers (inside the caller's undo group).
void ChooseTrkNNModel(SceneDoc& doc);

// The menu commands.
void OpenCleanupDialog(SceneDoc& doc);
void CoaCloseCmd(SceneDoc& doc);
void CoalesceCmd(SceneDoc& doc);

// Shared with the dialogs' file.
extern DialogTipsFn TrkToolTips;
