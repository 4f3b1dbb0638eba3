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

// The ray of observation (u, v) at frame f in the tracker's own coordinates:
// unnormalised direction and origin. False for an object in the world whose
// camera record is missing.
bool VRObservationRay(const CrankObj& o, int32_t f, double u, double v, Vector& dir, Vector& origin);
// Places tracker t of object o from its rays over the valid frames (far: the
// mean world direction at the world size); 1 placed and solvable, 0 refused
// (dropped, under two frames, singular, behind the first camera, or farther
// than ten world sizes from the camera path).
int32_t VRTriangulate(Crank& c, int32_t o, int32_t t);

// Directions of the trackers seen at both frames and the rotation found.
struct VRPairRecord {
  Matrix A, B, R;  // A, B: one row per match, R: frame-a to frame-b directions
};
// Rotation between frames a and b of object o from the trackers weighted at
// both: the RMS direction residual over pi (>= 0), -(count + 1) with under
// four matches, -6 when the fit fails, -5 when its decomposition fails.
double VRPairRotation(Crank& c, int32_t o, int32_t a, int32_t b, VRPairRecord& rec, int32_t* count);
