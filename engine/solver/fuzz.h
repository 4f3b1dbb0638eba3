// Random shakes of an estimate before it is optimised (the CrankObj members
// PointFuzz, PathFuzz and RotationFuzz) and the scaling of a fresh seed to the
// scene size (ScaleSeedToSceneSize). Their numbers come from one generator of
// this file, seeded once at start and never reseeded by a solve.
#pragma once

#include <cstdint>

// One draw in (-1, 1) from the fuzz generator.
double FuzzDraw();
// Restarts the fuzz generator (tests).
void SeedFuzzRandom(int32_t seed);
// Draws taken since start (tests).
int64_t FuzzDrawCount();
