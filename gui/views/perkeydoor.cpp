// Test door of screen keying: IDT_PERSP_KEY_ON installs a
// stand-in keyer that keys out pure green (green at least 250, red and blue
// at most 5: alpha 0, else 255) for keyed screens and matte textures;
// IDT_PERSP_KEY_NONE installs no keyer (the headless form); IDT_PERSP_KEY_OFF
// puts the keyer installed before back. Each drops the mesh textures, redraws
// and answers 1.
#include "views/perspect.h"

#include <cstdint>

#include "commands/cmdids.h"
#include "viewmodel/screenkey.h"

namespace {

ScreenKeyHooks* gBefore = nullptr;
bool gInstalled = false;

}  // namespace

LRESULT PerspectKeyDoor(PerspectWindow& v, int32_t k) {
  if (k != IDT_PERSP_KEY_ON && k != IDT_PERSP_KEY_OFF && k != IDT_PERSP_KEY_NONE) return 0;
  if (k != IDT_PERSP_KEY_OFF) {
    ScreenKeyHooks* const before = SetScreenKeyHooks(k == IDT_PERSP_KEY_ON ? &GreenStandInKeyerHooks() : nullptr);
    if (!gInstalled) gBefore = before;
    gInstalled = true;
  } else if (gInstalled) {
    SetScreenKeyHooks(gBefore);
    gInstalled = false;
  }
  if (v.glContext && v.surface.Begin()) v.DropMeshTextures();
  v.RedrawNow();
  return 1;
}
