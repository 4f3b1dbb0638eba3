// Alpha painting in the perspective view, the portable half: the program-wide
// brush values for new strokes and the hit of a pixel's ray on a mesh in
// texture space.
#pragma once

#include <cstdint>

#include "numeric/xform.h"

class Perspect;

// Brush values shared by every view (kept in the global view settings
// "g.spn_size", "g.spn_density", "g.spn_sharp").
extern double paintSize, paintDensity, paintSharpness;
// A paint or pen press started a stroke: the parameter buttons edit it.
extern int32_t strokeEditing;

// Where the ray through the client pixel meets the mesh at the view frame:
// the world point, the face's normal, the face and the texture coordinate
// mixed from the face's corners by the point's barycentric weights. False
// when the ray misses, the mesh has no texture coordinates, or the face has
// no area (no weights to mix).
struct PaintHit {
  Point uv;
  Vector P, normal;
  int32_t face = -1;
};
bool PaintRayHit(Perspect& view, int32_t mesh, int32_t x, int32_t y, PaintHit& out);
