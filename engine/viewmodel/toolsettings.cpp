/*
 * Copies the tool settings to and from a view entry as text, driven by one table of keys and
 * member pointers. Reading and writing walk the same table, so a new row serves both.
 */
#include "viewmodel/toolsettings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "viewmodel/viewstate.h"

ToolSettings AppToolSettings;

namespace {

// One of d and i is set and the other is null; the test on d picks the conversion, so type must
// agree with it.
struct Row {
  const char* key;
  char type;
  double ToolSettings::*d;
  int32_t ToolSettings::*i;
};

// The key is made from the member's name, as in "g.fuzrad" for fuzrad, so renaming a member also
// changes the key it is stored under.
#define D(name) {"g." #name, 'd', &ToolSettings::name, nullptr}
#define I(name) {"g." #name, 'i', nullptr, &ToolSettings::name}
const Row kRows[] = {
    D(spn_size),         D(spn_density),       D(spn_sharp),       D(fuzrad),          D(fuzstr),
    D(fuzflow),          I(relaxkernel),       I(airbrush_thru),   I(airbrush_updating), I(smudge_softly),
    I(lockRelaxBoundary), D(soften_range),     I(meshAlignFlags),  I(show_planar_rgb), I(jeoshow),
    I(affect_all_wsz),   I(gyro_affect),       I(maintain_aspect), I(dpx_do_compress), I(sgi_do_compress),
    I(tga_do_compress),  I(tif_do_compress),   I(lidar_recenter),  I(lidar_axismode),  I(lidar_colormode),
};
#undef D
#undef I

}  // namespace

void ReadToolSettings(const ViewEntry& entry, ToolSettings& s) {
  for (const Row& r : kRows) {
    const std::string* text = entry.Find(r.key, r.type);
    // A setting the entry lacks keeps the value s already had.
    if (!text) continue;
    if (r.d)
      s.*r.d = std::atof(text->c_str());
    else
      s.*r.i = std::atoi(text->c_str());
  }
}

void WriteToolSettings(ViewEntry& entry, const ToolSettings& s) {
  char buf[64];
  for (const Row& r : kRows) {
    if (r.d)
      std::snprintf(buf, sizeof buf, "%.12g", s.*r.d);
    else
      std::snprintf(buf, sizeof buf, "%d", s.*r.i);
    entry.Set(r.key, r.type, buf);
  }
}
