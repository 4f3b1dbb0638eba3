// The program's lens presets as scripts see them: the list of lens-file
// names, read-only, in the cache's order.
#pragma once

#include "kodrel/kdvnames.h"

class ZvxLensPresetListThing : public KdvNameListThing {
 public:
  ZvxLensPresetListThing(KdvInterp* interp, int32_t line) : KdvNameListThing(interp, line) {}
  KdvRef* Clone() override { return new ZvxLensPresetListThing(interp, line); }
  const char* TypeName() override { return "ZvxLensPresetList"; }

 protected:
  std::vector<std::string> Names() override;
};
