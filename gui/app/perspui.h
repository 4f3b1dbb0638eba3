// The perspective views' navigation on Win32: capture, cursors, keys, the
// Maya-style question, the context menu, redraws and the status line.
#pragma once

class PerspClickHooks;
class PerspCmdHooks;
class PerspFrameHooks;
class PerspNavHooks;
class PerspNoteHooks;
class PerspPointerHooks;

PerspNavHooks& ProgramPerspNavHooks();
PerspPointerHooks& ProgramPerspPointerHooks();
PerspNoteHooks& ProgramPerspNoteHooks();
// Handle drags of the current object, also driving spinal editing.
void InstallPerspectNavUi();
void UninstallPerspectNavUi();

// Their commands, toolbars, lock menu and click selection on Win32: the
// main window, the question boxes and the tool scripts.
PerspCmdHooks& ProgramPerspCmdHooks();
PerspClickHooks& ProgramPerspClickHooks();
PerspFrameHooks& ProgramPerspFrameHooks();
