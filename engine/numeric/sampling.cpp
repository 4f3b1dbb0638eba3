/*
 * Scales, splits, looks up, blends and repacks short rows of 32-bit values. Each kernel takes its
 * count from one row, returns early when CountOk rejects it, and then hands over to a vector path
 * if CpuFeatures allows or runs the plain loop. Kernels that call RoundUp also read and write the
 * surplus elements up to a whole block, so their buffers need room for them; the others stop at
 * the exact count.
 */
#include "numeric/sampling.h"

#include <cmath>
#include <cstring>

#include "foundation/cpufeat.h"
#include "foundation/crash.h"
#include "numeric/sampling_isa.h"

namespace {

// For n >= 0: 17 with a block of 16 gives 32, 16 stays 16 and 0 stays 0.
inline int RoundUp(int n, int block) { return (n + block - 1) / block * block; }

inline bool CountOk(int n) {
  ZV_ASSERT(n >= 0 && n <= kSampRowMax);
  return n >= 0 && n <= kSampRowMax;
}

inline bool HasAvx() { return (CpuFeatures & CPU_AVX) != 0; }
inline bool HasAvx2() { return (CpuFeatures & (CPU_AVX | CPU_AVX2)) == (CPU_AVX | CPU_AVX2); }

// Unsigned arithmetic, because signed overflow is undefined; it keeps the low 32 bits as the
// vector multiply does. 2147483647 * 2 + 0 gives -2. Note the pairing: a goes with w2 and b with
// w1.
inline int32_t WrapMulAdd(int32_t a, int32_t w2, int32_t b, int32_t w1) {
  const uint32_t r = static_cast<uint32_t>(a) * static_cast<uint32_t>(w2) +
                     static_cast<uint32_t>(b) * static_cast<uint32_t>(w1);
  return static_cast<int32_t>(r);
}

}  // namespace

void SampScaleRow(SampRow& r, const float* src, float s) {
  const int n = r.count;
  if (!CountOk(n)) return;
  float* dst = r.F();
  if (HasAvx()) return SampScaleAvx(dst, src, s, n);
  for (int i = 0; i < n; ++i) dst[i] = s * src[i];
}

void SampSplitCoords(SampRow& f, const SampRow& c, float k, float o, SampRow& e) {
  const int n = c.count;
  if (!CountOk(n)) return;
  f.count = n;
  e.count = n;
  const int nb = RoundUp(n, 16);
  const float* cv = c.F();
  float* fv = f.F();
  float* ev = e.F();
  if (HasAvx()) return SampSplitAvx(fv, cv, k, o, ev, nb);
  // With k = 4, a coordinate of -1.25 has floor -2 and fraction 0.75, so f gets 3 and e gets -2 +
  // o.
  for (int i = 0; i < nb; ++i) {
    const float v = cv[i];
    const float fl = std::floor(v);
    fv[i] = std::floor((v - fl) * k);
    ev[i] = fl + o;
  }
}

void SampGather(SampRow& out, const void* table, const SampRow& x) {
  const int n = x.count;
  if (!CountOk(n)) return;
  out.count = n;
  const auto* t = static_cast<const int32_t*>(table);
  int32_t* o = out.I();
  const float* xv = x.F();
  // The exact count is passed on: a surplus element would be used as a table index and could read
  // outside the table.
  if (HasAvx2()) return SampGatherAvx2(o, t, xv, n);
  if (HasAvx()) return SampGatherAvx(o, t, xv, n);
  for (int i = 0; i < n; ++i) o[i] = t[SampTruncI32(xv[i])];
}

void SampBlendRows(const SampRow& a, const SampRow& b, int32_t w1, int32_t w2, int32_t* out) {
  const int n = a.count;
  if (!CountOk(n)) return;
  const float* av = a.F();
  const float* bv = b.F();
  if (HasAvx2()) return SampBlendAvx2(av, bv, w1, w2, out, RoundUp(n, 16));
  const int nb = RoundUp(n, 8);
  if (HasAvx()) return SampBlendAvx(av, bv, w1, w2, out, nb);
  for (int i = 0; i < nb; ++i) out[i] = WrapMulAdd(SampTruncI32(av[i]), w2, SampTruncI32(bv[i]), w1);
}

void SoAPoints::StoreInt2(void* out) const {
  const int n = x.count;
  if (!CountOk(n)) return;
  auto* o = static_cast<int32_t*>(out);
  if (HasAvx()) return SampStoreInt2Avx(x.I(), y.I(), o, n);
  const int32_t* xv = x.I();
  const int32_t* yv = y.I();
  for (int i = 0; i < n; ++i) {
    o[2 * i] = xv[i];
    o[2 * i + 1] = yv[i];
  }
}

void SoAPoints::StoreRoundedInt2(int32_t* out) const {
  const int n = x.count;
  if (!CountOk(n)) return;
  if (HasAvx()) return SampStoreRoundedInt2Avx(x.F(), y.F(), out, n);
  const float* xv = x.F();
  const float* yv = y.F();
  for (int i = 0; i < n; ++i) {
    // nearbyint and the vector conversion both follow the current rounding mode, so the paths
    // agree; in the default mode 2.5 gives 2.
    out[2 * i] = SampIntegralI32(std::nearbyint(xv[i]));
    out[2 * i + 1] = SampIntegralI32(std::nearbyint(yv[i]));
  }
}

void SoAPoints::LoadInt3(const void* in) {
  const int n = x.count;
  if (!CountOk(n)) return;
  // Five points are handled as eight, so in must have 24 readable values.
  const int nb = RoundUp(n, 4);
  const auto* p = static_cast<const int32_t*>(in);
  if (HasAvx()) return SampLoadInt3Avx(p, x.I(), y.I(), z.I(), nb);
  int32_t* xv = x.I();
  int32_t* yv = y.I();
  int32_t* zv = z.I();
  for (int i = 0; i < nb; ++i) {
    xv[i] = p[3 * i];
    yv[i] = p[3 * i + 1];
    zv[i] = p[3 * i + 2];
  }
}

static_assert(sizeof(Vector) == 3 * sizeof(double), "vectors are three packed doubles");

void SoAPoints::LoadDouble3(const Vector* vectors) {
  const double* in = &vectors->x;
  const int n = x.count;
  if (!CountOk(n)) return;
  const int nb = RoundUp(n, 4);
  if (HasAvx()) return SampLoadDouble3Avx(in, x.F(), y.F(), z.F(), nb);
  float* xv = x.F();
  float* yv = y.F();
  float* zv = z.F();
  for (int i = 0; i < nb; ++i) {
    xv[i] = static_cast<float>(in[3 * i]);
    yv[i] = static_cast<float>(in[3 * i + 1]);
    zv[i] = static_cast<float>(in[3 * i + 2]);
  }
}

void SoAPoints::StoreInterleaved(void* out) const {
  const int n = x.count;
  if (!CountOk(n)) return;
  // For five points this writes 24 values to out, not 15.
  const int nb = RoundUp(n, 4);
  auto* o = static_cast<int32_t*>(out);
  if (HasAvx()) return SampStoreInterleavedAvx(x.I(), y.I(), z.I(), o, nb);
  const int32_t* xv = x.I();
  const int32_t* yv = y.I();
  const int32_t* zv = z.I();
  for (int i = 0; i < nb; ++i) {
    o[3 * i] = xv[i];
    o[3 * i + 1] = yv[i];
    o[3 * i + 2] = zv[i];
  }
}
