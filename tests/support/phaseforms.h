// The phases' forms of the scene hooks and the tracker edits' scene phase, installed
// over what is installed so far as the batch table's row installs them, for
// tests, test programs and benchmarks that do not run the table. Calls nest:
// the first install installs them, the last uninstall puts back what was
// below.
#pragma once

#include <mutex>

#include "phases/passthru.h"
#include "phases/phasehooks.h"
#include "tracking/trkimp.h"

namespace phaseforms {

struct Installed {
  std::mutex lock;
  int count = 0;
  PhaseForms forms;
  TrkEditHooks* editBelow = nullptr;
  DeleteHooks* delBelow = nullptr;
  UpgradeHooks* upgradeBelow = nullptr;
  MergeHooks* mergeBelow = nullptr;
  TimeShiftHooks* shiftBelow = nullptr;
};

inline Installed& Forms() {
  static Installed installed;
  return installed;
}

}  // namespace phaseforms

inline void InstallPhaseForms() {
  phaseforms::Installed& f = phaseforms::Forms();
  std::lock_guard<std::mutex> hold(f.lock);
  if (f.count++ > 0) return;
  f.forms = MakePhaseForms();
  f.editBelow = SetTrkEditHooks(f.forms.edit.get());
  f.delBelow = SetDeleteHooks(f.forms.del.get());
  f.upgradeBelow = SetUpgradeHooks(f.forms.upgrade.get());
  f.mergeBelow = SetMergeHooks(f.forms.merge.get());
  f.shiftBelow = SetTimeShiftHooks(f.forms.shift.get());
}

inline void UninstallPhaseForms() {
  phaseforms::Installed& f = phaseforms::Forms();
  std::lock_guard<std::mutex> hold(f.lock);
  if (f.count == 0 || --f.count > 0) return;
  SetTimeShiftHooks(f.shiftBelow);
  SetDeleteHooks(f.delBelow);
  SetMergeHooks(f.mergeBelow);
  SetUpgradeHooks(f.upgradeBelow);
  SetTrkEditHooks(f.editBelow);
  f.forms = PhaseForms();
}
