/*
 * Picks the pair of fixed axis matrices for a mode, leaving both as identity unless the mode is 1
 * or 2.
 */
#include "scene/axes.h"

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

}  // namespace

int32_t GetAxisXforms(const SceneDb& db, Transform* userToInternal, Transform* internalToUser, int32_t mode) {
  const bool fromScene = mode == -1;
  // A scene value that is absent or not an int counts as mode 0.
  if (fromScene) mode = db.GetSafeType(A_SCENE, SCENE_AXES) == DT_INT ? db.GetInt(A_SCENE, SCENE_AXES) : 0;
  Transform u2i, i2u;
  switch (mode) {
    case 0:
      break;
    case 1:
      u2i = Rows(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0));
      i2u = Rows(Vector(1, 0, 0), Vector(0, 0, -1), Vector(0, 1, 0));
      break;
    case 2:
      // Swapping Y and Z twice restores them, so one matrix serves both directions.
      u2i = i2u = Rows(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, 1, 0));
      break;
    default:
      // A scene file may hold anything; a caller's mode is ours to get right.
      if (!fromScene) ZV_ASSERT_TEXT(false, "mode >= 0 && mode <= 2");
      break;
  }
  if (userToInternal) *userToInternal = u2i;
  if (internalToUser) *internalToUser = i2u;
  return mode;
}
