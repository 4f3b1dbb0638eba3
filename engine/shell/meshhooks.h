// The mesh layer's hooks for the views' creation commands and the tracker
// layer, with the scene-level mesh hooks: installed by both hook tables.
#pragma once

// Wraps the hooks installed before; nested installs share one.
void InstallMeshHookTable();
void UninstallMeshHookTable();

#include <cstdint>
#include <string>

#include "viewmodel/create.h"

// The creation's mesh work: new meshes, their geometry, placement and box;
// the rest goes to the hooks installed before. The program's window form
// derives from it.
class MeshCreateHooks : public CreateHooks {
 public:
  CreateHooks* prev = nullptr;
  int32_t NewMesh(SceneDoc& doc) override;
  bool RegenerateMesh(SceneDoc& doc, int32_t mesh, int32_t type, bool reset) override;
  bool LoadBuiltinMesh(SceneDoc& doc, int32_t mesh, int32_t type) override;
  bool ReadMeshFileByType(SceneDoc& doc, int32_t mesh, const char* path, std::string& error) override;
  Transform MeshWTrans(SceneDoc& doc, int32_t mesh, int32_t frame) override;
  void SetMeshWTrans(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& xf) override;
  bool GetMeshBBox(SceneDoc& doc, int32_t mesh, Vector& lo, Vector& hi) override;
  int32_t NewFlex(SceneDoc& doc) override { return prev->NewFlex(doc); }
  void SetCurrentThing(SceneDoc& doc, int32_t table, int32_t row) override { prev->SetCurrentThing(doc, table, row); }
  int32_t NextRandom() override { return prev->NextRandom(); }
};

#include "shell/sceneinfo.h"

// The scene file list's de-duplication files: the .qbm file of each mesh
// whose geometry the last save (or the file as opened) keeps outside.
class MeshSceneFileHooks : public SceneFileHooks {
 public:
  void MeshDeDupeFile(const SceneDb& db, int32_t mesh, Str& out) override;
};
