// The view-configuration cache in the program: the main window's entry, how
// stored windows reopen, and the preference buttons.
#pragma once

#include "controls/gui.h"

class MainViewHooks;
class PrefsDialogHooks;
class ScriptRunHooks;
class SceneDoc;
class VucOpenHooks;

// WM_SAVE_VIEW_STATE to the main window: its placement and the document's
// settings into its entry.
void SaveMainViewState(SceneDoc& doc);
// Loads the cache (from the preferences when asked), gives the document the
// main window's stored settings and attaches the main window.
void LoadMainViewState(SceneDoc& doc, bool usePrefs);
// The kinds that reopen by their command; once at start-up, after the table
// has installed the hooks below.
void InstallViewConfigCache();
// How stored windows reopen, and the preference buttons.
VucOpenHooks& ProgramVucOpen(ScriptRunHooks& scripts);
PrefsDialogHooks& ProgramPrefsButtons(MainViewHooks& mainView);
