// Trackers as scripts see them: "ZvxTrk" reads a tracker's settings, its
// tracked path, keys, offsets and solved and seed positions at the script
// frame and writes them back through the tracker access layer (which refuses
// locked trackers); "ZvxObjTrkList" is the trackers of one object.
#pragma once

#include <cstdint>

#include "scene/kdvattr.h"
#include "scene/kdvwrap.h"

// The plain attributes of trackers, read and written by the table functions.
extern const AttrDesc kTrkAttrs[];

namespace zvx {
extern const ZvxClass ObjTrkList;
}

class ZvxTrkThing : public ZvxThing {
 public:
  ZvxTrkThing(KdvInterp* interp, int32_t row, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxTrkThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;

 private:
  KdvRef* SettingRead(const char* name, int32_t f, int32_t line);
  KdvRef* FrameRead(const char* name, int32_t f, int32_t line);
  int32_t FrameWrite(const char* name, KdvRef* value, int32_t f, bool& handled);
};

// The trackers listed in an object's tracker list, in that order; new makes
// a tracker in the object.
class ZvxObjTrkListThing : public ZvxThing {
 public:
  ZvxObjTrkListThing(KdvInterp* interp, int32_t line, int32_t object);

 protected:
  ZvxThing* Copy() override { return new ZvxObjTrkListThing(interp, line, Row()); }
  int32_t Elements() override;
  int32_t ElementRow(int32_t i) override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  bool ElementName(int32_t row, Str& out) override;
  KdvRef* Create() override;
};

KdvRef* ZvxMakeTrk(KdvInterp* interp, int32_t row, int32_t line);
