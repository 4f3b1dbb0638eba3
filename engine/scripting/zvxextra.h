// Extra points in scripts: the "Extra" list (count, index, lookup by name,
// new, the user-attribute methods) and one point with its position, its
// projection into a camera's image, selection, copy and queued deletion.
#pragma once

#include <cstdint>

#include "scripting/zvxwrap.h"

class ZvxExtraPtThing : public ZvxThing {
 public:
  ZvxExtraPtThing(KdvInterp* interp, int32_t row, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxExtraPtThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;

 private:
  // The point in the image of an object's camera at the script frame: the
  // normalised coordinates and whether it lies in front.
  void Project(int32_t object, Point& uv, bool& inFront);
  // "inFront", "u"/"pu", "v"/"pv", "uv"/"puv" for a projection; null for
  // other names.
  KdvRef* ProjectionValue(const char* name, int32_t object, int32_t line);
};

class ZvxExtraPtListThing : public ZvxTableListThing {
 public:
  ZvxExtraPtListThing(KdvInterp* interp, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxExtraPtListThing(interp, line); }
  KdvRef* Create() override;
};

KdvRef* ZvxMakeExtraPt(KdvInterp* interp, int32_t row, int32_t line);
