// A camera or moving object as scripts see it ("ZvxObj"): its related items,
// poses, path samples, field of view, lens and settings read at the script
// frame, and written back through the undoable setters of the object layer.
#pragma once

#include <cstdint>

#include "scene/kdvattr.h"
#include "scene/kdvwrap.h"

// The plain attributes of objects, read and written by the table functions.
extern const AttrDesc kObjAttrs[];

// What object attributes need of geometric-hierarchy tracking. The base is
// the headless form until that tracking exists: channel values from the
// object's own key curves, no pivot motion, nothing driven.
class ZvxGeoHHooks {
 public:
  virtual ~ZvxGeoHHooks() = default;
  // The world transform of the pivot at a frame.
  virtual Transform PivotWorld(SceneDoc& doc, int32_t o, int32_t frame);
  // Value kinds of hierarchy channel k at a frame that tracking computes: 0
  // actual, 1 world actual, 2 pivot, 3 world pivot; false when unknown
  // (headless: the actual value is the channel's key curve, the rest unknown).
  virtual bool ChannelValue(SceneDoc& doc, int32_t o, int32_t kind, int32_t k, int32_t frame, double& out);
  // Moves the pivot to a world transform at a frame (headless: refused).
  virtual bool MovePivot(SceneDoc& doc, int32_t o, int32_t frame, const Transform& t) {
    (void)doc, (void)o, (void)frame, (void)t;
    return false;
  }
};
ZvxGeoHHooks* SetZvxGeoHHooks(ZvxGeoHHooks* hooks);
ZvxGeoHHooks& CurrentZvxGeoHHooks();

class ZvxObjThing : public ZvxThing {
 public:
  ZvxObjThing(KdvInterp* interp, int32_t row, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxObjThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  // The object's methods (zvxobjcall.cpp).
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;

 private:
  // Method groups: a result, or null with done set to this when the group
  // took the call (a null result or a reported error).
  KdvRef* LensCall(const char* name, Tab<KdvRef*>& args, int32_t f, int32_t line, KdvRef*& done);
  KdvRef* GeoCall(const char* name, Tab<KdvRef*>& args, int32_t f, int32_t line, KdvRef*& done);
  KdvRef* CompensateCall(const char* name, Tab<KdvRef*>& args, int32_t f, int32_t line, KdvRef*& done);
  KdvRef* Related(const char* name, int32_t line);
  KdvRef* PathRead(const char* name, int32_t f, int32_t line);
  KdvRef* PoseRead(const char* name, int32_t f, int32_t line);
  KdvRef* LensRead(const char* name, int32_t f, int32_t line);
  int32_t PathWrite(const char* name, KdvRef* value, int32_t f, int32_t line, bool& handled);
  int32_t PoseWrite(const char* name, KdvRef* value, int32_t f, int32_t line, bool& handled);
  int32_t LensWrite(const char* name, KdvRef* value, int32_t f, int32_t line, bool& handled);
  KdvRef* ChannelRead(const char* name, int32_t f, int32_t line);
  int32_t ChannelWrite(const char* name, KdvRef* value, int32_t f, bool& handled);
};
