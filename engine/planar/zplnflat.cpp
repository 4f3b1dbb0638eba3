/*
 * Turns a weighted image into bottom-up 24-bit bitmap rows over a two-colour checkerboard, and
 * does the pixel arithmetic for a crosshair, its tick marks and mouse drags in a W x H area.
 * PlnFlatToDib scales samples in blocks of 64, and MixBlock passes each channel to the AVX2,
 * SSE4.1 or plain mixer by what the processor supports. The vector mixers hand leftover samples to
 * the plain one, so a change to the arithmetic must be made in all three. The geometry functions
 * share no state.
 */
#include "planar/zplnflat.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include "foundation/cpufeat.h"
#include "planar/zlanes.h"


// Rows are padded to a multiple of 4 bytes: w = 5 needs 15 bytes and gets 16.
int32_t PlnFlatDibStride(int32_t w) { return (3 * w + 3) & ~3; }

namespace {

// One sample: P = the weighted, normalised sample, clamped and rounded to even;
// out = P + (255 - A) bg, truncated and held to 0 .. 255.
inline float Mix(float A, float v, float k, float o, float bg) {
  const float p = std::min(255.0f, std::max(0.0f, std::nearbyint(A * (v * k + o))));
  const float out = p + (255.0f - A) * bg;
  // With 0 as the first argument, max turns a NaN into 0, as the vector paths do with zero as
  // their second operand. Example: A = 127.5, sample 1, bg 0.5 gives P = 128, then 128 + 63.75 =
  // 191.75, stored as 191.
  return std::min(255.0f, std::max(0.0f, std::trunc(out)));
}

// A block's n samples of one channel into res (the same bits on every path); b[i / 8]
// is the checker colour of lanes i .. i + 7.
void MixPlain(const float* A, const float* v, int32_t n, float k, float o, const float* b, float* res) {
  for (int32_t i = 0; i < n; ++i) res[i] = Mix(A[i], v[i], k, o, b[i / 8]);
}

}  // namespace

ZV_LANES_BEGIN_SSE41
namespace {
void MixSse(const float* A, const float* v, int32_t n, float k, float o, const float* b, float* res) {
  const __m128 K = _mm_set1_ps(k), O = _mm_set1_ps(o), top = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 a = _mm_loadu_ps(A + i);
    // Multiply and add stay separate; a fused step would round once and could differ from the
    // plain path.
    const __m128 t = _mm_mul_ps(a, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(v + i), K), O));
    const __m128 p = _mm_min_ps(_mm_max_ps(_mm_round_ps(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC), zero), top);
    const __m128 out = _mm_add_ps(p, _mm_mul_ps(_mm_sub_ps(top, a), _mm_set1_ps(b[i / 8])));
    _mm_storeu_ps(res + i,
                  _mm_min_ps(_mm_max_ps(_mm_round_ps(out, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), zero), top));
  }
  // i may stop at an odd multiple of 4, but the tail then has at most 3 samples, so they stay
  // within the run of 8 that b[i / 8] colours.
  MixPlain(A + i, v + i, n - i, k, o, b + i / 8, res + i);
}
}  // namespace
ZV_LANES_END

ZV_LANES_BEGIN_AVX2
namespace {
void MixAvx(const float* A, const float* v, int32_t n, float k, float o, const float* b, float* res) {
  const __m256 K = _mm256_set1_ps(k), O = _mm256_set1_ps(o), top = _mm256_set1_ps(255.0f);
  const __m256 zero = _mm256_setzero_ps();
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 a = _mm256_loadu_ps(A + i);
    const __m256 t = _mm256_mul_ps(a, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(v + i), K), O));
    const __m256 p =
        _mm256_min_ps(_mm256_max_ps(_mm256_round_ps(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC), zero), top);
    const __m256 out = _mm256_add_ps(p, _mm256_mul_ps(_mm256_sub_ps(top, a), _mm256_set1_ps(b[i / 8])));
    _mm256_storeu_ps(
        res + i, _mm256_min_ps(_mm256_max_ps(_mm256_round_ps(out, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), zero), top));
  }
  MixPlain(A + i, v + i, n - i, k, o, b + i / 8, res + i);
}
}  // namespace
ZV_LANES_END

namespace {

void MixBlock(const float* A, const float* v, int32_t n, float k, float o, const float* b, float* res) {
  if (CpuFeatures & CPU_AVX2)
    MixAvx(A, v, n, k, o, b, res);
  else if (CpuFeatures & CPU_SSE41)
    MixSse(A, v, n, k, o, b, res);
  else
    MixPlain(A, v, n, k, o, b, res);
}

}  // namespace

bool PlnFlatToDib(const ZPImage& F, double gain, double brightness, int32_t light, int32_t dark,
                  std::vector<uint8_t>& out) {
  out.clear();
  if ((F.nchan != 2 && F.nchan != 4) || F.wid <= 0 || F.hei <= 0) return false;
  const int32_t w = F.wid, h = F.hei, stride = PlnFlatDibStride(w);
  out.assign(static_cast<size_t>(stride) * h, 0);
  // Written as a negated comparison so that a NaN gain also falls to the floor.
  if (!(gain > kPlnFlatGainFloor) || !std::isfinite(gain)) gain = kPlnFlatGainFloor;
  const double kd = 1.0 / gain;
  const float k = static_cast<float>(kd);
  // Together k and o compute (v - brightness) / gain: gain 0.5 and brightness 0.25 take 0.75 to 1.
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
  float A[kBlock], v[3][kBlock], res[3][kBlock];
  for (int32_t y = 0; y < h; ++y) {
    // Image row 0 goes to the last row of the buffer; padding bytes keep their zeros.
    uint8_t* row = out.data() + static_cast<size_t>(stride) * (h - 1 - y);
    const float* wgt = F.Line(y, 0);
    for (int32_t x0 = 0; x0 < w; x0 += kBlock) {
      const int32_t n = std::min(kBlock, w - x0);
      for (int32_t i = 0; i < n; ++i) A[i] = 255.0f * wgt[x0 + i];
      for (int32_t ch = 0; ch < (grey ? 1 : 3); ++ch) {
        const float* src = F.Line(y, 1 + ch);
        for (int32_t i = 0; i < n; ++i) v[ch][i] = src[x0 + i] * q;
      }
      // The checker colour of each run of 8 (x0 is a multiple of 8).
      for (int32_t ch = 0; ch < 3; ++ch) {
        float b[kBlock / 8];
        // Cells are 8 x 8 pixels: x = 72, y = 8 gives 9 + 1 = 10, even, so light.
        for (int32_t g = 0; g < kBlock / 8; ++g) b[g] = bg[((x0 / 8 + g + y / 8) & 1) ? 1 : 0][ch];
        // Grey images reuse one sample plane, but still mix per channel because the checker may be
        // coloured.
        MixBlock(A, v[grey ? 0 : ch], n, k, o, b, res[ch]);
      }
      for (int32_t i = 0; i < n; ++i) {
        uint8_t* px = row + 3 * (x0 + i);
        for (int32_t ch = 0; ch < 3; ++ch) px[2 - ch] = static_cast<uint8_t>(res[ch][i]);
      }
    }
  }
  return true;
}

// Maps 0 .. 1 onto the first to last pixel, so 0.5 with W = 101 gives 50; values outside that
// range are not clamped.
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

// A press inside or on the diamond joining the side midpoints moves the whole; outside it, the
// nearest corner is taken, right adding 1 and bottom adding 2. In 100 x 50, (30, 20) gives 3000 <=
// 5000, a move, while (10, 5) gives 8000, corner 0.
int32_t PlnFlatPressDrag(int32_t x, int32_t y, int32_t W, int32_t H, int32_t* corner) {
  *corner = -1;
  if (W <= 0 || H <= 0) return PLNDRAG_MOVE;
  // |2x - W| / W + |2y - H| / H > 1, in integers: |2x - W| H + |2y - H| W > W H.
  const int64_t a = std::abs(2 * int64_t(x) - W), b = std::abs(2 * int64_t(y) - H);
  if (a * H + b * W <= int64_t(W) * H) return PLNDRAG_MOVE;
  *corner = (2 * x > W ? 1 : 0) + (2 * y > H ? 2 : 0);
  return PLNDRAG_CORNER;
}

// The drag as a fraction of the area: 40 pixels of 200 give 0.2, or 0.01 with ctrl.
Point PlnFlatMotion(int32_t dx, int32_t dy, int32_t W, int32_t H, bool ctrl) {
  const double g = ctrl ? 0.05 : 1.0;
  return Point(W > 0 ? g * dx / W : 0.0, H > 0 ? g * dy / H : 0.0);
}

Point PlnFlatCentreMove(const Point& c, int32_t dx, int32_t dy, int32_t W, int32_t H) {
  return Point(c.x + (W > 0 ? static_cast<double>(dx) / W / 3.0 : 0.0),
               c.y + (H > 0 ? static_cast<double>(dy) / H / 3.0 : 0.0));
}
