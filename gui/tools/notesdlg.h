// The notes editor: the modeless "Note Settings" window (dialog 222) over the
// current note, owned by the window that opened it.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class SceneDoc;

// Opens the editor on a note row, or for -1 on the first note of every shot
// or of the active shot; without one the main window is sent "Add Note"
// instead. An open editor moves to the note.
void OpenNoteSettings(SceneDoc& doc, HWND parent, int32_t row);
// An open editor moves to the note row; nothing while it is closed.
void ShowNoteSettings(SceneDoc& doc, int32_t row);
// The editor's window, null when it is closed.
HWND NoteSettingsWindow();
