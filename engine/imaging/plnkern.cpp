#include "imaging/plnkern.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace {

std::once_flag gOnce;
std::vector<float> gLanczos2, gMitchell2, gLanczos3;

double Sinc(double t) {
  if (t == 0) return 1.0;
  const double a = std::numbers::pi * t;
  return std::sin(a) / a;
}

// One table of taps x taps floats a phase, phases `stride` floats apart.
void Build(std::vector<float>& out, int32_t taps, int32_t stride, double (*k)(double)) {
  out.assign(static_cast<size_t>(PLN_PHASES) * PLN_PHASES * stride, 0.0f);
  const int32_t centre = taps / 2 - 1;
  std::vector<double> w1(static_cast<size_t>(PLN_PHASES) * taps);
  for (int32_t p = 0; p < PLN_PHASES; ++p) {
    double sum = 0;
    for (int32_t k0 = 0; k0 < taps; ++k0) {
      const double v = k(k0 - centre - p / 64.0);
      w1[p * taps + k0] = v;
      sum += v;
    }
    for (int32_t k0 = 0; k0 < taps; ++k0) w1[p * taps + k0] /= sum;
  }
  for (int32_t py = 0; py < PLN_PHASES; ++py)
    for (int32_t px = 0; px < PLN_PHASES; ++px) {
      float* ph = out.data() + static_cast<size_t>(py) * PLN_PHASES * stride + static_cast<size_t>(px) * stride;
      for (int32_t ky = 0; ky < taps; ++ky)
        for (int32_t kx = 0; kx < taps; ++kx)
          ph[ky * taps + kx] = static_cast<float>(w1[py * taps + ky] * w1[px * taps + kx]);
    }
}

void BuildAll() {
  Build(gLanczos2, 4, PLN_PHASE4, [](double t) { return PlnLanczosKernel(t, 2); });
  Build(gMitchell2, 4, PLN_PHASE4, PlnMitchellKernel);
  Build(gLanczos3, 6, PLN_PHASE6, [](double t) { return PlnLanczosKernel(t, 3); });
}

}  // namespace

double PlnLanczosKernel(double t, int32_t order) {
  if (std::fabs(t) >= order) return 0.0;
  return Sinc(t) * Sinc(t / order);
}

double PlnMitchellKernel(double t) {
  const double B = 1.0 / 3, C = 1.0 / 3;
  const double x = std::fabs(t), x2 = x * x, x3 = x2 * x;
  if (x < 1) return ((12 - 9 * B - 6 * C) * x3 + (-18 + 12 * B + 6 * C) * x2 + (6 - 2 * B)) / 6;
  if (x < 2) return ((-B - 6 * C) * x3 + (6 * B + 30 * C) * x2 + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
  return 0.0;
}

void InitPlnKernels() { std::call_once(gOnce, BuildAll); }

const float* PlnLanczos2Table() {
  InitPlnKernels();
  return gLanczos2.data();
}
const float* PlnMitchell2Table() {
  InitPlnKernels();
  return gMitchell2.data();
}
const float* PlnLanczos3Table() {
  InitPlnKernels();
  return gLanczos3.data();
}

void FilterTapsFloatRgbA8(float* out, const float* rgb, const uint8_t* a, float* alpha, const float* w, int32_t n) {
  float r = 0, g = 0, b = 0, s = 0;
  for (int32_t i = 0; i < n; ++i) {
    r += w[i] * rgb[3 * i];
    g += w[i] * rgb[3 * i + 1];
    b += w[i] * rgb[3 * i + 2];
    if (a) s += w[i] * a[i];
  }
  out[0] = r < 0 ? 0 : r;
  out[1] = g < 0 ? 0 : g;
  out[2] = b < 0 ? 0 : b;
  if (alpha) *alpha = s < 0 ? 0 : (s > 255 ? 255 : s);
}
