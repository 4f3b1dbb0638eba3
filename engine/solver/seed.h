// Seeding a solve: each object's first estimate by its solve mode (automatic
// estimation, refinement of a solved path, tripod, seed points, a seed path;
// stereo pairs once two-camera seeding exists), the checks after seeding and
// the growth of the solution over the shot (the Crank members of
// bundle/crank.h), plus the per-frame tracker-count thresholds of the
// tracker displays.
#pragma once

#include <cstdint>

class LensScene;
class ObjectScene;

struct TrackerCounts {
  int32_t good = 6, minimum = 4;          // ordinary frames
  int32_t holdGood = 3, holdMinimum = 2;  // hold-region frames and tripod objects
};
// Thresholds of object row o from its solve mode and its camera's lens mode.
TrackerCounts TrackerCountThresholds(const ObjectScene& objects, const LensScene& lenses, int32_t o);
