#include "shots/prepwarp.h"

#include <atomic>

#include "shots/fetchreq.h"

namespace {
std::atomic<PrepWarpPlanMaker> gMaker{nullptr};
}

PrepWarpPlan::PrepWarpPlan(int32_t w, int32_t h, double imageAspect)
    : srcWidth(w), srcHeight(h), outWidth(w), outHeight(h) {
  srcPixelAspect = (w > 0 && h > 0 && imageAspect > 0) ? h * imageAspect / w : 1.0;
  outPixelAspect = srcPixelAspect;
}

int PrepWarpPlan::MapPoint(int32_t flags, const double in[2], double out[2]) const {
  (void)flags;
  out[0] = in[0];
  out[1] = in[1];
  return 1;
}

PrepWarpPlanMaker SetPrepWarpPlanMaker(PrepWarpPlanMaker maker) { return gMaker.exchange(maker); }

PrepWarpPlan* MakePrepWarpPlan(const FetchRequest& r, int32_t field, int32_t srcWidth, int32_t srcHeight,
                               int32_t flags) {
  if (PrepWarpPlanMaker m = gMaker.load()) {
    if (PrepWarpPlan* p = m(r, field, srcWidth, srcHeight, flags)) return p;
  }
  return new PrepWarpPlan(srcWidth, srcHeight, r.srcAspect);
}
