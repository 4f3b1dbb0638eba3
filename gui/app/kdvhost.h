// The script interpreter's hooks in the program: run-time errors in a warning
// box over the main window.
#pragma once

void InstallScriptHost();
