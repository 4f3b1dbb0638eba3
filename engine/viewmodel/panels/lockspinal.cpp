/*
 * Forwards the lock controls' drag hooks to the global functions of the same names; without the ::
 * each method would call itself.
 */
#include "viewmodel/panels/lockspinal.h"

#include "viewmodel/panels/spinal.h"

int32_t SpinalLockControlsHooks::SpinalBegin(SceneDoc& doc, int32_t kind) { return ::SpinalBegin(doc, kind); }
int32_t SpinalLockControlsHooks::SpinalDrag(SceneDoc& doc) { return ::SpinalDrag(doc); }
int32_t SpinalLockControlsHooks::SpinalRelease(SceneDoc& doc) { return ::SpinalRelease(doc); }
int32_t SpinalLockControlsHooks::SpinalAbort(SceneDoc& doc) { return ::SpinalAbort(doc); }
