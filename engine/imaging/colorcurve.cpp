/*
 * Turns a shot's levels, exposure, hue, saturation and curves into one per-pixel colour function
 * and samples it into .cube tables. Knots must go through Setup before Eval, and the settings
 * through Finish before Map, since Map relies on the flags and factors Finish derives. Map runs
 * levels, then hue and saturation, then the R, G and B curves, and ends in the luma and saturation
 * stage that WriteKurvesCube also samples. Both writers check the size before opening a file and
 * reach Commit only when no row held a non-finite value.
 */
#include "imaging/colorcurve.h"

#include <cmath>
#include <cstdio>

#include "foundation/safefile.h"
#include "numeric/cuspline.h"

void CurveKnots::Setup() {
  y2.assign(x.size(), 0.0);
  if (!x.empty()) CuSplineSetupPieces(x.data(), y.data(), static_cast<int32_t>(x.size()), y2.data());
}

double CurveKnots::Eval(double v) const {
  return CuSplineEval(x.data(), y.data(), y2.data(), static_cast<int32_t>(x.size()), v);
}

namespace {

// The curve stage's coefficients are single precision widened to double.
constexpr double F(float v) { return static_cast<double>(v); }
// Rec. 709 luma weights; they sum to 1, so a grey's luma is its own value.
constexpr double kYr = F(0.2126f), kYg = F(0.7152f), kYb = F(0.0722f);
// Each pair sums to 0.5, the weight of the channel's own term, so a grey has no chroma for S to
// gain.
constexpr double kPrG = F(0.4542f), kPrB = F(0.0458f), kPbR = F(0.1146f), kPbG = F(0.3854f);
constexpr double kRPr = F(1.5748f), kGPb = F(0.1873f), kGPr = F(0.4681f), kBPb = F(1.8556f);

// NaN fails both comparisons and passes through, so the writers' finite test still sees it.
double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void ApplyKurvesLumaSat(const KurveSet& k, double& r, double& g, double& b) {
  const bool yOn = k.enable & kCurveY, sOn = k.enable & kCurveS;
  if (sOn) {
    double Y = kYr * r + kYg * g + kYb * b;
    // The gain is looked up by the luma before the Y curve changes it.
    const double s = k.ch[4].Eval(Y);
    double Pr = (0.5 * r - kPrG * g - kPrB * b) * s;
    double Pb = (-kPbR * r - kPbG * g + 0.5 * b) * s;
    // One factor on luma and chroma equals the same factor on r, g and b: luma 0.5 with a curve
    // value of 0.6 gives 1.2. Zero luma has no ratio and stays as it is.
    if (yOn && Y != 0) {
      const double f = k.ch[0].Eval(Y) / Y;
      Y *= f, Pb *= f, Pr *= f;
    }
    r = Y + kRPr * Pr;
    g = Y - kGPb * Pb - kGPr * Pr;
    b = Y + kBPb * Pb;
  } else if (yOn) {
    const double Y = kYr * r + kYg * g + kYb * b;
    if (Y != 0) {
      const double f = k.ch[0].Eval(Y) / Y;
      r *= f, g *= f, b *= f;
    }
  }
  // Runs with neither bit set as well, so R, G and B curves alone are also confined to
  // range[1]..range[3].
  r = Clamp(r, k.range[1], k.range[3]);
  g = Clamp(g, k.range[1], k.range[3]);
  b = Clamp(b, k.range[1], k.range[3]);
}

bool ColorSettingsEval::Finish(std::string* why) {
  gain = static_cast<float>(std::exp2(exposure / 2));
  const double midRatio = (mid - black) / (white - black);
  // Solves midRatio^gamma = 0.5, so mid lands on one half: black 0, mid 0.25 and white 1 give
  // gamma 0.5, and 0.25^0.5 is 0.5.
  gamma = std::log(0.5) / std::log(midRatio);
  invRange = 1.0 / (white - black);
  cosHue = std::cos(hue);
  sinHue = std::sin(hue);
  // Exposure alone switches the stage on without the clamp, so it can push values above 1; changed
  // levels cap them at 1.
  clampLevels = levelsOn = !(black == 0 && mid == 0.5 && white == 1);
  if (exposure != 0) levelsOn = true;
  hueSatOn = saturation != 1 || hue != 0;
  curvesOn = curves.enable != 0;
  if (levelsOn && !(std::isfinite(invRange) && std::isfinite(gamma) && std::isfinite(gain))) {
    if (why) *why = "the levels give no finite mapping (white equal to black, or mid at an end)";
    return false;
  }
  return true;
}

void ColorSettingsEval::Map(double& r, double& g, double& b) const {
  if (levelsOn) {
    for (double* c : {&r, &g, &b}) {
      double v = (*c - black) * invRange;
      // The logarithm below needs a positive value, so everything at or below black ends here as
      // 0.
      if (v <= 0) {
        *c = 0;
        continue;
      }
      if (gamma != 1) v = std::exp(gamma * std::log(v));
      v *= gain;
      if (v > 1 && clampLevels) v = 1;
      *c = v;
    }
  }
  if (hueSatOn) {
    // Rec. 601 weights, unlike the curve stage. The results are clamped to 0..1, which drops any
    // excess that exposure left.
    const double Y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double cb = (b - Y) * 0.564, cr = (r - Y) * 0.713;
    double cb2 = (cosHue * cb - sinHue * cr) * saturation;
    double cr2 = (sinHue * cb + cosHue * cr) * saturation;
    const double m2 = cb2 * cb2 + cr2 * cr2;
    if (m2 > 0.5) {
      const double m = std::sqrt(m2);
      cb2 /= m, cr2 /= m;
    }
    cb2 = Clamp(cb2, -0.5, 0.5);
    cr2 = Clamp(cr2, -0.5, 0.5);
    r = Clamp(Y + 1.403 * cr2, 0, 1);
    g = Clamp(Y - 0.344 * cb2 - 0.714 * cr2, 0, 1);
    b = Clamp(Y + 1.773 * cb2, 0, 1);
  }
  if (curvesOn) {
    if (curves.enable & kCurveR) r = curves.ch[1].Eval(r);
    if (curves.enable & kCurveG) g = curves.ch[2].Eval(g);
    if (curves.enable & kCurveB) b = curves.ch[3].Eval(b);
    ApplyKurvesLumaSat(curves, r, g, b);
  }
}

namespace {

bool Finite(double r, double g, double b) { return std::isfinite(r) && std::isfinite(g) && std::isfinite(b); }

bool Refuse(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

}  // namespace

bool WriteColorSettingsCube(const ColorSettingsEval& eval, int32_t size, const char* path, std::string* why) {
  // A 1-D table holds one function per channel, so it will do only while no output depends on
  // another channel's input.
  const bool mixes = eval.saturation != 1 || eval.hue != 0 || (eval.curves.enable & (kCurveY | kCurveS));
  if (size < 2 || (mixes && size > 256)) return Refuse(why, "the table size must lie between 2 and 256");
  SafeFileWriter w;
  FILE* f = w.Open(path);
  if (!f) return Refuse(why, w.Error().c_str());
  if (mixes) {
    std::fprintf(f, "LUT_3D_SIZE %d\n", size);
    const double step = 1.0 / (size - 1);
    // A .cube grid lists red fastest and blue slowest, hence the loop nesting.
    for (int32_t ib = 0; ib < size; ++ib)
      for (int32_t ig = 0; ig < size; ++ig)
        for (int32_t ir = 0; ir < size; ++ir) {
          double r = ir * step, g = ig * step, b = ib * step;
          eval.Map(r, g, b);
          if (!Finite(r, g, b)) return Refuse(why, "the settings give a colour that is not a finite number");
          std::fprintf(f, "%.5f %.5f %.5f\n", r, g, b);
        }
  } else {
    const int32_t n = 8 * size;
    std::fprintf(f, "LUT_1D_SIZE %d\n", n);
    for (int32_t i = 0; i < n; ++i) {
      // With the channels independent, one grey ramp samples all three functions; size 33 gives
      // 264 rows, the last at exactly 1.
      double r = static_cast<double>(i) / (n - 1), g = r, b = r;
      eval.Map(r, g, b);
      if (!Finite(r, g, b)) return Refuse(why, "the settings give a colour that is not a finite number");
      std::fprintf(f, "%.5f %.5f %.5f\n", r, g, b);
    }
  }
  if (!w.Commit()) return Refuse(why, w.Error().c_str());
  return true;
}

bool WriteKurvesCube(const KurveSet& k, int32_t size, const char* path, std::string* why) {
  const bool shaper = k.enable & (kCurveR | kCurveG | kCurveB);
  const bool table = k.enable & (kCurveY | kCurveS);
  if (size < 2 || (table && size > 256)) return Refuse(why, "the table size must lie between 2 and 256");
  SafeFileWriter w;
  FILE* f = w.Open(path);
  if (!f) return Refuse(why, w.Error().c_str());
  const double inMin = k.range[0], inMax = k.range[2];
  if (shaper) {
    const int32_t n = 16 * size;
    std::fprintf(f, "LUT_1D_SIZE %d\n", n);
    std::fprintf(f, "LUT_1D_INPUT_RANGE %lf %lg\n", inMin, inMax);
    for (int32_t i = 0; i < n; ++i) {
      // Sampled over the range the header names.
      const double x = inMin + (inMax - inMin) * i / (n - 1);
      double v[3];
      // The shift steps through the R, G and B bits in line with ch[1] to ch[3]; a disabled
      // channel stays the identity.
      for (int c = 0; c < 3; ++c) v[c] = (k.enable & (kCurveR << c)) ? k.ch[1 + c].Eval(x) : x;
      if (!Finite(v[0], v[1], v[2])) return Refuse(why, "the curves give a value that is not a finite number");
      std::fprintf(f, "%.5lf %.5lf %.5lf\n", v[0], v[1], v[2]);
    }
  }
  if (table) {
    double top = 0;
    for (int c = 0; c < 3; ++c) {
      const CurveKnots& kn = k.ch[1 + c];
      // The grid's range ends at the largest channel end: the last knot's y for a shaped channel,
      // else the input maximum. Ends of 0.9, 1.2 and 1 give 1.2.
      const double end = (k.enable & (kCurveR << c)) && !kn.Empty() ? kn.y.back() : inMax;
      top = c == 0 ? end : std::fmax(top, end);
    }
    if (!(std::isfinite(top) && top > 0)) return Refuse(why, "the table's upper bound is not a positive number");
    std::fprintf(f, "LUT_3D_SIZE %d\n", size);
    std::fprintf(f, "LUT_3D_INPUT_RANGE %lg %lg\n", 0.0, top);
    const double step = top / (size - 1);
    for (int32_t ib = 0; ib < size; ++ib)
      for (int32_t ig = 0; ig < size; ++ig)
        for (int32_t ir = 0; ir < size; ++ir) {
          double r = ir * step, g = ig * step, b = ib * step;
          ApplyKurvesLumaSat(k, r, g, b);
          if (!Finite(r, g, b)) return Refuse(why, "the curves give a value that is not a finite number");
          std::fprintf(f, "%.5f %.5f %.5f\n", r, g, b);
        }
  }
  if (!w.Commit()) return Refuse(why, w.Error().c_str());
  return true;
}
