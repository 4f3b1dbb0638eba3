/*
 * Puts the engine's FBX import behind the script scene hooks and reports a failed read to both the
 * status line and the error log.
 */
#include "shell/exchhooks.h"

#include "exchange/filmimp.h"
#include "foundation/str.h"
#include "scene/doc.h"
#include "scripting/zvxscene.h"

namespace {

ExchangeSceneIoHooks gHooks;
ZvxSceneIoHooks* gPrev = nullptr;
int32_t gInstalls = 0;

}  // namespace

int32_t ExchangeSceneIoHooks::ImportFBX(SceneDoc& doc, const char* path, const char* options) {
  const int32_t read = ::ImportFBX(doc, path, options);
  if (!read) {
    Str line;
    line.Format("FBX import: cannot read %s (see fbximplog.txt)", path ? path : "");
    CurrentZvxSceneHooks().SetStatusText(line.Text());
    CurrentDocHooks().ErrorLogAdd(line.Text());
  }
  return read;
}

void InstallExchangeHooks() {
  // Only the first install swaps the hooks, so gPrev never becomes gHooks through nesting.
  if (gInstalls++ > 0) return;
  gPrev = SetZvxSceneIoHooks(&gHooks);
}

void UninstallExchangeHooks() {
  // Two installs need two uninstalls before gPrev returns; a surplus call does nothing.
  if (gInstalls == 0 || --gInstalls > 0) return;
  SetZvxSceneIoHooks(gPrev);
}
