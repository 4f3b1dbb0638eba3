/*
 * Runs float row loops eight values at a time when CpuFeatures reports AVX, and one at a time
 * otherwise. The Avx-named entry points test that flag on every call and hand the same arguments
 * to a vector or a plain body. Both bodies round in the same order, which keeps their results
 * equal to the bit. The relaxation step ends by copying the row's outer pixels into its padding,
 * so an output row can be the input of the next step.
 */
#include "imaging/floatkern.h"

#include <immintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/cpufeat.h"

namespace {

// Guards the functions compiled for AVX below: calling one on a processor without it would stop on
// an illegal instruction.
bool HasAvx() { return (CpuFeatures & CPU_AVX) != 0; }

// Blocks of eight go through the vector loop and the rest through the scalar one, so nothing past
// p[n - 1] is touched: n = 19 splits into 0 to 15 and 16 to 18. p may equal q, but a shifted
// overlap such as p = q + 1 would give other values than the plain loop.
__attribute__((target("avx"))) void ScaleFAvx(float* p, float x, const float* q, int64_t n) {
  const __m256 vx = _mm256_set1_ps(x);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(p + i, _mm256_mul_ps(vx, _mm256_loadu_ps(q + i)));
  for (; i < n; ++i) p[i] = x * q[i];
}

__attribute__((target("avx"))) void AxpyFAvx(float* p, float x, const float* q, int64_t n) {
  const __m256 vx = _mm256_set1_ps(x);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_ps(p + i, _mm256_add_ps(_mm256_loadu_ps(p + i), _mm256_mul_ps(vx, _mm256_loadu_ps(q + i))));
  for (; i < n; ++i) p[i] += x * q[i];
}

__attribute__((target("avx"))) void ScaleSumFAvx(float* p, float x, const float* q, const float* r, int64_t n) {
  const __m256 vx = _mm256_set1_ps(x);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_ps(p + i, _mm256_mul_ps(vx, _mm256_add_ps(_mm256_loadu_ps(q + i), _mm256_loadu_ps(r + i))));
  for (; i < n; ++i) p[i] = x * (q[i] + r[i]);
}

__attribute__((target("avx"))) void AxpySumFAvx(float* p, float x, const float* q, const float* r, int64_t n) {
  const __m256 vx = _mm256_set1_ps(x);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // The sum is rounded before it is scaled, as in the tail loop; x * q + x * r could differ in
    // the last bit.
    __m256 s = _mm256_mul_ps(vx, _mm256_add_ps(_mm256_loadu_ps(q + i), _mm256_loadu_ps(r + i)));
    _mm256_storeu_ps(p + i, _mm256_add_ps(_mm256_loadu_ps(p + i), s));
  }
  for (; i < n; ++i) p[i] += x * (q[i] + r[i]);
}

// Makes the neighbour three samples away exist at both ends of the row. With n = 6, out[-3..-1]
// take out[0..2] and out[6..8] take out[3..5]. A row shorter than one pixel is left alone.
void RepeatEnds(float* out, int n) {
  if (n < 3) return;
  for (int c = 0; c < 3; ++c) {
    out[c - 3] = out[c];
    out[n + c] = out[n - 3 + c];
  }
}

__attribute__((target("avx"))) double DenoiseRowVec(const float* up, const float* cur, const float* down, int n,
                                                    const float* ref, float lambda, float k, float* out) {
  const __m256 vl = _mm256_set1_ps(lambda), vk = _mm256_set1_ps(k), four = _mm256_set1_ps(4.0f);
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256 vmax = _mm256_setzero_ps();
  // The last pass may run past n, so up to seven computed padding values land in out; RepeatEnds
  // must come afterwards to overwrite the first three.
  for (int i = 0; i < n; i += 8) {
    __m256 u = _mm256_loadu_ps(cur + i);
    // The order up, down, left, right matches the plain form; float addition is not associative,
    // so reordering would change low bits.
    __m256 s = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(up + i), _mm256_loadu_ps(down + i)),
                                           _mm256_loadu_ps(cur + i - 3)),
                             _mm256_loadu_ps(cur + i + 3));
    __m256 t = _mm256_mul_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(four, u), s), vl), _mm256_sub_ps(u, _mm256_loadu_ps(ref + i))),
        vk);
    _mm256_storeu_ps(out + i, _mm256_sub_ps(u, t));
    __m256 a = _mm256_and_ps(t, absMask);
    if (n - i < 8) {  // lanes past the row read padding: keep them out of the maximum
      // With n = 12 the pass at i = 8 has n - i = 4 and keeps lanes 0 to 3. The lane numbers are
      // compared as floats because AVX alone has no 256-bit integer compare.
      __m256i keep = _mm256_castps_si256(_mm256_cmp_ps(
          _mm256_cvtepi32_ps(lanes), _mm256_set1_ps(static_cast<float>(n - i)), _CMP_LT_OQ));
      a = _mm256_and_ps(a, _mm256_castsi256_ps(keep));
    }
    vmax = _mm256_max_ps(a, vmax);  // a NaN lane keeps the maximum, as the plain form does
  }
  alignas(32) float m[8];
  _mm256_store_ps(m, vmax);
  float best = 0.0f;
  for (float v : m) best = v > best ? v : best;
  return best;
}

}  // namespace

void ScaleFPlain(float* p, float x, const float* q, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] = x * q[i];
}
void AxpyFPlain(float* p, float x, const float* q, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] += x * q[i];
}
void ScaleSumFPlain(float* p, float x, const float* q, const float* r, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] = x * (q[i] + r[i]);
}
void AxpySumFPlain(float* p, float x, const float* q, const float* r, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] += x * (q[i] + r[i]);
}

void AvxScaleF(float* p, float x, const float* q, int64_t n) {
  if (HasAvx()) ScaleFAvx(p, x, q, n);
  else ScaleFPlain(p, x, q, n);
}
void AvxAxpyF(float* p, float x, const float* q, int64_t n) {
  if (HasAvx()) AxpyFAvx(p, x, q, n);
  else AxpyFPlain(p, x, q, n);
}
void AvxScaleSumF(float* p, float x, const float* q, const float* r, int64_t n) {
  if (HasAvx()) ScaleSumFAvx(p, x, q, r, n);
  else ScaleSumFPlain(p, x, q, r, n);
}
void AvxAxpySumF(float* p, float x, const float* q, const float* r, int64_t n) {
  if (HasAvx()) AxpySumFAvx(p, x, q, r, n);
  else AxpySumFPlain(p, x, q, r, n);
}

// Both forms take their factor from here, so it is rounded to float once and identically. With
// lambda = 1 and step = 1 it is 0.2, and u - t then reduces to (s * lambda + ref) / (4 * lambda +
// 1).
static float DenoiseFactor(float lambda, double step) {
  return static_cast<float>(step / (4.0 * static_cast<double>(lambda) + 1.0));
}

double DenoiseRowPlain(const float* up, const float* cur, const float* down, int n, const float* ref,
                       float lambda, double step, float* out) {
  const float k = DenoiseFactor(lambda, step);
  float best = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float u = cur[i];
    // cur[i - 3] is read after out[i - 3] was written, so out has to be a different row from cur.
    const float s = ((up[i] + down[i]) + cur[i - 3]) + cur[i + 3];
    const float t = ((4.0f * u - s) * lambda + (u - ref[i])) * k;
    out[i] = u - t;
    const float a = std::fabs(t);
    best = a > best ? a : best;
  }
  RepeatEnds(out, n);
  return best;
}

double DenoiseRowAvx(const float* up, const float* cur, const float* down, int n, const float* ref,
                     float lambda, double step, float* out) {
  if (!HasAvx()) return DenoiseRowPlain(up, cur, down, n, ref, lambda, step, out);
  const double m = DenoiseRowVec(up, cur, down, n, ref, lambda, DenoiseFactor(lambda, step), out);
  RepeatEnds(out, n);
  return m;
}

float* AllocFloats(int64_t n) {
  if (n < 0 || n > (int64_t{1} << 40)) return nullptr;
  // 17 floats round up to 32, which gives 128 + 64 = 192 bytes. The size stays a multiple of 64,
  // as aligned_alloc expects, and n = 0 still gets a block. The spare bytes lie at the end only,
  // so a caller that needs index -3 must start its row inside the block.
  const size_t bytes = static_cast<size_t>((n + 15) & ~int64_t{15}) * sizeof(float) + 64;
  void* p = std::aligned_alloc(64, bytes);
  if (p) std::memset(p, 0, bytes);
  return static_cast<float*>(p);
}

void FreeFloats(float* p) { std::free(p); }
