// Angles of a stabiliser rotation.
#pragma once

// The rotation m (row-major, acting on column vectors) decomposed as
// Rz(a) Rx(b) Ry(c): u = b, v = a, roll = c, in radians. A matrix whose
// first row is off unit length by more than 1e-10 is first scaled by the
// inverse of that length.
void StabRotationAngles(const double m[3][3], double& u, double& v, double& roll);
