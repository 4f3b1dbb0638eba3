// Texture extraction where the program and batch runs meet it: the solver's
// texture step after a solve and the "Update Textures now" command.
#pragma once

// Calls nest with the batch hook table.
void InstallTextureHooks();
void UninstallTextureHooks();
