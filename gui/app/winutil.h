// Window and file helpers of the user interface.
#pragma once

#include "controls/gui.h"

#include <string>

#include "foundation/str.h"

// The program's main window (null before it exists and after it is destroyed).
extern HWND AppMainWnd;

// The window's class name, at most 255 characters.
void GetWindowClassName(HWND hwnd, Str& out);
// The text of the window, or of its dialog control when id is above 0; empty
// when there is no such window.
void GetDlgItemStr(HWND hwnd, int id, Str& out);
// The text of the combo box's selected entry (same addressing); empty when
// nothing is selected or there is no window.
void GetComboSelStr(HWND hwnd, int id, Str& out);
std::string ComboSelText(HWND hwnd, int id);
// The file's last-write time; false (time cleared) when it cannot be read.
bool GetFileWriteTime(const char* path, FILETIME* time);
// The window that should own a new dialog or message box; may be null.
HWND GetDlgOwner();

// A Windows path (ANSI code page) as the engine's path; the text itself when
// Wine has no Unix name for it.
std::string EnginePathOf(const char* winPath);
// An engine path, in any form a scene stores, as a Windows path (ANSI code
// page); the text itself when Wine has no Windows name for it.
std::string WindowsPathOf(const char* enginePath);
