// Blips and hierarchy children in scripts: a shot's blips at the script frame,
// one blip read and written as its whole record with its links to the
// neighbouring frames, and the children of a hierarchy object by identity.
#pragma once

#include <cstdint>

#include "scripting/zvxwrap.h"

class ZvxBlipListThing : public ZvxThing {
 public:
  ZvxBlipListThing(KdvInterp* interp, int32_t shot, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxBlipListThing(interp, Row(), line); }
  int32_t Elements() override;
  KdvRef* MakeItem(int32_t index, int32_t line) override;
  KdvRef* Create() override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;
  const char* RangeMessage() const override { return "blip index out of range"; }
};

// Blip index (0-based) of a shot's frame.
class ZvxBlipThing : public ZvxThing {
 public:
  ZvxBlipThing(KdvInterp* interp, int32_t shot, int32_t frame, int32_t index, int32_t line);
  void Describe(char* buffer) override;
  int32_t Frame() const { return Index(1); }
  int32_t Number() const { return Index(2); }

 protected:
  ZvxThing* Copy() override { return new ZvxBlipThing(interp, Row(), Frame(), Number(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
};

class ZvxGeoHChildrenListThing : public ZvxThing {
 public:
  ZvxGeoHChildrenListThing(KdvInterp* interp, int32_t object, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxGeoHChildrenListThing(interp, Row(), line); }
  int32_t Elements() override;
  // Element i is the child of RUID i; nothing when no object has it.
  int32_t ElementRow(int32_t i) override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
};
