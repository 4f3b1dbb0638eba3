/*
 * Converts between 3x3 rotation arrays, Transforms and angle triples, with helpers for continuous
 * angles, decibel weights and identity tests. Transforms hold the rotation in rows 0 to 2 and the
 * origin in row 3. Camera rotations are exchanged as rows with an axis change, other kinds as
 * columns, so both directions must be given the same kind.
 */
#include "bundle/poseform.h"

#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

double& Comp(Vector& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// Camera axis change S and its inverse.
const Transform& AxisChange() {
  static const Transform s = [] {
    Transform t;
    t.SetRow(0, Vector(1, 0, 0));
    t.SetRow(1, Vector(0, 0, -1));
    t.SetRow(2, Vector(0, 1, 0));
    return t;
  }();
  return s;
}

// Transpose of AxisChange; the two must stay inverse to each other, or camera angles would not
// survive a round trip.
const Transform& AxisChangeInverse() {
  static const Transform s = [] {
    Transform t;
    t.SetRow(0, Vector(1, 0, 0));
    t.SetRow(1, Vector(0, 0, 1));
    t.SetRow(2, Vector(0, -1, 0));
    return t;
  }();
  return s;
}

}  // namespace

Transform PoseFromRows(const double R[3][3], const Vector& origin) {
  Transform t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = R[i][j];
  t.SetRow(3, origin);
  return t;
}

Transform PoseFromColumns(const double R[3][3], const Vector& origin) {
  Transform t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = R[j][i];
  t.SetRow(3, origin);
  return t;
}

void RowsFromPose(const Transform& t, double R[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = t.m[i][j];
}

void ColumnsFromPose(const Transform& t, double R[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[j][i] = t.m[i][j];
}

Vector AnglesFromRot(const double R[3][3], int32_t kind) {
  if (kind == POSE_CAMERA) return AnglesZXY(PoseFromRows(R, Vector()) * AxisChange());
  // b is the absolute cosine of the first angle. Near zero the other two angles turn about the
  // same axis and cannot be separated, so the third is set to 0 and the second takes the whole
  // turn.
  const double b = std::sqrt(R[0][1] * R[0][1] + R[1][1] * R[1][1]);
  if (b >= 1e-8)
    return Vector(std::atan2(R[2][1], b), std::atan2(-R[0][1], R[1][1]), std::atan2(-R[2][0], R[2][2]));
  return Vector(std::atan2(R[2][1], 0.0), std::atan2(R[1][0], R[0][0]), 0.0);
}

void RotFromAngles(const Vector& a, int32_t kind, double R[3][3]) {
  Transform t;
  if (kind == POSE_CAMERA) {
    t.RotFromAnglesZXY(a);
    RowsFromPose(t * AxisChangeInverse(), R);
    return;
  }
  // The second and third angles are swapped here, matching the order in which AnglesFromRot
  // returns them.
  t.RotFromAnglesYXZ(Vector(a.x, a.z, a.y));
  ColumnsFromPose(t, R);
}

void UnwrapAngles(const Vector& prev, int32_t prevValid, Vector& angles, int32_t valid, int32_t lockBits) {
  // Both samples must have valid flag 2; otherwise the angles stay as given.
  if (prevValid != 2 || valid != 2) return;
  Vector p = prev;
  for (int k = 0; k < 3; ++k) {
    // Bits 8, 16 and 32 exempt the first, second and third angle.
    if (lockBits & (8 << k)) continue;
    double& a = Comp(angles, k);
    // Adds the whole turns that bring the angle nearest to the previous one: from 3.1, an angle of
    // -3.1 becomes about 3.183.
    a += kTwoPi * std::rint((Comp(p, k) - a) / kTwoPi);
  }
}

// The factor is ln(10) / 20, so 60 gives 1 and 80 gives 10. Exactly 0 means no weight, where the
// formula would give 0.001.
double DecibelWeight(double db) { return db == 0.0 ? 0.0 : std::exp((db - 60.0) * 0.11512925464970229); }

// Checking the diagonal suffices only for orthonormal rows, where entries near 1 force the others
// towards 0. Turns up to roughly 4e-5 radians still pass.
bool RotationIsIdentity(const Transform& t) {
  return t.m[0][0] >= 0.999999999 && t.m[1][1] >= 0.999999999 && t.m[2][2] >= 0.999999999;
}

bool TransformIsIdentity(const Transform& t) {
  return RotationIsIdentity(t) && std::fabs(t.m[3][0]) < 1e-9 && std::fabs(t.m[3][1]) < 1e-9 &&
         std::fabs(t.m[3][2]) < 1e-9;
}
