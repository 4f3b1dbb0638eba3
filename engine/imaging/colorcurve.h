// Colour curves as the preprocessor applies them (channels Y, R, G, B and S,
// S a chroma gain by luma), the colour settings of a shot at one frame as one
// colour mapping, and both written as .cube lookup tables.
//
// The records are plain values: the scene side fills them (shots/colorcube.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Knots of one channel's curve and their spline second derivatives; a doubled
// knot is a corner. Flat beyond the end knots; no knots map to 0.
struct CurveKnots {
  std::vector<double> x, y, y2;
  // Computes y2 for the knots (natural spline pieces broken at doubled knots).
  void Setup();
  double Eval(double v) const;
  bool Empty() const { return x.empty(); }
};

// Channel enable bits.
constexpr int32_t kCurveY = 1, kCurveR = 2, kCurveG = 4, kCurveB = 8, kCurveS = 16;

// A shot's curve set at one frame: the enable bits, the range (input minimum,
// output minimum, input maximum, output maximum) and the knots of enabled channels.
struct KurveSet {
  int32_t enable = 0;
  double range[4] = {0, 0, 1, 1};
  CurveKnots ch[5];
};

// The luma and saturation stage that follows the per-channel curves: S gains
// the chroma by the curve of the luma, Y scales the luma; then the result is
// clamped to the output range.
void ApplyKurvesLumaSat(const KurveSet& k, double& r, double& g, double& b);

// Levels, exposure, hue and saturation and the curves of a shot at one frame.
struct ColorSettingsEval {
  double black = 0, mid = 0.5, white = 1;
  double saturation = 1;
  double hue = 0;  // radians
  double exposure = 0;
  KurveSet curves;

  // Derived values and stage flags; call after the fields are set. False
  // with the reason when the settings give no finite mapping (white equal to
  // black, mid at or beyond an end).
  bool Finish(std::string* why = nullptr);
  void Map(double& r, double& g, double& b) const;

  double gain = 1, gamma = 1, invRange = 1, cosHue = 1, sinHue = 0;
  bool clampLevels = false, levelsOn = false, hueSatOn = false, curvesOn = false;
};

// Writes the settings as a .cube file: a 3-D table of size N when a stage
// mixes the channels, else a 1-D table of 8N rows. Sizes below 2 (above 256
// for a 3-D table) and settings without a finite mapping are refused with the
// reason; the file is written through a safe save.
bool WriteColorSettingsCube(const ColorSettingsEval& eval, int32_t size, const char* path, std::string* why);
// Writes the curve set as a .cube file: a 1-D shaper of 16N rows for R, G, B
// over [input minimum, input maximum] and a 3-D table of size N for Y and S;
// an empty file with no channel enabled. Refusals as above.
bool WriteKurvesCube(const KurveSet& curves, int32_t size, const char* path, std::string* why);
