// The mesh layer's hooks for the views' creation commands and the tracker
// layer, with the scene-level mesh hooks: installed by both hook tables.
#pragma once

// Wraps the hooks installed before; nested installs share one.
void InstallMeshHookTable();
void UninstallMeshHookTable();
