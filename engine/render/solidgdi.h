// The painter's-algorithm solid mesh of the GDI camera view: faces flat
// shaded by the enabled lights (or, without lights, by a light at the
// camera), sorted farthest first, with their outlines and vertex dots. The
// plan is computed here; the view fills it with brushes and pens.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/map3d.h"

class SceneDoc;

struct SolidPainterItem {
  double depth = 0;  // distance of the face centroid from the camera
  int32_t x[3] = {}, y[3] = {};
  int32_t shaded = 0, base = 0;  // 0x00BBGGRR
  int32_t edges = 0;             // the face's edge bits
};

struct SolidPainterDot {
  int32_t x = 0, y = 0, color = 0;
};

struct SolidPainterPlan {
  std::vector<SolidPainterItem> items;  // farthest first
  bool outline = false;                 // "Outline Solid Meshes"
  std::vector<SolidPainterDot> dots;    // MESH_SHOWVTX
  int32_t dotWidth = 2;                 // pen width of the dots
};

// The enabled lights in camera space at the frame (the mapper is prepared
// with the identity): a direction for a directional light, else a point.
struct PainterLight {
  Vector v;
  bool direction = false;
};
std::vector<PainterLight> PainterLights(SceneDoc& doc, Map3DCamView& mapper, int32_t frame);

// Brightness of a face with centroid C and unit normal N (already turned
// towards the camera when lit from behind): the mean over the lights of
// max(0, unit(v) . N).
double PainterBrightness(const std::vector<PainterLight>& lights, const Vector& C, const Vector& N);

// The plan of one mesh, its faces outlined when asked; false when the mesh
// cannot be had.
bool PlanSolidMeshGDI(SceneDoc& doc, int32_t mesh, int32_t frame, Map3DCamView& mapper, bool outline,
                      SolidPainterPlan& plan);
