// Test door of screen keying (ZENTROVUE_TEST_DOORS=1): 51820 installs a
// stand-in keyer that keys out pure green (green at least 250, red and blue
// at most 5: alpha 0, else 255) for keyed screens and matte textures; 51821
// puts the keyer installed before back. Each drops the mesh textures, redraws
// and answers 1.
#include "views/perspect.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/image.h"
#include "shots/trkimage.h"
#include "viewmodel/pertex.h"
#include "viewmodel/screenkey.h"

namespace {

class GreenStandInKeyer final : public ScreenKeyHooks {
 public:
  bool Available() const override { return true; }
  bool GetKeyedFrameDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, DibBuffer& buf,
                          std::string& why) override {
    if (!GetMeshTexFrame(doc, shot, frame, false, buf, header)) {
      why = "The frame cannot be read.";
      return false;
    }
    const size_t n = static_cast<size_t>(header.width) * static_cast<size_t>(std::abs(header.height));
    for (size_t i = 0; i < n; ++i) {
      uint8_t* p = buf.bits + 4 * i;
      p[3] = p[1] >= 250 && p[0] <= 5 && p[2] <= 5 ? 0 : 255;
    }
    return true;
  }
  bool GetShotMatteDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, DibBuffer& buf,
                         std::string& why) override {
    return GetKeyedFrameDib32(doc, shot, frame, header, buf, why);
  }
};

GreenStandInKeyer gStandIn;
ScreenKeyHooks* gBefore = nullptr;
bool gInstalled = false;

}  // namespace

LRESULT PerspectKeyDoor(PerspectWindow& v, int32_t k) {
  if (k != 51820 && k != 51821) return 0;
  if (k == 51820 && !gInstalled) {
    gBefore = SetScreenKeyHooks(&gStandIn);
    gInstalled = true;
  } else if (k == 51821 && gInstalled) {
    SetScreenKeyHooks(gBefore);
    gInstalled = false;
  }
  if (v.glContext && v.surface.Begin()) v.DropMeshTextures();
  v.RedrawNow();
  return 1;
}
