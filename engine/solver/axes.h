// The user's axis mode and axis-lock bits between the internal Z-up order
// and the order of the axis mode the user works in.
#pragma once

#include <cstdint>

#include "numeric/xform.h"

class SceneDb;

// Axis modes of SCENE_AXES.
enum : int32_t { AXES_Z_UP = 0, AXES_Y_UP = 1, AXES_Y_UP_LEFT = 2 };

// The scene's axis mode (0 when unset or out of range).
int32_t SceneAxisMode(const SceneDb& db);

// Axis-lock bits between internal order and the order of an axis mode (-1:
// the scene's): for the Y-up modes the Y and Z bits (2 and 4, 0x20 and 0x40)
// trade places; every other bit stays. The mapping is its own inverse.
// Polarity bits carry signs: MapAxisLockBits (solver/handed.h).
int32_t SwapAxisLockBits(const SceneDb& db, int32_t bits, int32_t mode);
