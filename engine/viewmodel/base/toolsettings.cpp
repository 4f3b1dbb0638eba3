/*
 * Loads and saves the tool and brush settings as named values of a VucEntry. A table ties each
 * tool key to its struct member, so reading and writing loop over the same rows, while the brush
 * values have their own pair of functions. Both tool functions also read or write the one shared
 * Brush instance, whichever ToolSettings they are given.
 */
#include "viewmodel/base/toolsettings.h"

#include <cmath>

#include "viewmodel/base/vucache.h"

ToolSettings AppToolSettings;

namespace {

bool PositiveFinite(double v) { return std::isfinite(v) && v > 0; }

// Exactly one of d and i is set in each row; the loops test d and otherwise use i without a check.
struct Row {
  const char* key;
  const char* type;
  double ToolSettings::*d;
  int32_t ToolSettings::*i;
};

// The stored key is built from the member's name, so renaming a member also changes its key, and
// values saved under the old key are no longer found.
#define D(name) {"g." #name, "d", &ToolSettings::name, nullptr}
#define I(name) {"g." #name, "i", nullptr, &ToolSettings::name}
// The brush settings' keys sit between the first three rows and the rest.
constexpr size_t kBeforeBrush = 3;
// Row order is also the order of writing. A row added among the first three shifts the brush keys
// unless kBeforeBrush is changed with it.
const Row kRows[] = {
    D(spn_size),        D(spn_density),     D(spn_sharp),       I(meshAlignFlags),  I(show_planar_rgb),
    I(jeoshow),         I(affect_all_wsz),  I(gyro_affect),     I(maintain_aspect), I(dpx_do_compress),
    I(sgi_do_compress), I(tga_do_compress), I(tif_do_compress), I(lidar_recenter),  I(lidar_axismode),
    I(lidar_colormode),
};
#undef D
#undef I

}  // namespace

// Built on the first call, so it is ready even for static initialisers in other files.
BrushSettings& Brush() {
  static BrushSettings b;
  return b;
}

void ReadBrushSettings(const VucEntry& entry, BrushSettings& s) {
  const BrushSettings defaults;
  entry.GetDouble("g.fuzrad", s.brushSize, s.brushSize);
  entry.GetDouble("g.fuzstr", s.brushStrength, s.brushStrength);
  entry.GetDouble("g.fuzflow", s.brushFlow, s.brushFlow);
  entry.GetDouble("g.soften_range", s.softRange, s.softRange);
  entry.GetInt("g.relaxkernel", s.relaxKernel, s.relaxKernel);
  entry.GetInt("g.airbrush_thru", s.brushThru, s.brushThru);
  entry.GetInt("g.airbrush_updating", s.brushUpdating, s.brushUpdating);
  entry.GetInt("g.smudge_softly", s.softSmudge, s.softSmudge);
  entry.GetInt("g.lockRelaxBoundary", s.lockBoundary, s.lockBoundary);
  // Size and range must be above zero, so a stored 0 falls back to the default. Strength and flow
  // need only be finite, and 0 stays.
  if (!PositiveFinite(s.brushSize)) s.brushSize = defaults.brushSize;
  if (!PositiveFinite(s.softRange)) s.softRange = defaults.softRange;
  if (s.relaxKernel <= 0) s.relaxKernel = defaults.relaxKernel;
  if (!std::isfinite(s.brushStrength)) s.brushStrength = defaults.brushStrength;
  if (!std::isfinite(s.brushFlow)) s.brushFlow = defaults.brushFlow;
}

void WriteBrushSettings(VucEntry& entry, const BrushSettings& s) {
  entry.SetDouble("g.fuzrad", s.brushSize);
  entry.SetDouble("g.fuzstr", s.brushStrength);
  entry.SetDouble("g.fuzflow", s.brushFlow);
  entry.SetInt("g.relaxkernel", s.relaxKernel);
  entry.SetInt("g.airbrush_thru", s.brushThru);
  entry.SetInt("g.airbrush_updating", s.brushUpdating);
  entry.SetInt("g.smudge_softly", s.softSmudge);
  entry.SetInt("g.lockRelaxBoundary", s.lockBoundary);
  entry.SetDouble("g.soften_range", s.softRange);
}

void ReadToolSettings(const VucEntry& entry, ToolSettings& s) {
  ReadBrushSettings(entry, Brush());
  // Copied before the loop overwrites s, so that a rejected value can be put back.
  const ToolSettings before = s;
  for (const Row& r : kRows) {
    if (r.d)
      entry.GetDouble(r.key, s.*r.d, s.*r.d);
    else
      entry.GetInt(r.key, s.*r.i, s.*r.i);
  }
  // Brush values outside their ranges (older files stored 0) keep theirs.
  if (!(s.spn_size >= 0.0001 && s.spn_size <= 0.1)) s.spn_size = before.spn_size;
  // The range test is negated so that NaN, which fails both comparisons, is rejected too. A
  // density of 1.5 goes back to the value held before the read.
  if (!(s.spn_density >= -1 && s.spn_density <= 1)) s.spn_density = before.spn_density;
  if (!(s.spn_sharp >= 0.01 && s.spn_sharp <= 1)) s.spn_sharp = before.spn_sharp;
}

void WriteToolSettings(VucEntry& entry, const ToolSettings& s) {
  size_t i = 0;
  for (const Row& r : kRows) {
    // True once, when i is 3: the brush keys go out after spn_sharp and before meshAlignFlags.
    if (i++ == kBeforeBrush) WriteBrushSettings(entry, Brush());
    if (r.d)
      entry.SetDouble(r.key, s.*r.d);
    else
      entry.SetInt(r.key, s.*r.i);
  }
}
