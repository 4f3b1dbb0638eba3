// Stereo geometry of a shot: the six channels (0 distance, 1 direction,
// 2 elevation, 3 vergence, 4 tilt, 5 roll) with their weights and solving
// modes, and the per-frame axis-lock words. The pair lookups themselves are
// in scene/objects.h.
//
// Axis-lock word of a frame: bits 0-7 the state in force (bit k the lock of
// channel k, bit 6 the distance hold, bit 7 the vergence hold), bits 16-23
// which of them are keyed at the frame; an unkeyed bit inherits from the
// frame before. Frames past the end of the list read as 0.
#pragma once

#include <cstdint>

class SceneDb;

// The other eye of a matched pair, else -1.
int32_t StereoOtherShot(const SceneDb& db, int32_t shot);
// Stores the stereo role: 0 none, 1 left eye, 2 right eye.
void SetShotStereo(SceneDb& db, int32_t shot, int32_t role);

// Value channel k (attribute 90 + k) and weight channel k (96 + k). Key sets
// the key at the frame and answers its index; Unkey deletes keys (8 every
// key, 4 the frame and later, else the key at the frame), leaving one key at
// frame 0 with the default; KeyIndex answers the key exactly at the frame, or -1.
double StereoValueAt(const SceneDb& db, int32_t k, int32_t shot, int32_t frame);
int32_t KeyStereoValue(SceneDb& db, int32_t k, int32_t shot, int32_t frame, double v);
void UnkeyStereoValue(SceneDb& db, int32_t k, int32_t shot, int32_t frame, int32_t flags);
int32_t StereoKeyIndex(const SceneDb& db, int32_t k, int32_t shot, int32_t frame);
double StereoWeightAt(const SceneDb& db, int32_t k, int32_t shot, int32_t frame);
int32_t KeyStereoWeight(SceneDb& db, int32_t k, int32_t shot, int32_t frame, double v);
void UnkeyStereoWeight(SceneDb& db, int32_t k, int32_t shot, int32_t frame, int32_t flags);
int32_t StereoWeightKeyIndex(const SceneDb& db, int32_t k, int32_t shot, int32_t frame);

// New, empty stereo storage: value lists (distance 0.065, others 0), weight
// lists (60), the lock list, dominance 1 and every mode 0; no keys.
void InstallStereoGeometry(SceneDb& db, int32_t shot);
// The same, then one key at frame 0 in every value and weight list and no
// keyed lock bits.
void ResetStereoGeometry(SceneDb& db, int32_t shot);

// Whether anything of the stereo geometry that its modes use is keyed at the frame.
bool StereoFrameHasKey(const SceneDb& db, int32_t shot, int32_t frame);
// Axis-lock word of the frame (0 past the end of the list).
int32_t StereoAxisLockWord(const SceneDb& db, int32_t shot, int32_t frame);
// Keys the bits of mask at the frame to their values in bits and carries the
// change to the following frames up to the next key of each bit.
void SetStereoAxisLock(SceneDb& db, int32_t shot, int32_t frame, int32_t bits, int32_t mask);
// From the frame on, the bits lose their keys and take their state from the
// frame before.
void UnkeyStereoAxisLock(SceneDb& db, int32_t shot, int32_t first, int32_t bits);
// Over the active range: the OR of the lock states, and in bits 16-23 the
// bits set on some but not all frames; 0 for an empty list.
int32_t StereoAxisLockSummary(const SceneDb& db, int32_t shot);
