// The program's one table of hook installers: the engine's forms first, then
// every window form over them.
#pragma once

#include "controls/gui.h"

#include <span>
#include <string>
#include <vector>

#include "shell/hooktable.h"

// Installs every hook at start-up: the batch table, then the caller's rows,
// then the program's, and checks the rows; a fault goes to the standard error
// and the error log.
void InstallProgramHookTable(HINSTANCE instance, std::span<const HookInstall> own);
// The rest of the start-up check, once the main window is up (the time bar
// installs its hooks as it opens): every interface against the program's
// column.
void CheckProgramHookTable();
// The faults the start-up check found (none when the table holds).
const std::vector<std::string>& ProgramHookFaults();
void UninstallProgramHookTable();
