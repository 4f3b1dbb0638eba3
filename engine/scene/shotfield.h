// The field a frame number of a shot stands for.
#pragma once

#include <cstdint>

class SceneDb;

// The field (0 first, 1 second) of a frame by SHOT_INTLC: modes 0 and 3 field
// 0, mode 1 frame & 1, mode 2 1 - (frame & 1), mode 4 field 1. An unknown mode
// (a damaged file) reads as mode 0.
int32_t FieldOfFrame(const SceneDb& db, int32_t shot, int32_t frame);
