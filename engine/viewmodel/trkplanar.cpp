/*
 * Makes the flattened picture of a planar tracker's patch, with its masks, gain and brightness
 * applied, and works out the centre cross drawn over it. The tick drawing and the hit test share
 * TrkPlanarTicks, so a click is tested against the same segments that are shown.
 */
#include "viewmodel/trkplanar.h"

#include <algorithm>
#include <memory>

#include "planar/zplnaxs.h"
#include "planar/zmaskgen.h"
#include "planar/zplnflat.h"
#include "planar/zpimage.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "viewmodel/pick.h"

namespace {

double TrkDouble(const SceneDoc& doc, int32_t t, int32_t attr, double dflt) {
  return doc.GetSafeType(A_TRACKER, t, attr) == DT_DBL ? doc.GetDouble(A_TRACKER, t, attr) : dflt;
}

}  // namespace

bool TrkPlanarPictureOf(SceneDoc& doc, int32_t t, int32_t f, int32_t W, int32_t H, bool colour,
                        TrkPlanarPicture& out) {
  // Cleared first, so that a failure doesn't leave an earlier picture in out.
  out = TrkPlanarPicture();
  TrkAxs& axs = Trk(doc);
  std::unique_ptr<ZPImage> F(BuildPlnPatch(axs, t, f, W, H, colour));
  if (!F) return false;
  // In-plane masks make their parts of the plane transparent.
  PlnBBox box;
  std::unique_ptr<ZPImage> M(RenderPlnMasks(axs, t, F->wid, F->hei, &box));
  // The mask is optional, and one of another size is skipped, since the loop indexes both images
  // with the same x and y.
  if (M && M->wid == F->wid && M->hei == F->hei)
    for (int32_t y = 0; y < F->hei; ++y) {
      float* w = F->Line(y, 0);
      const float* m = M->Line(y, 0);
      // A mask value of 0 clears the sample, 1 keeps it and 0.25 leaves a quarter.
      for (int32_t x = 0; x < F->wid; ++x) w[x] *= m[x];
    }
  if (!PlnFlatToDib(*F, TrkDouble(doc, t, TRACKER_GAIN, 1.0), TrkDouble(doc, t, TRACKER_BRITE, 0.0), PrefColor(293),
                    PrefColor(292), out.bits))
    return false;
  // The size comes from the patch that was built, not from W and H, and the cross is placed in
  // that same size.
  out.width = F->wid, out.height = F->hei;
  PlnFlatCrosshair(out.width, out.height, GetPlnCenter(axs, t), &out.cx, &out.cy);
  return true;
}

void TrkPlanarTicks(SceneDoc& doc, int32_t t, int32_t W, int32_t H, int32_t ticks[4][4]) {
  int32_t cx, cy;
  PlnFlatCrosshair(W, H, GetPlnCenter(Trk(doc), t), &cx, &cy);
  PlnFlatTicks(cx, cy, ticks);
}

bool TrkPlanarHitCenter(SceneDoc& doc, int32_t t, int32_t W, int32_t H, int32_t x, int32_t y) {
  int32_t k[4][4];
  TrkPlanarTicks(doc, t, W, H, k);
  // Each row of k holds one segment as x, y, x, y, and the first one near the point settles the
  // answer. W and H must be the size the ticks were drawn with.
  for (const auto& s : k)
    if (PickNearSegment({s[0], s[1]}, {s[2], s[3]}, {x, y})) return true;
  return false;
}
