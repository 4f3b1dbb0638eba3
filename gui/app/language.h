// The user interface in the user's language: the start-up translation of the
// menus, dialog translation for every prepared dialog, the language dialog,
// the language template; and the update check's buttons, links and
// documents through the shell.
#pragma once

#include "controls/gui.h"

#include <cstdint>

// Installs the menu commands of help and language. Once, at start.
void InstallLanguageSupport();
// The first-start language question (unattended runs never ask).
void StartLanguageDialog();
// The update check's buttons, links and documents.
class UpdateHooks;
UpdateHooks& ProgramUpdateHooks();

// Start-up, while the main window makes its panes: the hand-made language
// file, then the machine translation of both menus.
void ApplyLanguages(HWND main, HMENU contextMenus);

// The language dialog (244), modal; answers 1 for OK, 2 for Cancel.
int32_t RunLanguageDialog(HWND owner);

// Starts the update check reporting to the support strip.
void StartAppUpdateCheck(HWND strip);
