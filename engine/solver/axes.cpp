/*
 * Reads the scene's axis mode and exchanges the Y and Z lock bits for the two Y-up modes.
 */
#include "solver/axes.h"

#include "scenedb/scene.h"
#include "scenedb/schema.h"

int32_t SceneAxisMode(const SceneDb& db) {
  if (db.GetSafeType(A_SCENE, SCENE_AXES) != DT_INT) return AXES_Z_UP;
  const int32_t m = db.GetInt(A_SCENE, SCENE_AXES);
  return m >= AXES_Z_UP && m <= AXES_Y_UP_LEFT ? m : AXES_Z_UP;
}

int32_t SwapAxisLockBits(const SceneDb& db, int32_t bits, int32_t mode) {
  if (mode < 0) mode = SceneAxisMode(db);
  if (mode != AXES_Y_UP && mode != AXES_Y_UP_LEFT) return bits;
  // Both bits are read before either is cleared: 2 alone becomes 4, 2 and 4 together stay.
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
