// Program-wide tool settings kept with the main window's view state: mesh
// sculpting and painting tools, alignment flags, planar and hierarchy display,
// solver and preprocessor switches, writer compression and lidar import.
#pragma once

#include <cstdint>

class VucEntry;

struct ToolSettings {
  // The alpha brush for new strokes.
  double spn_size = 0.02, spn_density = -0.7, spn_sharp = 0.75;
  // Align via links: uniform scaling allowed until the user changes it.
  int32_t meshAlignFlags = 1, show_planar_rgb = 0, jeoshow = 0, affect_all_wsz = 1, gyro_affect = 0,
          maintain_aspect = 0, dpx_do_compress = 0, sgi_do_compress = 0, tga_do_compress = 0,
          tif_do_compress = 0, lidar_recenter = 0, lidar_axismode = 0, lidar_colormode = 0;
};
extern ToolSettings AppToolSettings;

// Sets each setting the entry holds ("g.<name>", "d" or "i"); missing ones
// stay. The brush settings are read and written with them (Brush()).
void ReadToolSettings(const VucEntry& entry, ToolSettings& s = AppToolSettings);
// Writes all 25 settings.
void WriteToolSettings(VucEntry& entry, const ToolSettings& s = AppToolSettings);
