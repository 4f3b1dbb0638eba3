// The solver's step for individual motion-capture trackers where the program
// and batch runs meet it.
#pragma once

// Calls nest with the batch hook table.
void InstallIndyHooks();
void UninstallIndyHooks();
