// Axis modes: the fixed transforms between internal coordinates (right-handed,
// Z up) and the user's axis mode (0 Z up, 1 Y up, 2 Y up left-handed).
#pragma once

#include <cstdint>

#include "numeric/xform.h"

class SceneDb;

// Fills the transforms that are asked for (null: not wanted) for an axis mode
// (-1: the scene's SCENE_AXES) and returns the resolved mode. A scene mode
// outside 0..2 is answered as it stands with identity transforms; a mode
// outside -1..2 passed by a caller is an internal error (the same answer).
int32_t GetAxisXforms(const SceneDb& db, Transform* userToInternal, Transform* internalToUser, int32_t mode);
