// The checklines of an object as scripts see them: the object's list (count,
// index, new) and one checkline with its type and two ends. Changes go
// straight to the object's rows; deleting a checkline removes it at once.
#pragma once

#include <cstdint>

#include "scene/kdvwrap.h"

namespace zvx {
extern const ZvxClass ChecklineList, Checkline;
}

class ZvxChecklineListThing : public ZvxThing {
 public:
  ZvxChecklineListThing(KdvInterp* interp, int32_t line, int32_t object);

 protected:
  ZvxThing* Copy() override { return new ZvxChecklineListThing(interp, line, Row()); }
  int32_t Elements() override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  KdvRef* Create() override;
};

class ZvxChecklineThing : public ZvxThing {
 public:
  ZvxChecklineThing(KdvInterp* interp, int32_t line, int32_t object, int32_t checkline);
  // Removes the checkline now (later ones move down); 1, or 0 when it is gone.
  int32_t Delete() override;

 protected:
  ZvxThing* Copy() override { return new ZvxChecklineThing(interp, line, Row(), Index(1)); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;

 private:
  // The checkline still exists: false, reported, when it lies past the end.
  bool Exists(int32_t line);
};

// Checklines of an object row.
int32_t ObjChecklineCount(KdvInterp* interp, int32_t object);
