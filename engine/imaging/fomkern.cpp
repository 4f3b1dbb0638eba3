/*
 * Sums weighted absolute differences between two planar float images along a row, and fills rows
 * with a two-colour checker pattern. The public functions choose an AVX2, SSE4.1 or plain body
 * from CpuFeatures. In the sums, plane 0 of both images holds a weight and the colour planes
 * follow at multiples of cstride. Results are added to four running doubles for the differences
 * and four for the weights, so a caller can go through many rows and combine the slots at the end.
 */
#include "imaging/fomkern.h"

#include <immintrin.h>

#include <cmath>

#include "foundation/cpufeat.h"

namespace {

// The float nearest 1/255 (division rounds correctly).
constexpr float kInv255 = 1.0f / 255.0f;

// The reference for the vector bodies, which copy its lane layout and order of additions. A pixel
// counts by the product of its two weights, so a zero weight in either image removes a finite
// difference. The loop steps by eight and relies on end - first being a multiple of eight.
template <int kChans>
void FomSumPlain(const float* r, const float* s, int32_t cs, int32_t first, int32_t end, double* diff,
                 double* wt) {
  float ws[8] = {};
  for (int32_t x = first; x < end; x += 8) {
    float t[8];
    for (int l = 0; l < 8; ++l) {
      const float w = r[x + l] * s[x + l];
      // Weights gather in float over the whole row and are widened once at the end, while
      // differences are widened after every block. Changing either point would change the
      // rounding.
      ws[l] += w;
      float a = std::fabs((r[cs + x + l] - s[cs + x + l]) * w);
      for (int c = 2; c <= kChans; ++c) a += std::fabs((r[c * cs + x + l] - s[c * cs + x + l]) * w);
      t[l] = a;
    }
    // Lanes 0 and 4 share slot 0, lanes 1 and 5 slot 1, and so on. The lower lane is added first,
    // as the vector bodies do with their low and high halves.
    for (int l = 0; l < 8; ++l) diff[l & 3] += static_cast<double>(t[l]);
  }
  for (int l = 0; l < 8; ++l) wt[l & 3] += static_cast<double>(ws[l]);
}

__attribute__((target("sse4.1"))) inline __m128 Abs4(__m128 v) {
  return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
}

// Adds the four floats of v, as doubles, to acc01 (lanes 0, 1) and acc23 (lanes 2, 3).
__attribute__((target("sse4.1"))) inline void AddWide4(__m128 v, __m128d& acc01, __m128d& acc23) {
  acc01 = _mm_add_pd(acc01, _mm_cvtps_pd(v));
  // _mm_cvtps_pd converts just the two low floats, so the upper pair is moved down first.
  acc23 = _mm_add_pd(acc23, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
}

// Handles a block of eight as two halves of four. The weight halves stay in separate registers
// until the end, since merging them earlier would round differently from the eight separate sums
// of the plain body.
template <int kChans>
__attribute__((target("sse4.1"))) void FomSumSse(const float* r, const float* s, int32_t cs, int32_t first,
                                                  int32_t end, double* diff, double* wt) {
  __m128d d01 = _mm_loadu_pd(diff), d23 = _mm_loadu_pd(diff + 2);
  __m128 wlo = _mm_setzero_ps(), whi = _mm_setzero_ps();
  for (int32_t x = first; x < end; x += 8) {
    __m128 t[2];
    for (int h = 0; h < 2; ++h) {
      const int32_t i = x + 4 * h;
      const __m128 w = _mm_mul_ps(_mm_loadu_ps(r + i), _mm_loadu_ps(s + i));
      if (h == 0)
        wlo = _mm_add_ps(wlo, w);
      else
        whi = _mm_add_ps(whi, w);
      __m128 a = Abs4(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(r + cs + i), _mm_loadu_ps(s + cs + i)), w));
      for (int c = 2; c <= kChans; ++c)
        a = _mm_add_ps(
            a, Abs4(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(r + c * cs + i), _mm_loadu_ps(s + c * cs + i)), w)));
      t[h] = a;
    }
    // The low half goes in before the high half, keeping the order of additions within each slot.
    AddWide4(t[0], d01, d23);
    AddWide4(t[1], d01, d23);
  }
  _mm_storeu_pd(diff, d01);
  _mm_storeu_pd(diff + 2, d23);
  __m128d w01 = _mm_loadu_pd(wt), w23 = _mm_loadu_pd(wt + 2);
  AddWide4(wlo, w01, w23);
  AddWide4(whi, w01, w23);
  _mm_storeu_pd(wt, w01);
  _mm_storeu_pd(wt + 2, w23);
}

template <int kChans>
__attribute__((target("avx2"))) void FomSumAvx(const float* r, const float* s, int32_t cs, int32_t first,
                                               int32_t end, double* diff, double* wt) {
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256d d = _mm256_loadu_pd(diff);
  __m256 ws = _mm256_setzero_ps();
  for (int32_t x = first; x < end; x += 8) {
    const __m256 w = _mm256_mul_ps(_mm256_loadu_ps(r + x), _mm256_loadu_ps(s + x));
    ws = _mm256_add_ps(ws, w);
    __m256 a = _mm256_and_ps(
        _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(r + cs + x), _mm256_loadu_ps(s + cs + x)), w), absMask);
    for (int c = 2; c <= kChans; ++c)
      a = _mm256_add_ps(a, _mm256_and_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(r + c * cs + x),
                                                                     _mm256_loadu_ps(s + c * cs + x)),
                                                       w),
                                         absMask));
    d = _mm256_add_pd(d, _mm256_cvtps_pd(_mm256_castps256_ps128(a)));
    d = _mm256_add_pd(d, _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)));
  }
  _mm256_storeu_pd(diff, d);
  // The weight total is loaded only now because the row's own sum had to finish in float first.
  __m256d w4 = _mm256_loadu_pd(wt);
  w4 = _mm256_add_pd(w4, _mm256_cvtps_pd(_mm256_castps256_ps128(ws)));
  w4 = _mm256_add_pd(w4, _mm256_cvtps_pd(_mm256_extractf128_ps(ws, 1)));
  _mm256_storeu_pd(wt, w4);
}

template <int kChans>
void FomSum(int32_t y, const float* ref, const float* scr, int64_t scrOff, int32_t cstride, int32_t lstride,
            int32_t first, int32_t end, double* diff, double* wt) {
  const int64_t rowOff = static_cast<int64_t>(y) * lstride;
  const float* r = ref + rowOff;
  // A negative scrOff means scr is laid out like ref and uses the same row offset. Otherwise
  // scrOff is itself the start of the row and y plays no part in it, which suits a buffer holding
  // a single row.
  const float* s = scr + (scrOff < 0 ? rowOff : scrOff);
  // Rounds the span up to whole blocks: first = 4 and end = 17 become 4 to 20, so pixels 17 to 19
  // are read and enter the sums by their weights. The planes must be readable that far. An empty
  // span adds nothing.
  end = first + ((end - first + 7) & ~7);
  if (CpuFeatures & CPU_AVX2)
    FomSumAvx<kChans>(r, s, cstride, first, end, diff, wt);
  else if (CpuFeatures & CPU_SSE41)
    FomSumSse<kChans>(r, s, cstride, first, end, diff, wt);
  else
    FomSumPlain<kChans>(r, s, cstride, first, end, diff, wt);
}

// Writes 64 floats to each row, eight of the first colour and then eight of the second, four times
// over. The stores are unaligned, so the rows need room but no alignment.
__attribute__((target("avx2"))) void CheckerAvx(const float* ca, const float* cb, float* const* rows) {
  for (int c = 0; c < 3; ++c) {
    const __m256 a = _mm256_set1_ps(ca[c]), b = _mm256_set1_ps(cb[c]);
    for (int i = 0; i < 64; i += 16) {
      _mm256_storeu_ps(rows[c] + i, a);
      _mm256_storeu_ps(rows[c] + i + 8, b);
    }
  }
}

__attribute__((target("sse4.1"))) void CheckerSse(const float* ca, const float* cb, float* const* rows) {
  for (int c = 0; c < 3; ++c) {
    const __m128 a = _mm_set1_ps(ca[c]), b = _mm_set1_ps(cb[c]);
    for (int i = 0; i < 64; i += 16) {
      _mm_storeu_ps(rows[c] + i, a);
      _mm_storeu_ps(rows[c] + i + 4, a);
      _mm_storeu_ps(rows[c] + i + 8, b);
      _mm_storeu_ps(rows[c] + i + 12, b);
    }
  }
}

}  // namespace

void AvxWarpFomSum1(int32_t y, const float* ref, const float* scr, int64_t scrOff, int32_t cstride,
                    int32_t lstride, int32_t first, int32_t end, double* diff, double* wt) {
  FomSum<1>(y, ref, scr, scrOff, cstride, lstride, first, end, diff, wt);
}

void AvxWarpFomSum3(int32_t y, const float* ref, const float* scr, int64_t scrOff, int32_t cstride,
                    int32_t lstride, int32_t first, int32_t end, double* diff, double* wt) {
  FomSum<3>(y, ref, scr, scrOff, cstride, lstride, first, end, diff, wt);
}

// Colours are packed with red in the lowest byte, and the top byte is ignored: 0x00ff8000 gives
// red 0, green about 0.502 and blue about 1. The conversion is done once, before the choice of
// body, so the pattern has the same values on any processor.
void AvxCheckerRows(uint32_t a, uint32_t b, float* red, float* green, float* blue) {
  float ca[3], cb[3];
  for (int c = 0; c < 3; ++c) {
    ca[c] = static_cast<float>((a >> (8 * c)) & 0xffu) * kInv255;
    cb[c] = static_cast<float>((b >> (8 * c)) & 0xffu) * kInv255;
  }
  float* const rows[3] = {red, green, blue};
  if (CpuFeatures & CPU_AVX2) {
    CheckerAvx(ca, cb, rows);
  } else if (CpuFeatures & CPU_SSE41) {
    CheckerSse(ca, cb, rows);
  } else {
    // Bit 3 of i picks the colour: 0 to 7 take a, 8 to 15 take b, 16 to 23 take a again.
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 64; ++i) rows[c][i] = ((i >> 3) & 1) ? cb[c] : ca[c];
  }
}
