// The program's open and save prompts over the system file dialogs. They
// take and give UTF-8 Unix paths; the dialogs' drive paths stay inside. The
// starting folder comes from the path itself or a folder code: 100 the
// user's "scripts" folder, 0 and up an element of the folder preference,
// negative none; a missing starting folder is created.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"

constexpr int32_t kScriptsFolderCode = 100;
// SelectImageFiles: the chosen names did not fit the dialog's buffer.
constexpr int32_t kSelectionTooLong = -2;

// On OK the path holds the chosen file and the answer points at its
// extension inside the path's text (its end when it has none); null when
// cancelled (the path is then unchanged).
const char* AskFileName(bool save, Str& path, int32_t capacity, const char* filter, const char* title, HWND owner,
                        int32_t folderCode);
// The same for a character buffer of that capacity. A chosen path that does
// not fit is reported to the user and leaves the buffer unchanged (null).
const char* AskFileNameBuf(bool save, char* path, int32_t capacity, const char* filter, const char* title,
                           HWND owner, int32_t folderCode);
// Picks image files; the list gets their full paths in the dialog's order.
// Answers the count, -1 when cancelled, kSelectionTooLong (reported to the
// user) when the names did not fit.
int32_t SelectImageFiles(HWND owner, std::vector<std::string>& paths);

// The filter of SelectImageFiles in the system form.
const char* ImageFileFilter();
// The dialogs' path form of a Unix path and back.
std::string ToDialogPath(const std::string& unixPath);
std::string FromDialogPath(const std::string& dialogPath);
// The folder picked in the shell's "Select Folder" browser, as a program
// path; false when none was.
bool BrowseForFolder(HWND owner, std::string& folder);
