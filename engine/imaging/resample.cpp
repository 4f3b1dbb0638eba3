// Resampling weight tables and float tap filters.
#include "imaging/resample.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>

#include "foundation/cpufeat.h"

// Null until the matching Build function has run, so code reading these directly must come after
// it; ResampleTaps16 and ResampleTapsF build on demand.
const int16_t* Lanczos2Taps16 = nullptr;
const float* Lanczos2TapsF = nullptr;
const int16_t* Lanczos3Taps16 = nullptr;
const float* Lanczos3TapsF = nullptr;
const int16_t* Mitchell2Taps16 = nullptr;
const float* Mitchell2TapsF = nullptr;

namespace {

constexpr double kPi = 3.14159265358979323846;

bool gRegrouped = false;
std::once_flag gOnce[3];

// std::aligned_alloc needs a size that is a multiple of the alignment, so 100 bytes would become
// 128. When memory is short the exception passes out of std::call_once, whose flag stays unset,
// and the next Build call tries again.
void* AlignedTable(size_t bytes) {
  void* p = std::aligned_alloc(64, (bytes + 63) & ~size_t{63});
  if (!p) throw std::bad_alloc();
  return p;
}

void BuildPair(int32_t kernel, const int16_t** t16, const float** tf) {
  gRegrouped = (CheckCpuFeatures() & CPU_AVX2) == 0;
  const size_t n = 4096u * static_cast<size_t>(ResampleEntrySize(kernel));
  auto* a = static_cast<int16_t*>(AlignedTable(n * sizeof(int16_t)));
  auto* b = static_cast<float*>(AlignedTable(n * sizeof(float)));
  MakeResampleTable(kernel, gRegrouped, a, b);
  *t16 = a;
  *tf = b;
}

}  // namespace

// Lanczos is the product of two sincs; x = 0 would divide 0 by 0 and so returns the limit 1. The
// two Mitchell pieces meet at x = 1, where both give 1/18. An unknown kernel weighs 0 everywhere.
double ResampleKernelValue(int32_t kernel, double x) {
  x = std::fabs(x);
  switch (kernel) {
    case RK_LANCZOS2:
      if (x == 0.0) return 1.0;
      if (x >= 2.0) return 0.0;
      return 2.0 * std::sin(kPi * x) * std::sin(kPi * x / 2.0) / (kPi * kPi * x * x);
    case RK_LANCZOS3:
      if (x == 0.0) return 1.0;
      if (x >= 3.0) return 0.0;
      return 3.0 * std::sin(kPi * x) * std::sin(kPi * x / 3.0) / (kPi * kPi * x * x);
    case RK_MITCHELL2:
      if (x < 1.0) return (7.0 * x * x * x - 12.0 * x * x + 16.0 / 3.0) / 6.0;
      if (x < 2.0) return (((12.0 - 7.0 * x / 3.0) * x - 20.0) * x + 32.0 / 3.0) / 6.0;
      return 0.0;
    default:
      return 0.0;
  }
}

int32_t ResampleKernelTaps(int32_t kernel) { return kernel == RK_LANCZOS3 ? 6 : 4; }
// Lanczos-3's 36 weights are padded to 40 so that an entry divides into whole groups of eight for
// the regrouping loop.
int32_t ResampleEntrySize(int32_t kernel) { return kernel == RK_LANCZOS3 ? 40 : 16; }

void MakeResampleTable(int32_t kernel, bool regrouped, int16_t* taps16, float* tapsF) {
  const int32_t t = ResampleKernelTaps(kernel);
  const int32_t es = ResampleEntrySize(kernel);
  const int32_t h = t == 6 ? 2 : 1;
  // The four central taps, in tie-breaking order.
  const int32_t c = h * t + h;
  // Row-major indices of the 2 x 2 taps around the sample point: 5, 6, 9, 10 for four taps per
  // axis, 14, 15, 20, 21 for six.
  const int32_t central[4] = {c, c + 1, c + t, c + t + 1};
  double raw[40];
  int32_t w16[40];
  // The 1-D kernel at every phase and tap.
  double k1[64][6];
  // Tap n lies n - h - p / 64 pixels from the sample point: h = 1, n = 2, p = 16 gives 48 / 64 =
  // 0.75.
  for (int32_t p = 0; p < 64; ++p)
    for (int32_t n = 0; n < t; ++n) k1[p][n] = ResampleKernelValue(kernel, std::abs(64 * (n - h) - p) / 64.0);
  for (int32_t i = 0; i < 64; ++i) {
    for (int32_t j = 0; j < 64; ++j) {
      double s = 0.0;
      for (int32_t k = 0; k < t; ++k) {
        for (int32_t n = 0; n < t; ++n) {
          // Columns take the horizontal phase j and rows the vertical phase i, matching entry i *
          // 64 + j.
          raw[k * t + n] = k1[j][n] * k1[i][k];
          s += raw[k * t + n];
        }
      }
      const int32_t e = i * 64 + j;
      int32_t sum = 0;
      for (int32_t k = 0; k < es; ++k) {
        if (k < t * t) {
          if (tapsF) tapsF[e * es + k] = static_cast<float>(raw[k] / s);
          w16[k] = static_cast<int32_t>(std::nearbyint(raw[k] * 16384.0 / s));
        } else {
          if (tapsF) tapsF[e * es + k] = 0.0f;
          w16[k] = 0;
        }
        sum += w16[k];
      }
      int32_t best = central[0];
      for (int32_t q = 1; q < 4; ++q)
        if (w16[central[q]] > w16[best]) best = central[q];
      // Weights rounded one by one can miss 16384 by a few units; the largest central tap absorbs
      // the rest, where the relative change is smallest. A sum of 16382 adds 2 to it.
      w16[best] += 16384 - sum;
      // The float weights are already written by now, so a null taps16 skips just the 16-bit copy.
      if (!taps16) continue;
      int16_t* out = taps16 + e * es;
      for (int32_t g = 0; g < es; g += 8) {
        for (int32_t k = 0; k < 8; ++k) {
          const int32_t src = regrouped ? (k < 4 ? 2 * k : 2 * (k - 4) + 1) : k;
          out[g + k] = static_cast<int16_t>(w16[g + src]);
        }
      }
    }
  }
}

void BuildLanczos2Taps() {
  std::call_once(gOnce[0], [] { BuildPair(RK_LANCZOS2, &Lanczos2Taps16, &Lanczos2TapsF); });
}
void BuildLanczos3Taps() {
  std::call_once(gOnce[1], [] { BuildPair(RK_LANCZOS3, &Lanczos3Taps16, &Lanczos3TapsF); });
}
void BuildMitchell2Taps() {
  std::call_once(gOnce[2], [] { BuildPair(RK_MITCHELL2, &Mitchell2Taps16, &Mitchell2TapsF); });
}

bool ResampleTapsRegrouped() {
  // gRegrouped is set inside BuildPair and reads false until then, so a table must be built first.
  BuildLanczos2Taps();
  return gRegrouped;
}

const int16_t* ResampleTaps16(int32_t kernel) {
  switch (kernel) {
    case RK_LANCZOS2: BuildLanczos2Taps(); return Lanczos2Taps16;
    case RK_LANCZOS3: BuildLanczos3Taps(); return Lanczos3Taps16;
    default: BuildMitchell2Taps(); return Mitchell2Taps16;
  }
}

const float* ResampleTapsF(int32_t kernel) {
  switch (kernel) {
    case RK_LANCZOS2: BuildLanczos2Taps(); return Lanczos2TapsF;
    case RK_LANCZOS3: BuildLanczos3Taps(); return Lanczos3TapsF;
    default: BuildMitchell2Taps(); return Mitchell2TapsF;
  }
}

namespace {

void FilterTaps(double acc[4], const float* s, const uint8_t* a, const float* w, int32_t n) {
  double r = 0, g = 0, b = 0, al = 0;
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int32_t k = i; k < i + 4; ++k) {
      r += static_cast<double>(w[k]) * s[3 * k];
      g += static_cast<double>(w[k]) * s[3 * k + 1];
      b += static_cast<double>(w[k]) * s[3 * k + 2];
      al += static_cast<double>(w[k]) * a[k];
    }
  }
  for (; i < n; ++i) {
    r += static_cast<double>(w[i]) * s[3 * i];
    g += static_cast<double>(w[i]) * s[3 * i + 1];
    b += static_cast<double>(w[i]) * s[3 * i + 2];
    al += static_cast<double>(w[i]) * a[i];
  }
  // Negative lobes of the kernels can push a sum below 0 or alpha above 255, hence the limits;
  // colour keeps values above 1.
  acc[0] = r > 0 ? r : 0;
  acc[1] = g > 0 ? g : 0;
  acc[2] = b > 0 ? b : 0;
  acc[3] = al < 0 ? 0 : (al > 255 ? 255 : al);
}

}  // namespace

void FilterTapsFloatRgbA8Byte(float* outRgb, const float* samples, const uint8_t* alpha, uint8_t* outAlpha,
                              const float* weights, int32_t n) {
  double acc[4];
  FilterTaps(acc, samples, alpha, weights, n);
  for (int c = 0; c < 3; ++c) outRgb[c] = static_cast<float>(acc[c]);
  *outAlpha = static_cast<uint8_t>(acc[3]);
}

void FilterTapsFloatRgbA8(float* outRgb, const float* samples, const uint8_t* alpha, float* outAlpha,
                          const float* weights, int32_t n) {
  double acc[4];
  FilterTaps(acc, samples, alpha, weights, n);
  for (int c = 0; c < 3; ++c) outRgb[c] = static_cast<float>(acc[c]);
  *outAlpha = static_cast<float>(acc[3]);
}
