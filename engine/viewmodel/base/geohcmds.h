// The hierarchy options menu: each command flips one tracking option of the
// current hierarchy object and tracks its tree again at the current frame.
#pragma once

void InstallGeoHCommands();
void UninstallGeoHCommands();
