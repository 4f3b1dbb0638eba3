// The two frames an object is first estimated from: a pair that shares
// enough trackers and shows enough parallax, measured by how badly a 2-D
// affine map carries one frame's tracker positions onto the other's. The
// user's start and end seed frames and their automatic switches are honoured
// and the frames picked are written back to the object.
#pragma once

#include <cstdint>

#include "numeric/matrix.h"

class Crank;

// Work buffers of one choice, reused by every measurement.
struct LsqScratch {
  Matrix A, x, b;
};

// Defaults of the short-pair fallback when the configuration lacks a key.
enum : int32_t { SEEDPAIR_MIN_DISTANCE = 10, SEEDPAIR_MIN_SHARED = 8, SEEDPAIR_MAX_FRAME = 200 };
constexpr double SEEDPAIR_MIN_FRACTION = 0.5;

// Frames between the start frames tried when both seed frames are automatic
// (0 with fewer than 2 frames).
int32_t SeedStartStride(int32_t nframe);
// Frame indexes A and B of object o; false when no pair will do.
bool ChooseSeedFrames(Crank& c, int32_t o, int32_t* A, int32_t* B);
// RMS misfit of the affine map from frame A to B over the trackers both see
// (n gets their number): -(n + 1) with 3 or fewer, -5 on a singular system,
// -6 for a 360-degree camera (not measured here).
double PairPerspectiveMeasure(Crank& c, int32_t o, int32_t A, int32_t B, LsqScratch& s, int32_t* n);
int32_t CountSharedTrackers(Crank& c, int32_t o, int32_t A, int32_t B);
// The pair of most perspective among all that share enough trackers, taken
// when it reaches a quarter of the threshold (frames with skip set are not
// used; skip may be null), announced in the log.
bool SeedFramesWidest(Crank& c, int32_t o, const uint8_t* skip, double threshold, int32_t* A, int32_t* B);
// A short pair with enough shared trackers, announced in the log.
bool SeedFramesLittlePerspective(Crank& c, int32_t o, int32_t* A, int32_t* B);
