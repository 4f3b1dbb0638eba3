/*
 * Poses pass through FromUser and ToUser as inverse steps sharing the two axis matrices fetched at
 * construction, while the axis-bit mapping stands apart and works from the mode number alone.
 */
#include "solver/handed.h"

#include "foundation/crash.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"

namespace {

Transform Rows(const Vector& x, const Vector& y, const Vector& z) {
  Transform t;
  t.SetRow(0, x);
  t.SetRow(1, y);
  t.SetRow(2, z);
  return t;
}

// The camera correction: a camera with zero angles looks along +Y with Z up.
const Transform kCam = Rows(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0));
// Transpose of kCam, and so its inverse; a change to one must be matched in the other or camera
// angles stop round-tripping.
const Transform kCamInv = Rows(Vector(1, 0, 0), Vector(0, 0, -1), Vector(0, 1, 0));

}  // namespace

int32_t MapAxisLockBits(int32_t bits, int32_t mode) {
  if (mode == 0) return bits;
  if (mode != 1 && mode != 2) {
    ZV_ASSERT_TEXT(false, "mode >= 0 && mode <= 2");
    return mode;
  }
  int32_t out = bits & (1 | 16);
  const bool y1 = mode == 1;
  // In mode 1 +Y becomes -Z and +Z becomes +Y, so bits 6 give 64 | 2 = 66; in mode 2 they stay 6.
  if (bits & 2)
    out |= y1 ? 64 : 4;
  else if (bits & 32)
    out |= y1 ? 4 : 64;
  if (bits & 4)
    out |= 2;
  else if (bits & 64)
    out |= 32;
  return out;
}

HandedXform::HandedXform(const SceneDb& db, bool cam, int32_t m) : camera(cam) {
  mode = GetAxisXforms(db, &userToInternal, &internalToUser, m);
}

void HandedXform::FromUser(Transform& xf, const Vector* position, const Vector* angles) const {
  if (angles) {
    // Assigning the rotation below replaces all of xf, so its origin is kept here for calls that
    // give angles only.
    const Vector origin = xf.Origin();
    Transform r;
    if (camera) {
      r.RotFromAnglesZXY(*angles);
      xf = r * kCam;
    } else {
      r.RotFromAnglesYXZ(Vector(angles->x, angles->z, angles->y));
      xf = r;
    }
    xf.SetRow(3, origin);
  }
  if (position) xf.SetRow(3, *position * userToInternal);
}

void HandedXform::ToUser(const Transform& xf, Vector* position, Vector* angles) const {
  if (position) *position = xf.Origin() * internalToUser;
  if (angles) {
    if (camera) {
      *angles = AnglesZXY(xf * kCamInv);
    } else {
      const Vector s = AnglesYXZ(xf);
      *angles = Vector(s.x, s.z, s.y);
    }
  }
}
