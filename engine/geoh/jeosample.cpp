#include "geoh/jeosample.h"

#include <cmath>

#include "foundation/crash.h"

ZPImage* NewJeoPatch(int nchan) { return NewZPImage(JEOPROBE_SIZE, JEOPROBE_SIZE, nchan); }

int SampleProbe(double u, double v, const ZPImage* region, ZPImage* patch) {
  const double ox = u - 7.5, oy = v - 7.5;
  const double tx = std::trunc(ox), ty = std::trunc(oy);
  // Far-off positions are refused before any conversion to int.
  if (!(std::abs(tx) < 1e9 && std::abs(ty) < 1e9)) return 1;
  const int X = static_cast<int>(tx), Y = static_cast<int>(ty);
  const double fx = ox - X, fy = oy - Y;
  const int cx = X - region->x0, cy = Y - region->y0;
  if (cx < 0 || cy < 0 || cx + 17 > region->wid || cy + 17 > region->hei) return 1;
  const float a = static_cast<float>((1 - fy) * (1 - fx)), b = static_cast<float>((1 - fy) * fx);
  const float c = static_cast<float>(fy * (1 - fx)), d = static_cast<float>(fy * fx);
  for (int k = 0; k < region->nchan; ++k)
    for (int i = 0; i < JEOPROBE_SIZE; ++i) {
      const float* r0 = region->Line(cy + i, k) + cx;
      const float* r1 = region->Line(cy + i + 1, k) + cx;
      float* out = patch->Line(i, k);
      for (int j = 0; j < JEOPROBE_SIZE; ++j) out[j] = a * r0[j] + b * r0[j + 1] + c * r1[j] + d * r1[j + 1];
    }
  return 0;
}

int SampleProbeRotated(double u, double v, double c, double s, const ZPImage* region, ZPImage* patch) {
  const double lx = u - region->x0, ly = v - region->y0;
  const double gx = std::nearbyint(lx), gy = std::nearbyint(ly);
  if (!(gx >= 12 && gy >= 12 && gx + 13 <= region->wid && gy + 13 <= region->hei)) return 1;
  for (int i = 0; i < JEOPROBE_SIZE; ++i)
    for (int j = 0; j < JEOPROBE_SIZE; ++j) {
      const double x = lx + (j - 7.5) * c - (i - 7.5) * s, y = ly + (j - 7.5) * s + (i - 7.5) * c;
      const int X = static_cast<int>(std::trunc(x)), Y = static_cast<int>(std::trunc(y));
      const float fx = static_cast<float>(x - X), fy = static_cast<float>(y - Y);
      for (int k = 0; k < region->nchan; ++k) {
        const float* r0 = region->Line(Y, k) + X;
        const float* r1 = region->Line(Y + 1, k) + X;
        const float t0 = r0[0] + (r0[1] - r0[0]) * fx, t1 = r1[0] + (r1[1] - r1[0]) * fx;
        patch->Line(i, k)[j] = t0 + (t1 - t0) * fy;
      }
    }
  return 0;
}

double JeoProbeSad(const ZPImage* zref, const ZPImage* zcmp, const ZPImage* window) {
  const int cstride = zref->cstride, lstride = zref->lstride;
  ZV_ASSERT_TEXT(zref->wid == JEOPROBE_SIZE && zref->hei == JEOPROBE_SIZE && zcmp->cstride == cstride &&
                     zcmp->lstride == lstride,
                 "zref->wid == JEOPROBE_SIZE && zref->hei == JEOPROBE_SIZE && zcmp->cstride == cstride && "
                 "zcmp->lstride == lstride");
  const int nc = zref->nchan;
  if (nc != 1 && nc != 3) {
    ZV_ASSERT_TEXT(false, "0");
    return 0;
  }
  // Eight lanes of float products, summed in double.
  double lanes[8] = {};
  for (int i = 0; i < JEOPROBE_SIZE; ++i) {
    const float* w = window->Line(i);
    for (int k = 0; k < nc; ++k) {
      const float* r = zref->Line(i, k);
      const float* p = zcmp->Line(i, k);
      for (int h = 0; h < JEOPROBE_SIZE; h += 8)
        for (int l = 0; l < 8; ++l) lanes[l] += static_cast<double>(std::fabs(r[h + l] - p[h + l]) * w[h + l]);
    }
  }
  return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
}
