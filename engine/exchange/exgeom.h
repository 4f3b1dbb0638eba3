// Geometry both exports share: the chisel tracker marker (an upside-down
// pyramid with its tip at the tracker) and the texture-coordinate orientation
// codes of meshes.
#pragma once

#include <cstdint>

#include "numeric/xform.h"

// The chisel's five corners for half-width a: the tip at the origin and the
// square base 3a above it, in internal coordinates.
void ChiselCorners(double a, Vector q[5]);
// Six triangles over the corners: the four sides meeting at the tip, then the
// base as two triangles.
extern const int32_t kChiselTris[18];

// The flip bits of an orientation code 0..7 (4 swaps u and v, then 1 flips u
// and 2 flips v); other codes give 0.
int32_t TexFlipBits(int32_t code);
// Applies flip bits to a texture coordinate.
void ApplyTexFlip(int32_t bits, double& u, double& v);
