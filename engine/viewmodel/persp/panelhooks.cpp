/*
 * Keeps a current hook object for the 3-D panel and one for the lock controls, both starting at a
 * built-in headless object. SetThreeDHooks returns the previous pointer, so a caller can put it
 * back, and null selects the headless object again.
 */
#include "viewmodel/persp/panelhooks.h"

#include "foundation/hookslot.h"
#include "viewmodel/base/create.h"

namespace {

ThreeDHooks gThreeDHeadless;
ThreeDHooks* gThreeD = &gThreeDHeadless;
LockControlsHooks gLockHeadless;
LockControlsHooks* gLock = &gLockHeadless;

}  // namespace

bool ThreeDHooks::CreationInProgress(SceneDoc& doc) { return (void)doc, CreateStage() != 0; }
std::vector<std::string> ThreeDHooks::CustomFiles(SceneDoc& doc) { return (void)doc, CustomMeshLibrary(); }

ThreeDHooks* SetThreeDHooks(ThreeDHooks* hooks) {
  ThreeDHooks* prev = gThreeD;
  gThreeD = hooks ? hooks : &gThreeDHeadless;
  return prev;
}
ThreeDHooks& CurrentThreeDHooks() { return *gThreeD; }

LockControlsHooks* SetLockControlsHooks(LockControlsHooks* hooks) { return SwapHooks(gLock, &gLockHeadless, hooks); }
LockControlsHooks& CurrentLockControlsHooks() { return *gLock; }
