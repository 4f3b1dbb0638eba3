// Small 3-vector helpers used across the program.
#pragma once

#include "numeric/xform.h"

// v times the reciprocal of its length; a zero vector stays zero.
inline Vector Vec3Unit(const Vector& v) {
  const double len = v.Length();
  if (len == 0.0) return v;
  const double r = 1.0 / len;
  return Vector(v.x * r, v.y * r, v.z * r);
}

// Component sum into out.
inline void Vec3Add(Vector& out, const Vector& a, const Vector& b) { out = Vector(a.x + b.x, a.y + b.y, a.z + b.z); }
