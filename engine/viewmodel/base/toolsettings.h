// Program-wide tool settings kept with the main window's view state: mesh
// sculpting and painting tools, alignment flags, planar and hierarchy display,
// solver and preprocessor switches, writer compression and lidar import.
#pragma once

#include <cstdint>

class VucEntry;

// The brushes of the perspective views: one record for the whole program
// (radius in client pixels, strength in percent, range in world units,
// kernel in rings).
struct BrushSettings {
  double brushSize = 40, brushStrength = 100, brushFlow = 1, softRange = 10;
  int32_t relaxKernel = 1;
  int32_t brushThru = 0;      // 0 surface, 1 through
  int32_t brushUpdating = 0;  // the selection follows moving vertices
  int32_t softSmudge = 0;
  int32_t lockBoundary = 0;
};
BrushSettings& Brush();

// Sets what the entry holds; a missing key keeps the value. Loaded values
// are not clamped, but a size, range or kernel that is not a positive
// finite number reads as its default.
void ReadBrushSettings(const VucEntry& entry, BrushSettings& s = Brush());
// "g.fuzrad", "g.fuzstr", "g.fuzflow", "g.soften_range", "g.relaxkernel",
// "g.airbrush_thru", "g.airbrush_updating", "g.smudge_softly",
// "g.lockRelaxBoundary".
void WriteBrushSettings(VucEntry& entry, const BrushSettings& s = Brush());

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
