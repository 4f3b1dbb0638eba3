// The mesh layer's hooks for the views' creation commands and the tracker
// layer, with the scene-level mesh hooks: installed by both hook tables.
#pragma once

// Wraps the hooks installed before; nested installs share one.
void InstallMeshHookTable();
void UninstallMeshHookTable();

#include "shell/sceneinfo.h"

// The scene file list's de-duplication files: the .qbm file of each mesh
// whose geometry the last save (or the file as opened) keeps outside.
class MeshSceneFileHooks : public SceneFileHooks {
 public:
  void MeshDeDupeFile(const SceneDb& db, int32_t mesh, Str& out) override;
};
