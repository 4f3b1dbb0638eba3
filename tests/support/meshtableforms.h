// The batch table's mesh row for tests that do not run the table: the mesh
// layer's forms over the tracker layer's solved positions, the creation's and
// the tracker layer's mesh work, the mesh files' current item, and the mesh
// menu commands, installed over the hooks installed so far as the row
// installs them. Calls nest: the first install makes them, the last
// uninstall closes the vertex caches and puts the hooks below back.
#pragma once

#include "mesh/vtxcache.h"
#include "shell/meshhooks.h"
#include "viewmodel/base/meshcmds.h"

namespace meshtableforms {

struct Installed {
  int count = 0;
  MeshHookForms forms;
  ObjHooks* objBelow = nullptr;
  ObjectHooks* objectBelow = nullptr;
  DeleteHooks* delBelow = nullptr;
  CreateHooks* createBelow = nullptr;
  TrkHooks* trkBelow = nullptr;
  zv::MeshFileHooks* fileBelow = nullptr;
};

inline Installed& Forms() {
  static Installed installed;
  return installed;
}

}  // namespace meshtableforms

inline void InstallMeshTableForms() {
  meshtableforms::Installed& f = meshtableforms::Forms();
  if (f.count++ > 0) return;
  f.forms = MakeMeshHookForms();
  f.objBelow = SetObjHooks(f.forms.solved.get());
  SetObjHooks(f.forms.mesh.obj.get());
  f.objectBelow = SetObjectHooks(f.forms.mesh.object.get());
  f.delBelow = SetDeleteHooks(f.forms.mesh.del.get());
  f.createBelow = SetCreateHooks(f.forms.create.get());
  f.trkBelow = SetTrkHooks(f.forms.trk.get());
  f.fileBelow = zv::SetMeshFileHooks(f.forms.file.get());
  RegisterMeshMenuCommands();
}

inline void UninstallMeshTableForms() {
  meshtableforms::Installed& f = meshtableforms::Forms();
  if (f.count == 0 || --f.count > 0) return;
  zv::DestroyAllVtxCaches();
  zv::SetMeshFileHooks(f.fileBelow);
  SetTrkHooks(f.trkBelow);
  SetCreateHooks(f.createBelow);
  SetDeleteHooks(f.delBelow);
  SetObjectHooks(f.objectBelow);
  SetObjHooks(f.objBelow);
  f.forms = MeshHookForms();
}
