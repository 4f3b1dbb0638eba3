/*
 * Puts one static hooks object in place and later restores the one it replaced.
 */
#include "shell/lineuphooks.h"

#include "viewmodel/lineupui.h"

namespace {

SceneLensUiHooks gHooks;
LensUiHooks* gPrev = nullptr;

}  // namespace

void InstallSceneLensUiHooks() { gPrev = SetLensUiHooks(&gHooks); }
void UninstallSceneLensUiHooks() { SetLensUiHooks(gPrev); }
