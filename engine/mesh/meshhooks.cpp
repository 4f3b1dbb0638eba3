#include "mesh/meshhooks.h"

#include "mesh/meshaxs.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scenedb/schema.h"

// The hook classes sit outside zv so that the hook table names them plainly.
namespace {

class MeshObjHooks final : public ObjHooks {
 public:
  ObjHooks* prev = nullptr;
  bool ShowsSeedPath(const SceneDoc& doc) override { return prev->ShowsSeedPath(doc); }
  void UpdateObjZWTs(SceneDoc& doc, int32_t o) override { prev->UpdateObjZWTs(doc, o); }
  double ShotPaddedPlateWidth(const SceneDoc& doc, int32_t shot) override {
    return prev->ShotPaddedPlateWidth(doc, shot);
  }
  bool TrkSolvedWorld(const SceneDoc& doc, int32_t tracker, int32_t frame, Vector& out) override {
    return prev->TrkSolvedWorld(doc, tracker, frame, out);
  }
  bool MeshWorldTransform(const SceneDoc& doc, int32_t mesh, int32_t frame, Transform& out) override {
    if (mesh < 0 || mesh >= zv::NMesh(doc) || doc.GetSafeType(A_MESH, mesh) != DT_NOD) {
      out.SetIdentity();
      return false;
    }
    out = zv::GetMeshWTrans(doc, mesh, frame);
    return true;
  }
};

class MeshObjectHooks final : public ObjectHooks {
 public:
  ObjectHooks* prev = nullptr;
  void ApplyBlipLinkDefaults(SceneDoc& doc, int32_t o) override { prev->ApplyBlipLinkDefaults(doc, o); }
  int32_t NewSpline(SceneDoc& doc, int32_t shot, int32_t mode) override { return prev->NewSpline(doc, shot, mode); }
  int32_t CloneMesh(SceneDoc& doc, int32_t mesh) override {
    if (mesh < 0 || mesh >= zv::NMesh(doc)) return -1;
    return zv::CloneMesh(doc, mesh);
  }
  void SetMeshParent(SceneDoc& doc, int32_t mesh, int32_t o) override { zv::SetMeshParent(doc, mesh, o); }
};

class MeshDeleteHooks final : public DeleteHooks {
 public:
  DeleteHooks* prev = nullptr;
  void RemoveTrackerFromPhases(SceneDoc& doc, int32_t tracker) override { prev->RemoveTrackerFromPhases(doc, tracker); }
  void RemoveObjectFromPhases(SceneDoc& doc, int32_t o) override { prev->RemoveObjectFromPhases(doc, o); }
  void RemoveShotFromPhases(SceneDoc& doc, int32_t shot) override { prev->RemoveShotFromPhases(doc, shot); }
  void DeleteMesh(SceneDoc& doc, int32_t mesh) override {
    if (mesh < 0 || mesh >= zv::NMesh(doc)) return;
    zv::DeleteMesh(doc, mesh);
  }
  void DeleteSpline(SceneDoc& doc, int32_t spline) override { prev->DeleteSpline(doc, spline); }
};

MeshObjHooks gObj;
MeshObjectHooks gObject;
MeshDeleteHooks gDelete;
int32_t gInstalls = 0;

}  // namespace

namespace zv {

void InstallMeshHooks() {
  if (gInstalls++ > 0) return;
  gObj.prev = &CurrentObjHooks();
  SetObjHooks(&gObj);
  gObject.prev = &CurrentObjectHooks();
  SetObjectHooks(&gObject);
  gDelete.prev = &CurrentDeleteHooks();
  SetDeleteHooks(&gDelete);
}

void UninstallMeshHooks() {
  if (gInstalls == 0 || --gInstalls > 0) return;
  SetDeleteHooks(gDelete.prev);
  SetObjectHooks(gObject.prev);
  SetObjHooks(gObj.prev);
}

}  // namespace zv
