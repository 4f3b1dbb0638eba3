// Transform steps shared by the moves of an object's solve, on a phase and on
// the document.
#pragma once

#include "numeric/xform.h"

// P, then the scale x of positions, then T.
inline Transform ScaleThen(const Transform& P, double x, const Transform& T) {
  Transform q = P;
  q.SetRow(3, P.Origin() * x);
  return q * T;
}

// No rotation or scale in T (its diagonal is one).
inline bool PureTranslation(const Transform& T) {
  return T.m[0][0] >= 0.999999999 && T.m[1][1] >= 0.999999999 && T.m[2][2] >= 0.999999999;
}
