// The Rez, Cropping, Output and Stabilize pages' buttons beyond the pages'
// control table: the crop aspect lock, the tracker effects and moving the
// trackers through the preprocessor's geometry, and the stabiliser's tracks.
#include <string>

#include "scene/doc.h"
#include "scene/shotpre.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/gyro.h"
#include "viewmodel/prep/prepui.h"

int32_t TrackerEffects = 2;

namespace {

// The padding and the stabilisation move trackers only with the distortion between them.
void ImplyDistortion(PrepUI& ui) {
  if ((TrackerEffects & 8) && (TrackerEffects & 2) && !(TrackerEffects & 4)) {
    TrackerEffects |= 4;
    ui.buttonStates[1890] = 1;
  }
}

}  // namespace

bool PrepUI::OnFormatControl(int32_t control, int32_t code) {
  (void)code;
  if (!doc) return false;
  auto step = [&](const char* name, auto&& f) {
    doc->BeginUndo();
    f();
    doc->AcceptUndo(name);
    RefreshPrepsetList();
    RefreshViews(0);
    return true;
  };
  switch (control) {
    case 1915: MaintainCropAspect = MaintainCropAspect ? 0 : 1; return true;
    case 1889:
    case 1890:
    case 1891: {
      const int32_t bit = control == 1889 ? 8 : control == 1890 ? 4 : 2;
      TrackerEffects = ButtonState(control) ? (TrackerEffects | bit) : (TrackerEffects & ~bit);
      return true;
    }
    case 1568:
    case 1569: {
      ImplyDistortion(*this);
      const int32_t flags = (TrackerEffects & 0x0E) | (control == 1569 ? 1 : 0);
      doc->BeginMondo();
      ApplyShotWarpToTrackers(*doc, shot, flags);
      doc->AcceptMondo(control == 1568 ? "Apply stabilization" : "Remove stabilization");
      RefreshViews(0);
      return true;
    }
    case 1547: SaveSequence(); return true;
    case 1518: return step("autoscaling", [&] { AutoScaleShotStab(*doc, shot); });
    case 1521: return step("Get stab. tracks", [&] { GyroSolve(*doc, shot); });
    case 1545:
      return step("Clear stab. tracks", [&] {
        ClearShotGyroPath(*doc, 1, shot);
        ClearShotGyroPath(*doc, 0, shot);
      });
    default: return false;
  }
}

void PrepUI::SaveSequence() {
  if (!doc) return;
  std::string why;
  if (!prepHooks.SaveSequence(*doc, shot, frameWnd, why) && !why.empty()) Message(why.c_str());
}
