// The 3-D position of a tracker from the solved frames of its object: the
// lock position of a fully locked tracker, the mean viewing direction of a
// far one, and for a near one three passes of depth-weighted linear least
// squares with rejection behind a camera and beyond the baseline's parallax.
// A tracker and its partner on the other camera of a stereo pair are placed
// together from both cameras' frames.
#pragma once

#include <cstdint>

class Crank;

// Places tracker t (an index into the object's trackers) of object o; false
// leaves it unsolved.
bool TriangulateTracker(Crank& c, int32_t o, int32_t t);
// Places t1 of o1 and its partner t2 of o2 at one position; the two objects
// have the same frame count.
bool TriangulateStereoPair(Crank& c, int32_t o1, int32_t t1, int32_t o2, int32_t t2);
// Places tracker t of object o of a 360-degree camera from its rays; false
// leaves it unsolved.
bool TriangulateVRTracker(Crank& c, int32_t o, int32_t t);
