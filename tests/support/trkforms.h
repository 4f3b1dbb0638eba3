// The tracker layer's forms of the document, object and point-import hooks,
// installed over the hooks installed so far as the batch table's row installs
// them, for tests, test programs and benchmarks that do not run the table.
// Calls nest: the first install installs them, the last uninstall puts the
// hooks below back.
#pragma once

#include "scene/objtab.h"
#include "scene/ptimport.h"
#include "tracking/trkaxs.h"

namespace trkforms {

struct Installed {
  int count = 0;
  DocTrackHooks* docBelow = nullptr;
  ObjHooks* objBelow = nullptr;
  PointImportHooks* pointBelow = nullptr;
};

inline Installed& Forms() {
  static Installed installed;
  return installed;
}

}  // namespace trkforms

inline void InstallTrackingForms() {
  trkforms::Installed& f = trkforms::Forms();
  if (f.count++ > 0) return;
  TrackingForms forms = TrackingHookForms();
  f.docBelow = SetDocTrackHooks(&forms.doc);
  f.objBelow = SetObjHooks(&forms.obj);
  f.pointBelow = SetPointImportHooks(&forms.point);
}

inline void UninstallTrackingForms() {
  trkforms::Installed& f = trkforms::Forms();
  if (f.count == 0 || --f.count > 0) return;
  SetDocTrackHooks(f.docBelow);
  SetObjHooks(f.objBelow);
  SetPointImportHooks(f.pointBelow);
}
