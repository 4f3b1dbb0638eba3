// A shot's colour curves in scripts: the five channels of the live
// preprocessing settings, each with its control points, their keys at the
// script frame and their corner types.
#pragma once

#include <cstdint>

#include "scene/kdvwrap.h"

class ZvxKurveListThing : public ZvxThing {
 public:
  ZvxKurveListThing(KdvInterp* interp, int32_t shot, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxKurveListThing(interp, Row(), line); }
  int32_t Elements() override { return 5; }
  KdvRef* MakeItem(int32_t channel, int32_t line) override;
  const char* RangeMessage() const override { return "kurve index out of range"; }
};

class ZvxKurveThing : public ZvxThing {
 public:
  ZvxKurveThing(KdvInterp* interp, int32_t shot, int32_t channel, int32_t line);
  void Describe(char* buffer) override;

 protected:
  ZvxThing* Copy() override { return new ZvxKurveThing(interp, Row(), Index(1), line); }
  // Calls that match nothing yield nothing, without a message.
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;
};
