// The mesh layer's forms of the object, object-table and deletion hooks,
// installed over the hooks installed so far, for tests, test programs and
// benchmarks that do not run the batch table. Calls nest: the first install
// makes them, the last uninstall puts the hooks below back.
#pragma once

#include "mesh/meshhooks.h"

namespace meshforms {

struct Installed {
  int count = 0;
  zv::MeshForms forms;
  ObjHooks* objBelow = nullptr;
  ObjectHooks* objectBelow = nullptr;
  DeleteHooks* delBelow = nullptr;
};

inline Installed& Forms() {
  static Installed installed;
  return installed;
}

}  // namespace meshforms

inline void InstallMeshForms() {
  meshforms::Installed& f = meshforms::Forms();
  if (f.count++ > 0) return;
  f.forms = zv::MakeMeshForms(CurrentObjHooks(), CurrentObjectHooks(), CurrentDeleteHooks());
  f.objBelow = SetObjHooks(f.forms.obj.get());
  f.objectBelow = SetObjectHooks(f.forms.object.get());
  f.delBelow = SetDeleteHooks(f.forms.del.get());
}

inline void UninstallMeshForms() {
  meshforms::Installed& f = meshforms::Forms();
  if (f.count == 0 || --f.count > 0) return;
  SetDeleteHooks(f.delBelow);
  SetObjectHooks(f.objectBelow);
  SetObjHooks(f.objBelow);
  f.forms = zv::MeshForms();
}
