// Test door of screen keying (ZENTROVUE_TEST_DOORS=1): 51820 installs a
// stand-in keyer that keys out pure green (green at least 250, red and blue
// at most 5: alpha 0, else 255) for keyed screens and matte textures; 51821
// puts the keyer installed before back. Each drops the mesh textures, redraws
// and answers 1.
#include "views/perspect.h"

#include <cstdint>

#include "viewmodel/screenkey.h"

namespace {

ScreenKeyHooks* gBefore = nullptr;
bool gInstalled = false;

}  // namespace

LRESULT PerspectKeyDoor(PerspectWindow& v, int32_t k) {
  if (k != 51820 && k != 51821) return 0;
  if (k == 51820 && !gInstalled) {
    gBefore = SetScreenKeyHooks(&GreenStandInKeyerHooks());
    gInstalled = true;
  } else if (k == 51821 && gInstalled) {
    SetScreenKeyHooks(gBefore);
    gInstalled = false;
  }
  if (v.glContext && v.surface.Begin()) v.DropMeshTextures();
  v.RedrawNow();
  return 1;
}
