// How many usable trackers per frame an object's solver mode needs.
#pragma once

#include <cstdint>

class SceneDb;

// good: the count from which a frame is well covered; poor: the count below
// which it is bad. Tripod modes 3 and 2, individual mocap 1 and 0, GeoH
// tracking 0 and 0, every other mode 6 (7 for a camera with lens mode 2) and 4.
// A mode above the known ones is an internal error (answered as the others).
void SolveTrackerCountLimits(const SceneDb& doc, int32_t object, int32_t& good, int32_t& poor);
