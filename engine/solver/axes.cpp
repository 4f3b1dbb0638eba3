#include "solver/axes.h"

#include "scenedb/scene.h"
#include "scenedb/schema.h"

int32_t SceneAxisMode(const SceneDb& db) {
  if (db.GetSafeType(A_SCENE, SCENE_AXES) != DT_INT) return AXES_Z_UP;
  const int32_t m = db.GetInt(A_SCENE, SCENE_AXES);
  return m >= AXES_Z_UP && m <= AXES_Y_UP_LEFT ? m : AXES_Z_UP;
}

void GetAxisXforms(const SceneDb& db, int32_t mode, Transform& toUser, Transform& toInternal) {
  if (mode < 0) mode = SceneAxisMode(db);
  toUser.SetIdentity();
  switch (mode) {
    case AXES_Y_UP:  // user (x, z, -y): up is user Y, the right-handed way
      toUser.SetRow(0, Vector(1, 0, 0));
      toUser.SetRow(1, Vector(0, 0, -1));
      toUser.SetRow(2, Vector(0, 1, 0));
      break;
    case AXES_Y_UP_LEFT:  // user (x, z, y)
      toUser.SetRow(0, Vector(1, 0, 0));
      toUser.SetRow(1, Vector(0, 0, 1));
      toUser.SetRow(2, Vector(0, 1, 0));
      break;
    default:
      break;
  }
  toInternal = Transform::Inverse(toUser);
}

int32_t MapAxisLockBits(const SceneDb& db, int32_t bits, int32_t mode) {
  if (mode < 0) mode = SceneAxisMode(db);
  if (mode != AXES_Y_UP && mode != AXES_Y_UP_LEFT) return bits;
  auto swap = [&](int32_t y, int32_t z) {
    const bool hy = bits & y, hz = bits & z;
    bits &= ~(y | z);
    if (hy) bits |= z;
    if (hz) bits |= y;
  };
  swap(2, 4);
  swap(0x20, 0x40);
  return bits;
}
