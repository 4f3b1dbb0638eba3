/*
 * Makes one static host the script interpreter's host and keeps the former one for the uninstall.
 */
#include "shell/kdvscene.h"

#include "scene/doc.h"

namespace {
SceneKdvHost gHost;
KdvHost* gPrev = nullptr;
}  // namespace

int32_t SceneKdvHost::CurrentFrame(SceneDoc* doc) { return doc ? doc->currentFrame : 0; }

void InstallSceneKdvHost() { gPrev = SetKdvHost(&gHost); }
void UninstallSceneKdvHost() { SetKdvHost(gPrev); }
