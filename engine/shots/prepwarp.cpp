/*
 * Supplies the neutral warp plan, which leaves points where they are, and the hook through which a
 * real plan maker replaces it. The bounds methods work for derived plans too, because they sample
 * the plan's own point mapping.
 */
#include "shots/prepwarp.h"

#include <algorithm>
#include <atomic>

#include "shots/fetchreq.h"

namespace {
std::atomic<PrepWarpPlanMaker> gMaker{nullptr};
}

PrepWarpPlan::PrepWarpPlan(int32_t w, int32_t h, double imageAspect)
    : srcWidth(w), srcHeight(h), outWidth(w), outHeight(h) {
  // Height times image aspect over width: 720 by 576 at 4:3 gives about 1.067. Unusable sizes fall
  // back to square pixels.
  srcPixelAspect = (w > 0 && h > 0 && imageAspect > 0) ? h * imageAspect / w : 1.0;
  outPixelAspect = srcPixelAspect;
}

int PrepWarpPlan::MapPoint(int32_t flags, const double in[2], double out[2]) const {
  (void)flags;
  out[0] = in[0];
  out[1] = in[1];
  return 1;
}

void PrepWarpPlan::StabRotation(double m[3][3]) const {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0 : 0.0;
}

namespace {

// Bounds of the unit square's border (100 points a side) under a mapping.
template <class Map>
void MappedBorderBounds(Map map, double out[4]) {
  // The samples run from -1 to 1 inclusive, so the corners are covered.
  constexpr int kPerSide = 100;
  bool any = false;
  double lo[2] = {0, 0}, hi[2] = {0, 0};
  auto add = [&](double x, double y) {
    const double in[2] = {x, y};
    double p[2];
    // Points that do not map are left out; if none maps, the bounds stay zero.
    if (!map(in, p)) return;
    for (int k = 0; k < 2; ++k) {
      lo[k] = any ? std::min(lo[k], p[k]) : p[k];
      hi[k] = any ? std::max(hi[k], p[k]) : p[k];
    }
    // Set after both axes, so that the first point starts both ranges.
    any = true;
  };
  for (int i = 0; i < kPerSide; ++i) {
    const double t = -1.0 + 2.0 * i / (kPerSide - 1);
    add(t, -1.0);
    add(t, 1.0);
    add(-1.0, t);
    add(1.0, t);
  }
  out[0] = lo[0];
  out[1] = lo[1];
  out[2] = hi[0];
  out[3] = hi[1];
}

}  // namespace

void PrepWarpPlan::BorderBounds(double out[4]) const {
  MappedBorderBounds([this](const double in[2], double p[2]) { return MapPoint(0, in, p) != 0; }, out);
}

void PrepWarpPlan::SourceBounds(double out[4]) const {
  MappedBorderBounds([this](const double in[2], double p[2]) { return OutputToSource(in, p) != 0; }, out);
}

PrepWarpPlanMaker SetPrepWarpPlanMaker(PrepWarpPlanMaker maker) { return gMaker.exchange(maker); }

// The caller owns the plan. A maker that answers null also leads to the neutral plan.
PrepWarpPlan* MakePrepWarpPlan(const FetchRequest& r, int32_t field, int32_t srcWidth, int32_t srcHeight,
                               int32_t flags) {
  if (PrepWarpPlanMaker m = gMaker.load()) {
    if (PrepWarpPlan* p = m(r, field, srcWidth, srcHeight, flags)) return p;
  }
  return new PrepWarpPlan(srcWidth, srcHeight, r.srcAspect);
}
