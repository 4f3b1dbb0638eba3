// The perspective views' navigation on Win32: capture, cursors, keys, the
// Maya-style question, the context menu, redraws and the status line.
#pragma once

void InstallPerspectNavUi();
void UninstallPerspectNavUi();
