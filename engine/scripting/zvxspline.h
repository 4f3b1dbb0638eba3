// Roto splines in scripts: a shot's spline list, one spline, its track list
// (origin, handle, control points) and one track. Points cross as
// (x / aspect, y) of the spline's shot; keys and enables use the script frame.
#pragma once

#include <cstdint>

#include "scene/kdvwrap.h"

class ZvxShotSplineListThing : public ZvxThing {
 public:
  ZvxShotSplineListThing(KdvInterp* interp, int32_t shot, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxShotSplineListThing(interp, Row(), line); }
  int32_t Elements() override;
  int32_t ElementRow(int32_t i) override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  KdvRef* Create() override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;
  const char* RangeMessage() const override { return "spline index out of range"; }
};

class ZvxSplineThing : public ZvxThing {
 public:
  ZvxSplineThing(KdvInterp* interp, int32_t spline, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxSplineThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;
};

class ZvxSplineVtxListThing : public ZvxThing {
 public:
  ZvxSplineVtxListThing(KdvInterp* interp, int32_t spline, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxSplineVtxListThing(interp, Row(), line); }
  int32_t Elements() override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  KdvRef* Create() override;
  const char* RangeMessage() const override { return "spline vertex index out of range"; }
};

// Track k of a spline: 0 the origin, 1 the handle, 2 and up the control points.
class ZvxSplineVtxThing : public ZvxThing {
 public:
  ZvxSplineVtxThing(KdvInterp* interp, int32_t spline, int32_t track, int32_t line);
  // Removes the control point at once (the origin and handle stay); 1.
  int32_t Delete() override;

 protected:
  ZvxThing* Copy() override { return new ZvxSplineVtxThing(interp, Row(), Index(1), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;

 private:
  // The track still exists ("object no longer exists" otherwise).
  bool TrackOk(int32_t line);
};

KdvRef* ZvxMakeSpline(KdvInterp* interp, int32_t spline, int32_t line);
