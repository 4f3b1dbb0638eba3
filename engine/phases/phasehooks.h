// The scene hooks that phase rows fill: removing deleted shots, objects and
// trackers from every row's outputs, and upgrading the rows of older scenes.
// Installed with the other phase hooks; the previous hooks keep the rest.
#pragma once

void InstallPhaseRowHooks();
void UninstallPhaseRowHooks();
