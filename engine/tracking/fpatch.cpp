/*
 * Allocates padded float rectangles and keeps a working region inside them, which starts as the
 * whole patch and is held both in source pixels and as an offset into data.
 */
#include "tracking/fpatch.h"

#include <limits>
#include <new>

#include "imaging/floatkern.h"

FloatPatch::~FloatPatch() { FreeFloats(data); }

FloatPatch* FloatPatch::New(int32_t srcW, int32_t srcH, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The differences are taken in 64 bits so that extreme corners cannot overflow.
  const int64_t w = static_cast<int64_t>(x1) - x0, h = static_cast<int64_t>(y1) - y0;
  if (w <= 0 || h <= 0 || w > (1 << 28) || h > (1 << 28)) return nullptr;
  // The stride always exceeds the width: 16 gives 32, and 20 also gives 32.
  const int64_t stride = StrideFor(static_cast<int32_t>(w));
  if (stride * h > (int64_t{1} << 32)) return nullptr;
  float* data = AllocFloats(stride * h + 16);
  if (!data) return nullptr;
  FloatPatch* p = new (std::nothrow) FloatPatch;
  if (!p) {
    FreeFloats(data);
    return nullptr;
  }
  p->data = data;
  p->srcW = srcW, p->srcH = srcH;
  p->x0 = x0, p->y0 = y0, p->x1 = x1, p->y1 = y1;
  p->width = static_cast<int32_t>(w), p->height = static_cast<int32_t>(h);
  p->stride = static_cast<int32_t>(stride);
  p->rx0 = x0, p->ry0 = y0, p->rx1 = x1, p->ry1 = y1;
  p->regionOffset = 0;
  return p;
}

bool FloatPatch::SetRegion(int32_t xo, int32_t yo, int32_t nw, int32_t nh) {
  // Offsets count from the patch, not the current region, so repeated calls do not accumulate.
  // Empty regions are accepted.
  if (xo < 0 || yo < 0 || nw < 0 || nh < 0 || static_cast<int64_t>(xo) + nw > width ||
      static_cast<int64_t>(yo) + nh > height)
    return false;
  rx0 = x0 + xo, ry0 = y0 + yo, rx1 = rx0 + nw, ry1 = ry0 + nh;
  regionOffset = static_cast<int64_t>(yo) * stride + xo;
  return true;
}
