// The user's axis conventions: positions and axis-lock bits between the
// internal Z-up coordinates and the axis mode the user works in.
#pragma once

#include <cstdint>

#include "numeric/xform.h"

class SceneDb;

// Axis modes of SCENE_AXES.
enum : int32_t { AXES_Z_UP = 0, AXES_Y_UP = 1, AXES_Y_UP_LEFT = 2 };

// The scene's axis mode (0 when unset or out of range).
int32_t SceneAxisMode(const SceneDb& db);

// The transforms from internal to user coordinates and back for an axis
// mode (-1: the scene's). Points map as p * toUser.
void GetAxisXforms(const SceneDb& db, int32_t mode, Transform& toUser, Transform& toInternal);

// An axis-lock or polarity bit set between internal order and the order of
// an axis mode (-1: the scene's): for the Y-up modes the Y and Z bits
// (2 and 4, 0x20 and 0x40) trade places; every other bit stays. The mapping
// is its own inverse.
int32_t MapAxisLockBits(const SceneDb& db, int32_t bits, int32_t mode);
