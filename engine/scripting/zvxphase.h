// Phases in scripts: the "Phase" list and one phase row with its settings,
// parameters by name, inputs, selection, root flag and tracker set. Every
// operation that needs the phase's behaviour builds the row's phase object
// and drops it before returning.
#pragma once

#include <cstdint>

#include "scripting/zvxwrap.h"

class ZvxPhaseListThing : public ZvxTableListThing {
 public:
  ZvxPhaseListThing(KdvInterp* interp, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxPhaseListThing(interp, line); }
  const char* RangeMessage() const override { return "phase index out of range"; }
};

class ZvxPhaseThing : public ZvxThing {
 public:
  ZvxPhaseThing(KdvInterp* interp, int32_t row, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxPhaseThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;
};

KdvRef* ZvxMakePhase(KdvInterp* interp, int32_t row, int32_t line);
