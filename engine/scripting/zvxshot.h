// Shots as scripts see them: "ZvxShot" reads and changes a shot's settings
// (through the shot accessors, reloading the shot where a setting changes its
// images) and reaches its objects, camera, metadata and stereo partner;
// "ZvxStereoShot" is the stereo geometry of a matched pair.
#pragma once

#include <cstdint>

#include "scene/kdvattr.h"
#include "scene/kdvwrap.h"

extern const AttrDesc kShotAttrs[];
extern const AttrDesc kStereoAttrs[];

namespace zvx {
extern const ZvxClass StereoShot;
}

class ZvxShotThing : public ZvxThing {
 public:
  ZvxShotThing(KdvInterp* interp, int32_t row, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxShotThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;

 private:
  // The methods that write files or make images from the shot's lens maps,
  // colour settings and presets; taken stays false when the call is not one
  // of them.
  KdvRef* WriteCall(const char* name, Tab<KdvRef*>& args, int32_t line, bool& taken);
};

// Holds the left shot of a matched pair.
class ZvxStereoShotThing : public ZvxThing {
 public:
  ZvxStereoShotThing(KdvInterp* interp, int32_t left, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxStereoShotThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;
};

KdvRef* ZvxMakeShot(KdvInterp* interp, int32_t row, int32_t line);
