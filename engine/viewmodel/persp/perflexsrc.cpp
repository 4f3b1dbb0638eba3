#include "viewmodel/persp/perflexsrc.h"

#include "roto/flexaxs.h"
#include "scene/doc.h"
#include "viewmodel/persp/persitems.h"

// Outside the anonymous namespace, so that the hook table names it plainly.
// The flexes' points and parent poses for the perspective views.
class RotoPerspFlexSource final : public PerspFlexSource {
 public:
  bool FlexPoints(SceneDoc& doc, int32_t flex, int32_t frame, PerspFlexSpline& out) override {
    FlexAxs fx(doc);
    if (flex < 0 || flex >= fx.FlexCount()) return false;
    const FlexSpline s = fx.NewFlexPoints(flex, frame);
    out.x = s.u, out.y = s.pts, out.y2 = s.y2;
    return s.n > 0;
  }
  bool FlexTrans(SceneDoc& doc, int32_t flex, int32_t frame, Transform& out) override {
    FlexAxs fx(doc);
    if (flex < 0 || flex >= fx.FlexCount()) return false;
    out = fx.GetFlexTrans(flex, frame);
    return true;
  }
};

PerspFlexSource& RotoPerspFlexForm() {
  static RotoPerspFlexSource form;
  return form;
}
