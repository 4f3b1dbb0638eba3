// The program's one table of hook installers: the engine's forms first, then
// every window form over them.
#pragma once

#include "controls/gui.h"

#include <span>
#include <string>
#include <vector>

#include "shell/hooktable.h"

class CrashHook;
class DocHooks;
class ThreadFactory;
class DocRoomHooks;
class PrefHooks;
class UiHooks;
class GreditHooks;
class ViewMenuHooks;

// The first phase of start-up: the rows the program needs before the rest
// (the message boxes, the user-interface thread, the window layer's threads,
// crash recovery and the colour-map readers' messages).
void InstallProgramStartHooks();
// Takes back crash recovery alone, before the windows close.
void UninstallProgramCrashHook();
// Installs every other hook at start-up: the batch table, then the program's
// rows, and checks the rows; a fault goes to the standard error and the
// error log.
void InstallProgramHookTable(HINSTANCE instance);
// The rest of the start-up check, once the main window is up: every
// interface against the program's column.
void CheckProgramHookTable();
// The faults the start-up check found (none when the table holds).
const std::vector<std::string>& ProgramHookFaults();
// Takes back both phases, the first one first.
void UninstallProgramHookTable();

// The forms of the program's start-up file (main.cpp) its rows install.
UiHooks& ProgramUiHooks();
DocHooks& ProgramDocHooks();
DocRoomHooks& ProgramDocRoomHooks();
PrefHooks& ProgramPrefHooks();
GreditHooks& ProgramGreditHooks();
ThreadFactory& ProgramThreadFactory();
CrashHook& ProgramCrashHook(UiHooks& ui);
ViewMenuHooks& ProgramViewMenus();
