// Flexes and curves in scripts: the "Flex" and "Curve" lists, one flex with
// its way, seed and curve lists, one curve with its control-point list, and
// one control point with its per-frame position.
#pragma once

#include <cstdint>

#include "scripting/zvxwrap.h"

namespace zvx {
extern const ZvxClass FlexWayList, FlexSeedList, FlexCurveList, CurveCPList, CurveCP;
}

class ZvxFlexThing : public ZvxThing {
 public:
  ZvxFlexThing(KdvInterp* interp, int32_t row, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxFlexThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;
};

// "Flex": every flex; new makes one with the next free name.
class ZvxFlexListThing : public ZvxTableListThing {
 public:
  ZvxFlexListThing(KdvInterp* interp, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxFlexListThing(interp, line); }
  KdvRef* Create() override;
};

// The way points (seed false) or seed points of a flex, handed out as vectors
// in the user's axes; written by subscript, appended one past the end.
class ZvxFlexPointListThing : public ZvxThing {
 public:
  ZvxFlexPointListThing(KdvInterp* interp, int32_t line, int32_t flex, bool seed);
  int32_t SetElem(int32_t index, KdvRef* value, KdvRef* target) override;

 protected:
  ZvxThing* Copy() override { return new ZvxFlexPointListThing(interp, line, Row(), seed_); }
  int32_t Elements() override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  KdvRef* Create() override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;

 private:
  bool seed_;
};

// The curves of a flex, or (flex -1) every curve.
class ZvxCurveListThing : public ZvxThing {
 public:
  ZvxCurveListThing(KdvInterp* interp, int32_t line, int32_t flex);

 protected:
  ZvxThing* Copy() override { return new ZvxCurveListThing(interp, line, flex_); }
  int32_t Elements() override;
  int32_t ElementRow(int32_t i) override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  bool ElementName(int32_t row, Str& out) override;
  KdvRef* Create() override;

 private:
  int32_t flex_;
};

class ZvxCurveThing : public ZvxThing {
 public:
  ZvxCurveThing(KdvInterp* interp, int32_t row, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxCurveThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;
};

class ZvxCurveCPListThing : public ZvxThing {
 public:
  ZvxCurveCPListThing(KdvInterp* interp, int32_t line, int32_t curve);

 protected:
  ZvxThing* Copy() override { return new ZvxCurveCPListThing(interp, line, Row()); }
  int32_t Elements() override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  KdvRef* Create() override;
};

class ZvxCurveCPThing : public ZvxThing {
 public:
  ZvxCurveCPThing(KdvInterp* interp, int32_t curve, int32_t point, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxCurveCPThing(interp, Row(), Index(1), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
};

KdvRef* ZvxMakeFlex(KdvInterp* interp, int32_t row, int32_t line);
KdvRef* ZvxMakeCurve(KdvInterp* interp, int32_t row, int32_t line);
