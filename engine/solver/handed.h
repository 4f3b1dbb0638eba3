// Axis modes: the fixed transforms between internal coordinates (right-handed,
// Z up) and the user's axis mode, polarity bits in user axes, and the handed
// transform that turns a pose into the position and angles users see and back.
#pragma once

#include <cstdint>

#include "numeric/xform.h"
#include "scene/axes.h"

class SceneDb;

// Polarity bits (1 +X, 16 -X, 2 +Y, 32 -Y, 4 +Z, 64 -Z) in internal axes as
// the user axes of a mode: mode 0 keeps them; modes 1 and 2 keep the X bits,
// map Y and Z with their signs and drop every other bit (when both bits of an
// axis are set only the plus bit is mapped). Another mode is an internal error
// and answers the mode.
int32_t MapAxisLockBits(int32_t bits, int32_t mode);

// Internal pose <-> user position and angles (radians). Angles are taken about
// the internal axes in every mode; only positions go through the mode. A
// camera's angles are ZXY angles of its pose without the fixed camera
// correction; any other object's are YXZ angles with the second and third
// exchanged.
class HandedXform {
 public:
  HandedXform(const SceneDb& db, bool camera, int32_t mode = -1);

  // Sets the rotation of xf from angles and its origin from position (each when given).
  void FromUser(Transform& xf, const Vector* position, const Vector* angles) const;
  // The user position and angles of xf (each when wanted).
  void ToUser(const Transform& xf, Vector* position, Vector* angles) const;

  int32_t mode = 0;
  bool camera = false;
  Transform userToInternal, internalToUser;
};
