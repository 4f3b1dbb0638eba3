// Small operations on a solver run that stays open between passes (the
// spinal drag's run): the fixed-lens average of a shot record and a pose's
// rotation as an object's rotation lock target.
#pragma once

#include <cstdint>

#include "bundle/crank.h"

// A fixed lens: the per-frame focal values replaced by their mean half-angle,
// the per-frame factors reset to 1.
void AverageFixedFov(CrankLens& lens);
// The pose's rotation as the three angles of a rotateLock entry (kind: the
// record's is_object), the nearest equivalent of the angles it held.
void RotateTargetFromPose(double* entry, const Transform& pose, int32_t kind);
