// Pose forms of the solve: a frame's 3x3 rotation (row-major) to and from its
// path angle triple, angle unwrapping between written samples, and decibel
// weights. Cameras (kind 0) keep their axes as rows, moving objects (kinds 1
// and 2) as columns.
#pragma once

#include <cstdint>

#include "numeric/xform.h"
#include "scenedb/pathkey.h"

// Kinds of pose: the camera, a moving object held relative to its camera, or in world coordinates.
enum : int32_t { POSE_CAMERA = 0, OBJ_IN_CAM = 1, OBJ_IN_WLD = 2 };

// Angle triple (a0, a1, a2) as a Vector (x, y, z) of a rotation R of the kind.
Vector AnglesFromRot(const double R[3][3], int32_t kind);
void RotFromAngles(const Vector& a, int32_t kind, double R[3][3]);

// The Transform whose axes are the rows (or columns) of R, with the origin.
Transform PoseFromRows(const double R[3][3], const Vector& origin);
Transform PoseFromColumns(const double R[3][3], const Vector& origin);
void RowsFromPose(const Transform& t, double R[3][3]);
void ColumnsFromPose(const Transform& t, double R[3][3]);

// Brings the angles of a new key sample within pi of the previous key sample's,
// except the angles whose lock bit (bits 3, 4, 5 of lockBits) is set. Both
// samples must be keys (valid 2), else nothing changes.
void UnwrapAngles(const Vector& prev, int32_t prevValid, Vector& angles, int32_t valid, int32_t lockBits);

// 0 dB is 0 (the term is off); b dB is 10^((b - 60)/20).
double DecibelWeight(double db);

// Whether the rotation's diagonal terms are all >= 0.999999999.
bool RotationIsIdentity(const Transform& t);
// Identity rotation and every origin component below 1e-9 in magnitude.
bool TransformIsIdentity(const Transform& t);

// A path sample's position and its angle triple (tilt, pan, roll) as the
// solve holds them, and the sample made of them.
inline Vector HexKeyPos(const HexKey& k) { return Vector(k.x, k.y, k.z); }
inline Vector HexKeyAngles(const HexKey& k) { return Vector(k.tilt, k.pan, k.roll); }
inline HexKey MakeHexKey(const Vector& pos, const Vector& ang, int32_t valid, int32_t keytypes) {
  HexKey k;
  k.x = pos.x, k.y = pos.y, k.z = pos.z;
  k.tilt = ang.x, k.pan = ang.y, k.roll = ang.z;
  k.valid = valid;
  k.keytypes = keytypes;
  return k;
}
