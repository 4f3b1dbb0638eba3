// The mesh layer's hooks for the views' creation commands and the tracker
// layer, with the scene-level mesh hooks: the forms of the batch table's mesh
// row (the program runs that table too).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mesh/meshfile.h"
#include "mesh/meshhooks.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/create.h"

struct MeshHookForms {
  // Solved tracker positions from the tracker layer, under mesh.obj.
  std::unique_ptr<ObjHooks> solved;
  zv::MeshForms mesh;
  std::unique_ptr<CreateHooks> create;
  std::unique_ptr<TrkHooks> trk;
  // The current item and the FBX import of the mesh files.
  std::unique_ptr<zv::MeshFileHooks> file;
};

// Made anew over the hooks installed now (mesh.obj over solved). The row
// installs them in this order, then registers the mesh menu commands; its
// uninstall closes the vertex caches first.
MeshHookForms MakeMeshHookForms();

// The same forms one by one over the form each goes over, kept for the run:
// the solved tracker positions under the mesh form of the objects' hooks, the
// creation's and the tracker layer's mesh work, and the mesh files' current
// item (through the creation form given) and FBX import.
ObjHooks& MeshSolvedObjForm(ObjHooks& below);
CreateHooks& MeshCreateForm(CreateHooks& below);
TrkHooks& MeshTrkForm(TrkHooks& below);
zv::MeshFileHooks& MeshFileForm(CreateHooks& create);

// The creation's mesh work: new meshes, their geometry, placement and box;
// the rest goes to the hooks below.
class MeshCreateHooks : public CreateHooks {
 public:
  explicit MeshCreateHooks(CreateHooks& below) : below_(below) {}
  int32_t NewMesh(SceneDoc& doc) override;
  bool RegenerateMesh(SceneDoc& doc, int32_t mesh, int32_t type, bool reset) override;
  bool LoadBuiltinMesh(SceneDoc& doc, int32_t mesh, int32_t type) override;
  bool ReadMeshFileByType(SceneDoc& doc, int32_t mesh, const char* path, std::string& error) override;
  Transform MeshWTrans(SceneDoc& doc, int32_t mesh, int32_t frame) override;
  void SetMeshWTrans(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& xf) override;
  bool GetMeshBBox(SceneDoc& doc, int32_t mesh, Vector& lo, Vector& hi) override;
  int32_t NewFlex(SceneDoc& doc) override { return below_.NewFlex(doc); }
  void SetCurrentThing(SceneDoc& doc, int32_t table, int32_t row) override { below_.SetCurrentThing(doc, table, row); }
  int32_t NextRandom() override { return below_.NextRandom(); }
  CreateHooks& below_;
};

#include "viewmodel/panels/sceneinfo.h"

// The scene file list's de-duplication files: the .qbm file of each mesh
// whose geometry the last save (or the file as opened) keeps outside.
class MeshSceneFileHooks : public SceneFileHooks {
 public:
  void MeshDeDupeFile(const SceneDb& db, int32_t mesh, Str& out) override;
};
