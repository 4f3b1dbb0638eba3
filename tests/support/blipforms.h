// Automatic tracking's blip forms of the shot and time-shift hooks, installed
// over the hooks installed so far as the batch table's row installs them, for
// tests and benchmarks that do not run the table. Calls nest: the first
// install makes them, the last uninstall puts the hooks below back.
#pragma once

#include <memory>

#include "features/blip.h"
#include "scene/newshot.h"
#include "scene/timeshift.h"

namespace blipforms {

struct Installed {
  int count = 0;
  std::unique_ptr<ShotHooks> shot;
  std::unique_ptr<TimeShiftHooks> shift;
  ShotHooks* shotBelow = nullptr;
  TimeShiftHooks* shiftBelow = nullptr;
};

inline Installed& Forms() {
  static Installed installed;
  return installed;
}

}  // namespace blipforms

inline void InstallBlipForms() {
  blipforms::Installed& f = blipforms::Forms();
  if (f.count++ > 0) return;
  f.shot = MakeBlipShotForm(CurrentShotHooks());
  f.shotBelow = SetShotHooks(f.shot.get());
  f.shift = MakeBlipTimeShiftForm(CurrentTimeShiftHooks());
  f.shiftBelow = SetTimeShiftHooks(f.shift.get());
}

inline void UninstallBlipForms() {
  blipforms::Installed& f = blipforms::Forms();
  if (f.count == 0 || --f.count > 0) return;
  SetShotHooks(f.shotBelow);
  SetTimeShiftHooks(f.shiftBelow);
  f.shot.reset();
  f.shift.reset();
}
