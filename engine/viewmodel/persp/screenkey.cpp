#include "viewmodel/persp/screenkey.h"

#include <atomic>
#include <cstdlib>

#include "features/grnscrnimg.h"
#include "foundation/hookslot.h"
#include "imaging/image.h"
#include "shots/trkimage.h"
#include "viewmodel/persp/pertex.h"

const char kScreenKeyNotAvailable[] = "Screen keying is not available.";

bool ScreenKeyHooks::GetKeyedFrameDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, DibBuffer& buf,
                                        std::string& why) {
  (void)doc, (void)shot, (void)frame, (void)header, (void)buf;
  why = kScreenKeyNotAvailable;
  return false;
}

bool ScreenKeyHooks::GetShotMatteDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, DibBuffer& buf,
                                       std::string& why) {
  (void)doc, (void)shot, (void)frame, (void)header, (void)buf;
  why = kScreenKeyNotAvailable;
  return false;
}

namespace {

ScreenKeyHooks gHeadless;

class GreenStandInKeyer final : public ScreenKeyHooks {
 public:
  bool Available() const override { return true; }
  bool GetKeyedFrameDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, DibBuffer& buf,
                          std::string& why) override {
    if (!GetMeshTexFrame(doc, shot, frame, false, buf, header)) {
      why = "The frame cannot be read.";
      return false;
    }
    // The sign of the height is dropped first, as a negative height cast to size_t would give a
    // huge pixel count.
    const size_t n = static_cast<size_t>(header.width) * static_cast<size_t>(std::abs(header.height));
    for (size_t i = 0; i < n; ++i) {
      uint8_t* p = buf.bits + 4 * i;
      // The colour (3, 252, 4) gets alpha 0, while (6, 255, 0) gets 255 because its first channel
      // is over the limit.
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

// Atomic, so the mode can be switched while another thread asks for a frame; a request already
// passed on finishes with the form it was given.
std::atomic<int32_t> gKeyerMode{static_cast<int32_t>(ShotKeyerMode::Shots)};

// The form that answers in place of the shots' keyer, null for its own.
ScreenKeyHooks* SwitchedKeyer() {
  switch (static_cast<ShotKeyerMode>(gKeyerMode.load())) {
    case ShotKeyerMode::GreenStandIn: return &gStandIn;
    case ShotKeyerMode::None: return &gHeadless;
    // Shots ends in null and not in gKeyer, which would forward to itself without end.
    case ShotKeyerMode::Shots: break;
  }
  return nullptr;
}

// The frame with alpha 0 on the shot's key colour: the perspective view's
// matte image (or the answers of the form its switch names).
class KeyerScreenKeyHooks final : public ScreenKeyHooks {
 public:
  bool Available() const override {
    ScreenKeyHooks* other = SwitchedKeyer();
    return other ? other->Available() : true;
  }
  bool GetKeyedFrameDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, DibBuffer& buf,
                          std::string& why) override {
    if (ScreenKeyHooks* other = SwitchedKeyer()) return other->GetKeyedFrameDib32(doc, shot, frame, header, buf, why);
    uint8_t* pixels = nullptr;
    if (!BuildMatteOverlay(doc, shot, frame, header, pixels)) {
      why = "The frame cannot be read.";
      return false;
    }
    // The old bitmap is freed only once the new one exists, so a failed read leaves buf as it was.
    // From here on buf holds the pixels.
    FreeDibBuffer(buf);
    buf.bits = pixels;
    buf.bytes = static_cast<size_t>(DibRowBytes32(header.width)) * static_cast<size_t>(header.height);
    return true;
  }
  bool GetShotMatteDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, DibBuffer& buf,
                         std::string& why) override {
    if (ScreenKeyHooks* other = SwitchedKeyer()) return other->GetShotMatteDib32(doc, shot, frame, header, buf, why);
    // The overlay already carries the matte as its alpha, so both requests share one path.
    return GetKeyedFrameDib32(doc, shot, frame, header, buf, why);
  }
};

KeyerScreenKeyHooks gKeyer;
ScreenKeyHooks* gHooks = &gHeadless;

}  // namespace

ScreenKeyHooks* SetScreenKeyHooks(ScreenKeyHooks* hooks) { return SwapHooks(gHooks, &gHeadless, hooks); }
ScreenKeyHooks& CurrentScreenKeyHooks() { return *gHooks; }
ScreenKeyHooks& GreenStandInKeyerHooks() { return gStandIn; }
ScreenKeyHooks& ShotScreenKeyerHooks() { return gKeyer; }
void SwitchShotScreenKeyer(ShotKeyerMode mode) { gKeyerMode = static_cast<int32_t>(mode); }
