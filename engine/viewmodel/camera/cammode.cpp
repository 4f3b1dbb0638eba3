// The camera view's colour display modes and commands.
#include "viewmodel/camera/cammode.h"

#include <cstdio>

#include "commands/cmdids.h"

namespace {

// The void pointer must have been made from a CamModeView pointer; one made from a derived class
// pointer could carry a different address.
CamModeView* ViewOf(void* view) { return static_cast<CamModeView*>(view); }

}  // namespace

// The mode objects are shared by the views, so a second press overwrites the start value and press
// point of the first.
int32_t CamMode::Begin(void* view, int32_t x, int32_t y, uint32_t) {
  CamModeView* v = ViewOf(view);
  if (!v) return 0;
  start_ = Value(*v);
  pressX_ = x;
  pressY_ = y;
  return 1;
}

int32_t CamMode::End(void*, int32_t, int32_t, uint32_t) { return 1; }

int32_t CamMode::Drag(void* view, int32_t x, int32_t y, uint32_t keys) {
  CamModeView* v = ViewOf(view);
  if (!v) return 0;
  // Computed from the start value, not the current one, so steps do not add up errors. From gamma
  // 1.0, 50 right and 10 up gives d = 60 and 1.12.
  Value(*v) =
      MovDragValue(start_, pressX_, pressY_, x, y, (keys & kCamModeShift) != 0, (keys & kCamModeCtrl) != 0, lo_, hi_);
  // Comes after the value is set: it may shift the press point, which then serves the next step.
  v->WrapCursor(x, y, pressX_, pressY_);
  return 2;
}

void CamMode::Cancel(void* view) {
  if (CamModeView* v = ViewOf(view)) Value(*v) = start_;
}

int32_t CamRotoAlphaCMode::Begin(void* view, int32_t x, int32_t y, uint32_t keys) {
  const int32_t r = CamMode::Begin(view, x, y, keys);
  // The view is known to be non-null only once the base Begin has returned 1.
  if (r) ViewOf(view)->RotoView() = 1;
  return r;
}

CamGammaCMode& CamGammaMode() {
  static CamGammaCMode mode;
  return mode;
}

CamExposeCMode& CamExposeMode() {
  static CamExposeCMode mode;
  return mode;
}

CamRotoAlphaCMode& CamRotoAlphaMode() {
  static CamRotoAlphaCMode mode;
  return mode;
}

bool CamDisplayCommand(CamDisplay& d, int32_t id, int32_t code) {
  switch (id) {
    case IDM_CAM_GAMMA_CONTROL:
      if (code == 1) d.gamma = 1.0;
      return true;
    case IDM_CAM_EXPOSURE_CONTROL:
      if (code == 1) d.exposure = 0.0;
      return true;
    case IDM_CAM_VIEW_ROTO:
      if (code == 1) d.rotoView = 0;
      return true;
    case IDM_CAM_VIEW_RGB:
      d.channel = 0;
      return true;
    case IDM_CAM_VIEW_R:
    case IDM_CAM_VIEW_G:
    case IDM_CAM_VIEW_B:
    case IDM_CAM_VIEW_A: {
      // Relies on the R, G, B and A ids being consecutive: G gives 1 + 2 = 3. Choosing it again
      // returns to 0.
      const uint32_t c = static_cast<uint32_t>(id - IDM_CAM_VIEW_R) + 2;
      d.channel = d.channel == c ? 0 : c;
      return true;
    }
    default:
      return false;
  }
}

// When the id is not one of these, the result is false and on is left as it was.
bool CamDisplayButtonOn(const CamDisplay& d, int32_t id, bool& on) {
  switch (id) {
    case IDM_CAM_VIEW_RGB: on = d.channel == 0; return true;
    case IDM_CAM_VIEW_R: on = d.channel == 2; return true;
    case IDM_CAM_VIEW_G: on = d.channel == 3; return true;
    case IDM_CAM_VIEW_B: on = d.channel == 4; return true;
    case IDM_CAM_VIEW_A: on = d.channel == 5; return true;
    case IDM_CAM_VIEW_ROTO: on = d.rotoView != 0; return true;
    default: return false;
  }
}

