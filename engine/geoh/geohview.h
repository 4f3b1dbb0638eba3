// What the seven numbers of a joint show in each view mode (the joint values,
// the lock values, the world placement, the pivot, the limits) and what
// editing one of them does. Entries 0..5 are the pose channels (x, y, z,
// tilt, roll, pan; radians), entry 6 the distance.
#pragma once

#include <cstdint>

class SceneDoc;

// The view modes; -1 is "none chosen".
enum GeoHViewMode : int32_t {
  GEOHVIEW_NONE = -1,
  GEOHVIEW_JOINTSLOCKS = 0,  // joint values, lock values where locked or on a key frame
  GEOHVIEW_JOINTS = 1,       // joint values; distance from the camera
  GEOHVIEW_WORLD = 2,        // the world placement, not editable
  GEOHVIEW_LOCKS = 3,        // the channel curves
  GEOHVIEW_PIVOTPARENT = 4,  // the pivot relative to the parent
  GEOHVIEW_PIVOTWORLD = 5,   // the pivot in the world
  GEOHVIEW_MINIMUMS = 6,
  GEOHVIEW_MAXIMUMS = 7,
};
constexpr int32_t kGeoHViewModes = 8;
// The selector's texts, by mode.
extern const char* const kGeoHViewModeNames[kGeoHViewModes];

// The program-wide mode, 0 at start-up.
int32_t CurrentGeoHViewMode();
void SetCurrentGeoHViewMode(int32_t mode);

// The seven values of the object at the frame; 1, or 0 (all values 0) when
// the hierarchy a mode needs cannot be built or the mode is unknown.
int32_t GetGeoHChannelValues(SceneDoc& doc, int32_t mode, int32_t obj, int32_t frame, double values[7]);

// Applies value to entry c in the mode, inside the caller's undo group; 1
// when applied, 0 when the mode does not allow it (world values, the
// distance outside the lock values, a refused pivot). Pivot edits keep the
// attached meshes in place, and with lockChildren the children too. The
// caller re-tracks the frame.
int32_t SetGeoHChannelValue(SceneDoc& doc, int32_t mode, int32_t c, int32_t obj, int32_t frame, double value,
                            bool lockChildren);
