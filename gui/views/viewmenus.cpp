/*
 * Keeps the current view-menu hooks in one atomic pointer, with a static headless object answering
 * while none are installed.
 */
#include "views/viewmenus.h"

#include <atomic>

#include "commands/ctlcmd.h"

namespace {

ViewMenuHooks gHeadless;
std::atomic<ViewMenuHooks*> gHooks{nullptr};

}  // namespace

void ViewMenuHooks::RedrawAll(SceneDoc& doc) { RefreshAfterCommand(doc); }
void ViewMenuHooks::RunSolve(SceneDoc& doc) { CurrentControlSolveHooks().RunSolveStep(doc, 0); }

ViewMenuHooks* SetViewMenuHooks(ViewMenuHooks* hooks) { return gHooks.exchange(hooks); }
ViewMenuHooks& CurrentViewMenuHooks() {
  // Loaded once, so the pointer tested is the pointer used.
  ViewMenuHooks* h = gHooks.load();
  return h ? *h : gHeadless;
}
