/*
 * Cuts 16 x 16 patches out of an image region by bilinear interpolation and scores a patch against
 * a reference pattern. Both samplers first test that every pixel they will read lies inside the
 * region and otherwise return 1 before writing to the patch. The heavy loops exist in a plain and
 * an AVX2 form, chosen at run time from CpuFeatures. Both forms use the same order of operations,
 * so a change to one has to be made in the other too.
 */
#include "geoh/jeosample.h"

#include <immintrin.h>

#include <cmath>

#include "foundation/cpufeat.h"
#include "foundation/crash.h"
#include "planar/zlanes.h"

ZPImage* NewJeoPatch(int nchan) { return NewZPImage(JEOPROBE_SIZE, JEOPROBE_SIZE, nchan); }

namespace {

// The patch rows of one channel from two region rows: a r0[j] + b r0[j+1] +
// c r1[j] + d r1[j+1], in this order in every path.
void BilinearRowPlain(const float* r0, const float* r1, float a, float b, float c, float d, float* out) {
  // Reads 17 floats from each row, because the last of the 16 results also needs its right
  // neighbour.
  for (int j = 0; j < JEOPROBE_SIZE; ++j) out[j] = a * r0[j] + b * r0[j + 1] + c * r1[j] + d * r1[j + 1];
}

// The windowed difference of 16 floats into eight double lanes: lane l takes
// elements l and 8 + l.
void SadRowPlain(const float* r, const float* p, const float* w, double* lanes) {
  for (int h = 0; h < JEOPROBE_SIZE; h += 8)
    for (int l = 0; l < 8; ++l) lanes[l] += static_cast<double>(std::fabs(r[h + l] - p[h + l]) * w[h + l]);
}

}  // namespace

// The functions from here to ZV_LANES_END use AVX2 instructions, so they may only be called behind
// a test of CPU_AVX2.
ZV_LANES_BEGIN_AVX2
namespace {

void BilinearRowAvx(const float* r0, const float* r1, float a, float b, float c, float d, float* out) {
  const __m256 va = _mm256_set1_ps(a), vb = _mm256_set1_ps(b), vc = _mm256_set1_ps(c), vd = _mm256_set1_ps(d);
  for (int j = 0; j < JEOPROBE_SIZE; j += 8) {
    // The products are added one after the other, left to right as in the plain row, so that
    // rounding happens at the same steps.
    const __m256 s = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(va, _mm256_loadu_ps(r0 + j)), _mm256_mul_ps(vb, _mm256_loadu_ps(r0 + j + 1))),
                      _mm256_mul_ps(vc, _mm256_loadu_ps(r1 + j))),
        _mm256_mul_ps(vd, _mm256_loadu_ps(r1 + j + 1)));
    _mm256_storeu_ps(out + j, s);
  }
}

// One patch's sums: lo holds lanes 0-3, hi lanes 4-7.
void SadAvx(const ZPImage* zref, const ZPImage* zcmp, const ZPImage* window, int nc, double* lanes) {
  // Only the sign bit is set in -0.0f, so the andnot below clears it and gives the absolute value.
  const __m256 sign = _mm256_set1_ps(-0.0f);
  __m256d lo = _mm256_setzero_pd(), hi = _mm256_setzero_pd();
  for (int i = 0; i < JEOPROBE_SIZE; ++i) {
    const float* w = window->Line(i);
    for (int k = 0; k < nc; ++k) {
      const float* r = zref->Line(i, k);
      const float* p = zcmp->Line(i, k);
      for (int h = 0; h < JEOPROBE_SIZE; h += 8) {
        const __m256 d = _mm256_andnot_ps(sign, _mm256_sub_ps(_mm256_loadu_ps(r + h), _mm256_loadu_ps(p + h)));
        const __m256 m = _mm256_mul_ps(d, _mm256_loadu_ps(w + h));
        // The products are formed in float and widened only for the sum, as in SadRowPlain. The
        // low half goes to lanes 0-3 and the high half to 4-7, so elements 3 and 11 of a row both
        // end in lane 3.
        lo = _mm256_add_pd(lo, _mm256_cvtps_pd(_mm256_castps256_ps128(m)));
        hi = _mm256_add_pd(hi, _mm256_cvtps_pd(_mm256_extractf128_ps(m, 1)));
      }
    }
  }
  _mm256_storeu_pd(lanes, lo);
  _mm256_storeu_pd(lanes + 4, hi);
}

// The offsets and fractions of the rotated patch's samples, eight pixels at
// a time, positions in double as in the plain path. (Gathering the samples
// too is slower than loading them one by one on processors whose gathers are
// microcoded.)
void RotatedPlacesAvx(double lx, double ly, double c, double s, int32_t ls, int32_t* at, float* fxs, float* fys) {
  const __m256i down = _mm256_set1_epi32(ls);
  const __m256d vc = _mm256_set1_pd(c), vs = _mm256_set1_pd(s), vlx = _mm256_set1_pd(lx), vly = _mm256_set1_pd(ly);
  for (int i = 0; i < JEOPROBE_SIZE; ++i) {
    const __m256d di = _mm256_set1_pd(i - 7.5);
    const __m256d rowX = _mm256_mul_pd(di, vs), rowY = _mm256_mul_pd(di, vc);
    for (int j = 0; j < JEOPROBE_SIZE; j += 4) {
      const __m256d dj = _mm256_setr_pd(j - 7.5, j - 6.5, j - 5.5, j - 4.5);
      // Four positions per step, evaluated as (lx + dj * c) - di * s, the grouping the plain
      // expression has.
      const __m256d x = _mm256_sub_pd(_mm256_add_pd(vlx, _mm256_mul_pd(dj, vc)), rowX);
      const __m256d y = _mm256_add_pd(_mm256_add_pd(vly, _mm256_mul_pd(dj, vs)), rowY);
      const __m128i X = _mm256_cvttpd_epi32(x), Y = _mm256_cvttpd_epi32(y);
      const int n = i * JEOPROBE_SIZE + j;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + n),
                       _mm_add_epi32(_mm_mullo_epi32(Y, _mm256_castsi256_si128(down)), X));
      // The fraction is taken in double and narrowed afterwards; narrowing the position first
      // would lose fraction bits at large coordinates.
      _mm_storeu_ps(fxs + n, _mm256_cvtpd_ps(_mm256_sub_pd(x, _mm256_cvtepi32_pd(X))));
      _mm_storeu_ps(fys + n, _mm256_cvtpd_ps(_mm256_sub_pd(y, _mm256_cvtepi32_pd(Y))));
    }
  }
}

}  // namespace
ZV_LANES_END

int SampleProbe(double u, double v, const ZPImage* region, ZPImage* patch) {
  // The patch has no middle pixel: its samples lie 7.5 to either side of the centre. For u = 100
  // the first is at 92.5, so X = 92 and fx = 0.5, and the last is at 107.5, which reads columns
  // 107 and 108. A NaN position fails the negated test below and is refused like a far-off one.
  const double ox = u - 7.5, oy = v - 7.5;
  const double tx = std::trunc(ox), ty = std::trunc(oy);
  // Far-off positions are refused before any conversion to int.
  if (!(std::abs(tx) < 1e9 && std::abs(ty) < 1e9)) return 1;
  const int X = static_cast<int>(tx), Y = static_cast<int>(ty);
  const double fx = ox - X, fy = oy - Y;
  const int cx = X - region->x0, cy = Y - region->y0;
  if (cx < 0 || cy < 0 || cx + 17 > region->wid || cy + 17 > region->hei) return 1;
  // The four weights add up to 1. With fx = 0.5 and fy = 0.25 they are 0.375, 0.375, 0.125 and
  // 0.125.
  const float a = static_cast<float>((1 - fy) * (1 - fx)), b = static_cast<float>((1 - fy) * fx);
  const float c = static_cast<float>(fy * (1 - fx)), d = static_cast<float>(fy * fx);
  const bool avx = (CpuFeatures & CPU_AVX2) != 0;
  for (int k = 0; k < region->nchan; ++k)
    for (int i = 0; i < JEOPROBE_SIZE; ++i) {
      const float* r0 = region->Line(cy + i, k) + cx;
      const float* r1 = region->Line(cy + i + 1, k) + cx;
      if (avx)
        BilinearRowAvx(r0, r1, a, b, c, d, patch->Line(i, k));
      else
        BilinearRowPlain(r0, r1, a, b, c, d, patch->Line(i, k));
    }
  return 0;
}

int SampleProbeRotated(double u, double v, double c, double s, const ZPImage* region, ZPImage* patch) {
  const double lx = u - region->x0, ly = v - region->y0;
  const double gx = std::nearbyint(lx), gy = std::nearbyint(ly);
  // A corner sample lies 7.5 * sqrt(2), about 10.61, from the centre. The smallest lx that rounds
  // to 12 is 11.5, which leaves the leftmost sample at about 0.89. On the far side lx is at most
  // wid - 12.5, so the last sample is near wid - 1.89 and its right neighbour is still column wid
  // - 1. This relies on c and s being the cosine and sine of one angle. NaN fails the test too.
  if (!(gx >= 12 && gy >= 12 && gx + 13 <= region->wid && gy + 13 <= region->hei)) return 1;
  // Offsets and fractions once for all channels. The fit test keeps every
  // sample position positive, so a conversion truncates.
  constexpr int kN = JEOPROBE_SIZE * JEOPROBE_SIZE;
  alignas(64) int32_t at[kN];
  alignas(64) float fxs[kN], fys[kN];
  const int32_t ls = region->lstride;
  if (CpuFeatures & CPU_AVX2) {
    RotatedPlacesAvx(lx, ly, c, s, ls, at, fxs, fys);
  } else {
    for (int i = 0; i < JEOPROBE_SIZE; ++i)
      for (int j = 0; j < JEOPROBE_SIZE; ++j) {
        const double x = lx + (j - 7.5) * c - (i - 7.5) * s, y = ly + (j - 7.5) * s + (i - 7.5) * c;
        const int X = static_cast<int>(x), Y = static_cast<int>(y);
        const int n = i * JEOPROBE_SIZE + j;
        at[n] = Y * ls + X;
        fxs[n] = static_cast<float>(x - X);
        fys[n] = static_cast<float>(y - Y);
      }
  }
  for (int k = 0; k < region->nchan; ++k) {
    // Channels are planes cstride floats apart with the same row stride, which is why one table of
    // offsets serves them all.
    const float* base = region->data + static_cast<int64_t>(k) * region->cstride;
    for (int i = 0; i < JEOPROBE_SIZE; ++i) {
      float* out = patch->Line(i, k);
      for (int j = 0; j < JEOPROBE_SIZE; ++j) {
        const int n = i * JEOPROBE_SIZE + j;
        const float* r0 = base + at[n];
        const float* r1 = r0 + ls;
        const float t0 = r0[0] + (r0[1] - r0[0]) * fxs[n], t1 = r1[0] + (r1[1] - r1[0]) * fxs[n];
        out[j] = t0 + (t1 - t0) * fys[n];
      }
    }
  }
  return 0;
}

double JeoProbeSad(const ZPImage* zref, const ZPImage* zcmp, const ZPImage* window) {
  const int cstride = zref->cstride, lstride = zref->lstride;
  // One channel count and one row layout are used for both patches, hence the demand for equal
  // strides.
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
  if (CpuFeatures & CPU_AVX2) {
    SadAvx(zref, zcmp, window, nc, lanes);
  } else {
    for (int i = 0; i < JEOPROBE_SIZE; ++i)
      for (int k = 0; k < nc; ++k) SadRowPlain(zref->Line(i, k), zcmp->Line(i, k), window->Line(i), lanes);
  }
  // The lanes are joined in a fixed order for both paths, so the result does not depend on which
  // one filled them.
  return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
}
