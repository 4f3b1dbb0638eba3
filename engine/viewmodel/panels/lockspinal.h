// The lock controls' field-of-view and focal-length drags as spinal drags.
#pragma once

#include "viewmodel/panels/lockctl.h"

// The form of the lock controls' hooks that program and batch runs install.
class SpinalLockControlsHooks final : public LockControlsHooks {
 public:
  int32_t SpinalBegin(SceneDoc& doc, int32_t kind) override;
  int32_t SpinalDrag(SceneDoc& doc) override;
  int32_t SpinalRelease(SceneDoc& doc) override;
  int32_t SpinalAbort(SceneDoc& doc) override;
};
