/*
 * Connects the mesh layer to the hook interfaces of the creation commands, tracker layer, objects
 * and scene file list. Each form does the mesh or tracker part itself, and those that stand over
 * other hooks pass the rest to a reference they hold. They do not own what lies below, so it must
 * outlive them. Forms come either one by one through HookFormOver or as a set from
 * MakeMeshHookForms.
 */
#include "shell/meshhooks.h"

#include "foundation/hookform.h"

#include "exchange/filmimp.h"
#include "mesh/meshaxs.h"
#include "mesh/meshfile.h"
#include "mesh/objimport.h"
#include "mesh/qbm.h"
#include "mesh/meshhooks.h"
#include "mesh/meshprim.h"
#include "planar/zplnaxs.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/create.h"

int32_t MeshCreateHooks::NewMesh(SceneDoc& doc) { return zv::NewMesh(doc); }
bool MeshCreateHooks::RegenerateMesh(SceneDoc& doc, int32_t mesh, int32_t type, bool reset) {
  return zv::RegenerateMesh(doc, mesh, type, reset) != 0;
}
bool MeshCreateHooks::LoadBuiltinMesh(SceneDoc& doc, int32_t mesh, int32_t type) {
  return zv::LoadBuiltinMesh(doc, mesh, type);
}
bool MeshCreateHooks::ReadMeshFileByType(SceneDoc& doc, int32_t mesh, const char* path, std::string& error) {
  // The reader takes a pointer to the row number, so it gets a local copy and the caller's number
  // cannot change.
  int32_t m = mesh;
  if (zv::ReadMeshFileByType(doc, path, &m)) return true;
  // The error text is fetched only after a failed read; on success the caller's string is left
  // alone.
  error = zv::MeshFileReadError(path);
  return false;
}
Transform MeshCreateHooks::MeshWTrans(SceneDoc& doc, int32_t mesh, int32_t frame) {
  return zv::GetMeshWTrans(doc, mesh, frame);
}
void MeshCreateHooks::SetMeshWTrans(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& xf) {
  zv::SetMeshWTrans(doc, mesh, frame, xf);
}
bool MeshCreateHooks::GetMeshBBox(SceneDoc& doc, int32_t mesh, Vector& lo, Vector& hi) {
  // Both corners must be stored as vectors before the box is read; otherwise lo and hi are left
  // untouched.
  if (MeshRow(doc, mesh).Type(MESH_BBLO) != DT_VEC || MeshRow(doc, mesh).Type(MESH_BBHI) != DT_VEC)
    return false;
  zv::GetMeshBBox(doc, mesh, lo, hi);
  // A box whose low corner lies above its high corner on some axis counts as no box, as does one
  // with a NaN. lo and hi have been filled by then, so callers must go by the result. A flat box
  // with equal corners is accepted.
  return lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z;
}

namespace {

// Plane keys, mesh intersection and clearing the mesh selection are answered here; the other calls
// go to the hooks below.
class MeshTrkHooks final : public TrkHooks {
 public:
  explicit MeshTrkHooks(TrkHooks& below) : below_(below) {}
  void InitPlnAttrs(SceneDoc& doc, int32_t t) override { below_.InitPlnAttrs(doc, t); }
  // The :: picks the global function, which takes the tracker access object in place of the
  // document.
  bool IsPlnKeyed(SceneDoc& doc, int32_t t, int32_t n) override { return ::IsPlnKeyed(Trk(doc), t, n); }
  double IntersectMesh(SceneDoc& doc, int32_t mesh, int32_t frame, int32_t camera, const Vector& start,
                       const Vector& dir) override {
    return zv::IntersectMesh(doc, mesh, frame, camera, start, dir, nullptr, nullptr);
  }
  void ClearMeshSelection(SceneDoc& doc) override { zv::ClearMeshSelection(doc); }
  void ClearCurrentThing(SceneDoc& doc) override { below_.ClearCurrentThing(doc); }
  void FillTrkIndPath(SceneDoc& doc, int32_t t) override { below_.FillTrkIndPath(doc, t); }
  TrkHooks& below_;
};

// The current item through the creation hooks of the views.
class ShellMeshFileHooks : public zv::MeshFileHooks {
 public:
  explicit ShellMeshFileHooks(CreateHooks& create) : create_(create) {}
  // Meshes are made current through the views' creation hooks, so both share one way of setting
  // the current item.
  void SetCurrentMesh(SceneDoc& doc, int32_t mesh) override { create_.SetCurrentThing(doc, A_MESH, mesh); }
  // The FBX import in its single-mesh form.
  bool ImportFbxMesh(SceneDoc& doc, const char* path, int32_t& mesh) override {
    return FbxImportMeshFile(doc, path, mesh);
  }
 private:
  CreateHooks& create_;
};

// Solved tracker positions from the tracker layer, under the mesh form
// (which keeps its name and forwards to this one).
class TrackerSolvedObjHooks final : public ObjHooks {
 public:
  explicit TrackerSolvedObjHooks(ObjHooks& below) : below_(below) {}
  bool ShowsSeedPath(const SceneDoc& doc) override { return below_.ShowsSeedPath(doc); }
  void UpdateObjZWTs(SceneDoc& doc, int32_t o) override { below_.UpdateObjZWTs(doc, o); }
  double ShotPaddedPlateWidth(const SceneDoc& doc, int32_t shot) override {
    return below_.ShotPaddedPlateWidth(doc, shot);
  }
  bool TrkSolvedWorld(const SceneDoc& doc, int32_t tracker, int32_t frame, Vector& out) override {
    // An invalid tracker row is turned away before the tracker layer is asked, with out set to a
    // default vector.
    if (!TrackerRow(doc, tracker).Valid()) {
      out = Vector();
      return false;
    }
    // Trk needs a non-const document, while this interface hands over a const one.
    return Trk(const_cast<SceneDoc&>(doc)).GetTrkSolvedWorld(tracker, frame, out);
  }
  bool MeshWorldTransform(const SceneDoc& doc, int32_t mesh, int32_t frame, Transform& out) override {
    return below_.MeshWorldTransform(doc, mesh, frame, out);
  }
  ObjHooks& below_;
};

}  // namespace

// The solved positions go directly over the hooks given and the mesh form over them, so a call
// reaches the mesh form first.
ObjHooks& MeshSolvedObjForm(ObjHooks& below) { return zv::MeshObjForm(HookFormOver<TrackerSolvedObjHooks>(below)); }
CreateHooks& MeshCreateForm(CreateHooks& below) { return HookFormOver<MeshCreateHooks>(below); }
TrkHooks& MeshTrkForm(TrkHooks& below) { return HookFormOver<MeshTrkHooks>(below); }
zv::MeshFileHooks& MeshFileForm(CreateHooks& create) { return HookFormOver<ShellMeshFileHooks>(create); }

// The hooks below are read at the moment of the call, so this must run before its own forms are
// installed, or they would stand over themselves. The result must be kept while they are in use.
MeshHookForms MakeMeshHookForms() {
  MeshHookForms f;
  // Made first because the mesh forms take a reference to it. Being held by pointer, it keeps its
  // address when the struct is moved.
  f.solved = std::make_unique<TrackerSolvedObjHooks>(CurrentObjHooks());
  f.mesh = zv::MakeMeshForms(*f.solved, CurrentObjectHooks(), CurrentDeleteHooks());
  f.create = std::make_unique<MeshCreateHooks>(CurrentCreateHooks());
  f.trk = std::make_unique<MeshTrkHooks>(CurrentTrkHooks());
  // Takes the creation hooks installed now, not the f.create made above.
  f.file = std::make_unique<ShellMeshFileHooks>(CurrentCreateHooks());
  return f;
}

// The answer is empty unless a name is found. A scratch record outranks the stored columns.
void MeshSceneFileHooks::MeshDeDupeFile(const SceneDb& db, int32_t mesh, Str& out) {
  out.Clear();
  // Raw: the row's scratch record (never saved), not a stored value.
  if (NodeScratch* s = db.FindScratch(zv::DeDupeScratch::kId, A_MESH, mesh)) {
    // A record without a value still ends the search: the name stays empty and the stored one is
    // not consulted.
    if (s->value) out.Assign(static_cast<zv::DeDupeScratch*>(s)->path.c_str());
    return;
  }
  // With no scratch record, the stored name counts only if the de-dupe state is set and the column
  // really holds a string.
  if (MeshRow(db, mesh).DedupeState() != 0 &&
      MeshRow(db, mesh).Type(MESH_DEDUPEFILE) == DT_STR)
    out = MeshRow(db, mesh).Text(MESH_DEDUPEFILE);
}
