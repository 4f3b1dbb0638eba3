/*
 * Routes the lock controls' spinal calls to the global functions of the same names; Uninstall puts
 * back the hooks that Install found.
 */
#include "shell/lockspinal.h"

#include "shell/spinal.h"
#include "viewmodel/lockctl.h"

namespace {

class SpinalLockControlsHooks final : public LockControlsHooks {
 public:
  // Without the leading :: the name would find this method itself and recurse without end.
  int32_t SpinalBegin(SceneDoc& doc, int32_t kind) override { return ::SpinalBegin(doc, kind); }
  int32_t SpinalDrag(SceneDoc& doc) override { return ::SpinalDrag(doc); }
  int32_t SpinalRelease(SceneDoc& doc) override { return ::SpinalRelease(doc); }
  int32_t SpinalAbort(SceneDoc& doc) override { return ::SpinalAbort(doc); }
};

SpinalLockControlsHooks gHooks;
LockControlsHooks* gPrev = nullptr;

}  // namespace

void InstallLockControlsSpinal() { gPrev = SetLockControlsHooks(&gHooks); }
void UninstallLockControlsSpinal() { SetLockControlsHooks(gPrev); }
