// The view-configuration cache in the program: the main window's entry, how
// stored windows reopen, and the preference buttons.
#pragma once

#include "controls/gui.h"

class SceneDoc;

// WM_SAVE_VIEW_STATE to the main window: its placement and the document's
// settings into its entry.
void SaveMainViewState(SceneDoc& doc);
// Loads the cache (from the preferences when asked), gives the document the
// main window's stored settings and attaches the main window.
void LoadMainViewState(SceneDoc& doc, bool usePrefs);
// Screen and reopening hooks, the preference buttons and the kinds that
// reopen by their command; once at start-up.
void InstallViewConfigCache();
