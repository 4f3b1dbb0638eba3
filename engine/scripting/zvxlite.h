// Lights in scripts: the "Lite" list (count, index, lookup by name, new, the
// user-attribute methods) and one light with its kind, position or
// transform, colour bytes, animated illumination and the shot it lights.
#pragma once

#include <cstdint>

#include "scripting/zvxwrap.h"

class ZvxLiteThing : public ZvxThing {
 public:
  ZvxLiteThing(KdvInterp* interp, int32_t row, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxLiteThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;
};

class ZvxLiteListThing : public ZvxTableListThing {
 public:
  ZvxLiteListThing(KdvInterp* interp, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxLiteListThing(interp, line); }
  KdvRef* Create() override;
};

KdvRef* ZvxMakeLite(KdvInterp* interp, int32_t row, int32_t line);
