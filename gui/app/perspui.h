// The perspective views' navigation on Win32: capture, cursors, keys, the
// Maya-style question, the context menu, redraws and the status line.
#pragma once

void InstallPerspectNavUi();
void UninstallPerspectNavUi();

// Their commands, toolbars, lock menu and click selection on Win32: the
// main window, the question boxes and the tool scripts.
void InstallPerspectCommandUi();
void UninstallPerspectCommandUi();
