#include "planar/zplnflat.h"

#include <algorithm>
#include <cmath>


int32_t PlnFlatDibStride(int32_t w) { return (3 * w + 3) & ~3; }

namespace {

// One row block: P = the weighted, normalised sample, clamped and rounded to even;
// out = P + (255 - A) bg, truncated and held to 255.
inline uint8_t Mix(float A, float v, float k, float o, float bg) {
  const float p = std::min(255.0f, std::max(0.0f, std::nearbyint(A * (v * k + o))));
  const float out = p + (255.0f - A) * bg;
  return static_cast<uint8_t>(std::min(255.0f, std::trunc(out)));
}

}  // namespace

bool PlnFlatToDib(const ZPImage& F, double gain, double brightness, int32_t light, int32_t dark,
                  std::vector<uint8_t>& out) {
  out.clear();
  if ((F.nchan != 2 && F.nchan != 4) || F.wid <= 0 || F.hei <= 0) return false;
  const int32_t w = F.wid, h = F.hei, stride = PlnFlatDibStride(w);
  out.assign(static_cast<size_t>(stride) * h, 0);
  if (!(gain > kPlnFlatGainFloor) || !std::isfinite(gain)) gain = kPlnFlatGainFloor;
  const double kd = 1.0 / gain;
  const float k = static_cast<float>(kd);
  const float o = static_cast<float>(-brightness * kd);
  const float q = static_cast<float>(1.0 / (F.whiteval != 0.0f ? F.whiteval : 1.0f));
  // The checker colours per channel (red, green, blue) in units of 1.
  float bg[2][3];
  for (int32_t s = 0; s < 2; ++s) {
    const int32_t c = s == 0 ? light : dark;
    for (int32_t ch = 0; ch < 3; ++ch) bg[s][ch] = static_cast<float>((c >> (8 * ch)) & 0xFF) * (1.0f / 255.0f);
  }
  const bool grey = F.nchan == 2;
  constexpr int32_t kBlock = 64;
  float A[kBlock], v[3][kBlock];
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = out.data() + static_cast<size_t>(stride) * (h - 1 - y);
    const float* wgt = F.Line(y, 0);
    for (int32_t x0 = 0; x0 < w; x0 += kBlock) {
      const int32_t n = std::min(kBlock, w - x0);
      for (int32_t i = 0; i < n; ++i) A[i] = 255.0f * wgt[x0 + i];
      for (int32_t ch = 0; ch < (grey ? 1 : 3); ++ch) {
        const float* src = F.Line(y, 1 + ch);
        for (int32_t i = 0; i < n; ++i) v[ch][i] = src[x0 + i] * q;
      }
      for (int32_t i = 0; i < n; ++i) {
        const int32_t x = x0 + i;
        const float* b = bg[((x / 8 + y / 8) & 1) ? 1 : 0];
        uint8_t* px = row + 3 * x;
        for (int32_t ch = 0; ch < 3; ++ch) px[2 - ch] = Mix(A[i], v[grey ? 0 : ch][i], k, o, b[ch]);
      }
    }
  }
  return true;
}

void PlnFlatCrosshair(int32_t W, int32_t H, const Point& c, int32_t* cx, int32_t* cy) {
  *cx = static_cast<int32_t>(std::lround((W - 1) * c.x));
  *cy = static_cast<int32_t>(std::lround((H - 1) * c.y));
}

void PlnFlatTicks(int32_t cx, int32_t cy, int32_t t[4][4]) {
  const int32_t v[4][4] = {{cx + 4, cy, cx + 8, cy}, {cx - 4, cy, cx - 8, cy},
                           {cx, cy + 4, cx, cy + 8}, {cx, cy - 4, cx, cy - 8}};
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) t[i][j] = v[i][j];
}

int32_t PlnFlatPressDrag(int32_t x, int32_t y, int32_t W, int32_t H, int32_t* corner) {
  *corner = -1;
  if (W <= 0 || H <= 0) return PLNDRAG_MOVE;
  // |2x - W| / W + |2y - H| / H > 1, in integers: |2x - W| H + |2y - H| W > W H.
  const int64_t a = std::abs(2 * int64_t(x) - W), b = std::abs(2 * int64_t(y) - H);
  if (a * H + b * W <= int64_t(W) * H) return PLNDRAG_MOVE;
  *corner = (2 * x > W ? 1 : 0) + (2 * y > H ? 2 : 0);
  return PLNDRAG_CORNER;
}

Point PlnFlatMotion(int32_t dx, int32_t dy, int32_t W, int32_t H, bool ctrl) {
  const double g = ctrl ? 0.05 : 1.0;
  return Point(W > 0 ? g * dx / W : 0.0, H > 0 ? g * dy / H : 0.0);
}

Point PlnFlatCentreMove(const Point& c, int32_t dx, int32_t dy, int32_t W, int32_t H) {
  return Point(c.x + (W > 0 ? static_cast<double>(dx) / W / 3.0 : 0.0),
               c.y + (H > 0 ? static_cast<double>(dy) / H / 3.0 : 0.0));
}
