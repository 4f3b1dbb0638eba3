// The program's colour maps as scripts see them: the list of names, read-only,
// in the cache's order.
#pragma once

#include "kodrel/kdvnames.h"

class ZvxColorMapListThing : public KdvNameListThing {
 public:
  ZvxColorMapListThing(KdvInterp* interp, int32_t line) : KdvNameListThing(interp, line) {}
  KdvRef* Clone() override { return new ZvxColorMapListThing(interp, line); }
  const char* TypeName() override { return "ZvxColorMapList"; }

 protected:
  std::vector<std::string> Names() override;
};
