// Moving the seeds of the active object's selected trackers along their camera
// rays: the nudge towards or away from the camera and the alignment of the
// seeds onto the lines of sight through their 2-D positions.
#pragma once

#include <cstdint>

class SceneDoc;

// For every selected tracker of the active object, at the frame: a lock code
// with bit 3 first zeroes the locked coordinates of the seed; any lock code
// with one of bits 0-2 becomes 7; an unlocked tracker that is not a seed
// becomes one, from its solved position when solved. Then, with align (or
// for a tracker that just became a seed from an unsolved state), the seed
// moves onto the camera's line of sight through the tracker's 2-D position at
// its previous distance (far trackers: at the world size); otherwise its
// offset from the camera (far trackers: the seed itself) is multiplied by
// factor, and a factor of exactly 1 leaves it as it is. Seeds of trackers on
// moving objects are kept in the object's coordinates. Records into the
// caller's undo group.
void PlaceSelTrkSeeds(SceneDoc& doc, int32_t frame, double factor, bool align);
