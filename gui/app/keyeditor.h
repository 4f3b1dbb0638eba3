// The keyboard-map editor (dialog 140) and the key listing it opens.
#pragma once

#include "controls/gui.h"

class SceneDoc;

constexpr int kKeyEditorDialogId = 140;

// Runs the editor over the main window for the document, then brings the key
// texts of the menu, panel and strips up to date.
void EditKeyboardMap(SceneDoc& doc);
// Writes keylisting.txt into the user folder and opens it in the user's viewer.
void WriteKeyListing(HWND owner);
