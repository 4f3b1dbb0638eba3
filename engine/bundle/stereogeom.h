// The relation of the two cameras of a stereo pair at one frame as six values
// (inter-ocular distance, direction, elevation, vergence, tilt and roll of the
// secondary camera seen from the dominant one), and the way back to a pose.
#pragma once

#include <cstdint>

#include "bundle/solvescene.h"
#include "numeric/xform.h"

// Dominance 0 left, 1 right, 2 centre-left, 3 centre-right.
inline double StereoSideSign(int32_t dominance) { return dominance == 1 || dominance == 3 ? 1.0 : -1.0; }
inline double StereoCentring(int32_t dominance) { return dominance == 2 || dominance == 3 ? 1.0 : 0.0; }

// The six values from the world poses of the left and right cameras.
void StereoFromPoses(int32_t dominance, const Transform& left, const Transform& right, StereoGeometry& out);
// The same from the dominant camera's rotation (rows: its axes) against the
// secondary's rotation Rs and the offset q = Rd (Ps - Pd).
void StereoFromRelative(int32_t dominance, const double M[3][3], const double q[3], StereoGeometry& out);
// The secondary camera's pose in the dominant camera's frame: composing it
// with the dominant camera's world pose (relative first) gives the secondary's.
void StereoRelXform(int32_t dominance, const StereoGeometry& g, Transform& out);
// The pair's poses after setting their relation to g: direction > 0 moves the
// right camera, < 0 the left, 0 both about their middle (StereoMoveBoth).
void StereoPlacePair(int32_t dominance, bool leftDominant, int32_t direction, const StereoGeometry& g,
                     const Transform& left, const Transform& right, Transform& newLeft, Transform& newRight);
// H with H * H = t: half the rotation about the same axis, and the origin
// that composes twice to t's.
Transform StereoHalfTransform(const Transform& t);
// Both cameras moved so the secondary sits at relTarget (secondary = rel *
// dominant) while the pose halfway between them stays where it is.
void StereoMoveBoth(const Transform& relActual, const Transform& relTarget, const Transform& dominant,
                    Transform& newDominant, Transform& newSecondary);
// Distance from the dominant camera (centred dominance: from the mid-point of
// the cameras) to where the viewing axes come closest; 0 for parallel axes,
// negative when they meet behind.
double VergenceDistance(int32_t dominance, const StereoGeometry& g);
