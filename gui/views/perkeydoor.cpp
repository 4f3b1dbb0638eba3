// Test door of screen keying: it switches the installed shots' keyer.
// IDT_PERSP_KEY_ON makes it answer as a stand-in keyer that keys out pure
// green (green at least 250, red and blue at most 5: alpha 0, else 255) for
// keyed screens and matte textures; IDT_PERSP_KEY_NONE as no keyer (the
// headless form); IDT_PERSP_KEY_OFF puts its own keying back. Each drops the
// mesh textures, redraws and answers 1.
#include "views/perspect.h"

#include <cstdint>

#include "commands/cmdids.h"
#include "viewmodel/persp/screenkey.h"

LRESULT PerspectKeyDoor(PerspectWindow& v, int32_t k) {
  if (k != IDT_PERSP_KEY_ON && k != IDT_PERSP_KEY_OFF && k != IDT_PERSP_KEY_NONE) return 0;
  SwitchShotScreenKeyer(k == IDT_PERSP_KEY_ON     ? ShotKeyerMode::GreenStandIn
                        : k == IDT_PERSP_KEY_NONE ? ShotKeyerMode::None
                                                  : ShotKeyerMode::Shots);
  if (v.glContext && v.surface.Begin()) v.DropMeshTextures();
  v.RedrawNow();
  return 1;
}
