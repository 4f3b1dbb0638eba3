#include "viewmodel/base/toolsettings.h"

#include "viewmodel/persp/brushes.h"
#include "viewmodel/base/vucache.h"

ToolSettings AppToolSettings;

namespace {

struct Row {
  const char* key;
  const char* type;
  double ToolSettings::*d;
  int32_t ToolSettings::*i;
};

#define D(name) {"g." #name, "d", &ToolSettings::name, nullptr}
#define I(name) {"g." #name, "i", nullptr, &ToolSettings::name}
// The brush settings' keys sit between the first three rows and the rest.
constexpr size_t kBeforeBrush = 3;
const Row kRows[] = {
    D(spn_size),        D(spn_density),     D(spn_sharp),       I(meshAlignFlags),  I(show_planar_rgb),
    I(jeoshow),         I(affect_all_wsz),  I(gyro_affect),     I(maintain_aspect), I(dpx_do_compress),
    I(sgi_do_compress), I(tga_do_compress), I(tif_do_compress), I(lidar_recenter),  I(lidar_axismode),
    I(lidar_colormode),
};
#undef D
#undef I

}  // namespace

void ReadToolSettings(const VucEntry& entry, ToolSettings& s) {
  ReadBrushSettings(entry, Brush());
  const ToolSettings before = s;
  for (const Row& r : kRows) {
    if (r.d)
      entry.GetDouble(r.key, s.*r.d, s.*r.d);
    else
      entry.GetInt(r.key, s.*r.i, s.*r.i);
  }
  // Brush values outside their ranges (older files stored 0) keep theirs.
  if (!(s.spn_size >= 0.0001 && s.spn_size <= 0.1)) s.spn_size = before.spn_size;
  if (!(s.spn_density >= -1 && s.spn_density <= 1)) s.spn_density = before.spn_density;
  if (!(s.spn_sharp >= 0.01 && s.spn_sharp <= 1)) s.spn_sharp = before.spn_sharp;
}

void WriteToolSettings(VucEntry& entry, const ToolSettings& s) {
  size_t i = 0;
  for (const Row& r : kRows) {
    if (i++ == kBeforeBrush) WriteBrushSettings(entry, Brush());
    if (r.d)
      entry.SetDouble(r.key, s.*r.d);
    else
      entry.SetInt(r.key, s.*r.i);
  }
}
