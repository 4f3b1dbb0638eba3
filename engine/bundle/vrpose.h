// Pose routines of 360-degree cameras, whose observations are directions: one
// damped pose step of a frame against the tangent residuals of its trackers,
// and the rotation of a frame from its far trackers alone.
#pragma once

#include <cstdint>

#include "bundle/crank.h"

// Step of frame f of object o scaled by x; rec keeps the system between calls
// and reuse applies the step solved last. 0 step taken, 1 taken and
// converged, 255 failed (nothing changed).
int32_t VRPoseStep(Crank& c, double x, int32_t o, int32_t f, FrameStepScratch& rec, bool reuse);
// pathRot[f] from at least 3 solved far trackers seen at f (pathPos[f] zero);
// false with fewer or when the fit is a reflection.
bool VRRotationFromFar(Crank& c, int32_t o, int32_t f);
