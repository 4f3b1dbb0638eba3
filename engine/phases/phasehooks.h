// The scene hooks that phase rows fill: removing deleted shots, objects and
// trackers from every row's outputs, upgrading the rows of older scenes, and
// unsolving the phases a merge brings in.
// Installed with the other phase hooks; the previous hooks keep the rest.
#pragma once

void InstallPhaseRowHooks();
void UninstallPhaseRowHooks();
