// The program's one table of hook installers: the engine's forms first, then
// every window form over them.
#pragma once

#include "controls/gui.h"

#include <functional>

// Installs every hook at start-up; own runs the caller's installers after the
// engine's forms and before the windows'.
void InstallProgramHookTable(HINSTANCE instance, const std::function<void()>& own);
void UninstallProgramHookTable();
