/*
 * Layers mesh behaviour over three existing sets of scene hooks. Each class holds a reference to
 * the hooks below it, forwards the calls that do not concern meshes unchanged, and answers the
 * mesh calls through the zv functions. The forms can be had as owned objects from MakeMeshForms or
 * as references from the single-form functions. In both cases the hooks underneath must outlive
 * the form, since they are referred to and not copied.
 */
#include "mesh/meshhooks.h"

#include "foundation/hookform.h"

#include "mesh/meshaxs.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"

// The hook classes sit outside zv so that the hook table names them plainly.
namespace {

class MeshObjHooks final : public ObjHooks {
 public:
  explicit MeshObjHooks(ObjHooks& below) : below_(below) {}
  bool ShowsSeedPath(const SceneDoc& doc) override { return below_.ShowsSeedPath(doc); }
  void UpdateObjZWTs(SceneDoc& doc, int32_t o) override { below_.UpdateObjZWTs(doc, o); }
  double ShotPaddedPlateWidth(const SceneDoc& doc, int32_t shot) override {
    return below_.ShotPaddedPlateWidth(doc, shot);
  }
  bool TrkSolvedWorld(const SceneDoc& doc, int32_t tracker, int32_t frame, Vector& out) override {
    return below_.TrkSolvedWorld(doc, tracker, frame, out);
  }
  bool MeshWorldTransform(const SceneDoc& doc, int32_t mesh, int32_t frame, Transform& out) override {
    // A bad number or a missing row still sets out to identity, so a caller that ignores the
    // result does not read an unset transform.
    if (mesh < 0 || mesh >= zv::NMesh(doc) || !RowExists(doc, A_MESH, mesh)) {
      out.SetIdentity();
      return false;
    }
    out = zv::GetMeshWTrans(doc, mesh, frame);
    return true;
  }
  ObjHooks& below_;
};

class MeshObjectHooks final : public ObjectHooks {
 public:
  explicit MeshObjectHooks(ObjectHooks& below) : below_(below) {}
  void ApplyBlipLinkDefaults(SceneDoc& doc, int32_t o) override { below_.ApplyBlipLinkDefaults(doc, o); }
  int32_t NewSpline(SceneDoc& doc, int32_t shot, int32_t mode) override { return below_.NewSpline(doc, shot, mode); }
  int32_t CloneMesh(SceneDoc& doc, int32_t mesh) override {
    if (mesh < 0 || mesh >= zv::NMesh(doc)) return -1;
    // The zv:: is needed: an unqualified call would find this member first and recurse without
    // end. The same holds for SetMeshParent and DeleteMesh below.
    return zv::CloneMesh(doc, mesh);
  }
  // Unlike its neighbours, this passes the mesh number on without a range check.
  void SetMeshParent(SceneDoc& doc, int32_t mesh, int32_t o) override { zv::SetMeshParent(doc, mesh, o); }
  ObjectHooks& below_;
};

class MeshDeleteHooks final : public DeleteHooks {
 public:
  explicit MeshDeleteHooks(DeleteHooks& below) : below_(below) {}
  void RemoveTrackerFromPhases(SceneDoc& doc, int32_t tracker) override { below_.RemoveTrackerFromPhases(doc, tracker); }
  void RemoveObjectFromPhases(SceneDoc& doc, int32_t o) override { below_.RemoveObjectFromPhases(doc, o); }
  void RemoveShotFromPhases(SceneDoc& doc, int32_t shot) override { below_.RemoveShotFromPhases(doc, shot); }
  void DeleteMesh(SceneDoc& doc, int32_t mesh) override {
    // A number outside the table is ignored silently, as the call has no result to report it with.
    if (mesh < 0 || mesh >= zv::NMesh(doc)) return;
    zv::DeleteMesh(doc, mesh);
  }
  void DeleteSpline(SceneDoc& doc, int32_t spline) override { below_.DeleteSpline(doc, spline); }
  DeleteHooks& below_;
};

}  // namespace

namespace zv {

ObjHooks& MeshObjForm(ObjHooks& below) { return HookFormOver<MeshObjHooks>(below); }
ObjectHooks& MeshObjectForm(ObjectHooks& below) { return HookFormOver<MeshObjectHooks>(below); }
DeleteHooks& MeshDeleteForm(DeleteHooks& below) { return HookFormOver<MeshDeleteHooks>(below); }

// The returned struct owns the three forms but not the hooks passed in. Destroying it ends the
// forms, so none may still be installed then.
MeshForms MakeMeshForms(ObjHooks& obj, ObjectHooks& object, DeleteHooks& del) {
  MeshForms f;
  f.obj = std::make_unique<MeshObjHooks>(obj);
  f.object = std::make_unique<MeshObjectHooks>(object);
  f.del = std::make_unique<MeshDeleteHooks>(del);
  return f;
}

}  // namespace zv
