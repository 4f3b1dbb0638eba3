// Key, lock and enable rows of geometric-hierarchy objects (OBJ_SOLVEMD 10):
// the affect-parent enable track, the key-frame list, the per-parameter lock
// enables and lock values, and the joint evaluation the channels show.
//
// Joint parameters: 0-2 translation x, y, z; 3-5 the rotation angles in
// radians in the joint's own order; 6 the distance. Every setter refuses an
// object whose OBJ_GEOHLOCK is set with ComplainLocked and changes nothing;
// changes go through the database inside the caller's undo group. Enable and
// lock tracks are read in the scene's direction (SCENE_GEOHBWD).
#pragma once

#include <cstdint>

#include "numeric/xform.h"
#include "scene/geohobj.h"

class SceneDoc;

// Joint parameters of one object.
constexpr int32_t kGeoHParams = 7;
// Lock values of parameter p: a key list at OBJ_GEOHCHAN + p; lock enables:
// a transition list at OBJ_GEOHLOCKS + p.

bool IsGeoHObject(const SceneDoc& doc, int32_t o);
// OBJ_GEOHLOCK is set.
bool IsGeoHObjectLocked(const SceneDoc& doc, int32_t o);
// The scene tracks geometric hierarchies backwards.
bool GeoHBackward(const SceneDoc& doc);

// ---- affect parent ----
bool IsGeoHEnabled(const SceneDoc& doc, int32_t o, int32_t frame);
// The state from the frame on; false when refused.
bool SetGeoHEnabled(SceneDoc& doc, int32_t o, int32_t frame, bool on);
// Removes the transition at the frame (flags as BinKeys::RemoveKey).
bool UnkeyGeoHEnabled(SceneDoc& doc, int32_t o, int32_t frame, int32_t flags);
// Whether a transition of the enable track sits exactly at the frame.
bool IsGeoHEnabledKeyed(const SceneDoc& doc, int32_t o, int32_t frame);

// ---- key frames (sorted OBJ_GEOHKEYS; FindGeoHKeyFrame, SetGeoHKeyFrame) ----
// Removes the frame, or with flag 4 every frame from it on; false when refused.
bool UnkeyGeoHKeyFrame(SceneDoc& doc, int32_t o, int32_t frame, int32_t flags);

// ---- parameter locks ----
// The list keeps "locked" for the distance and "unlocked" for 0-5.
bool IsGeoHLocked(const SceneDoc& doc, int32_t o, int32_t p, int32_t frame);
bool IsGeoHLockKeyed(const SceneDoc& doc, int32_t o, int32_t p, int32_t frame);
// Locks or unlocks parameter p from the frame on; false when refused.
bool SetGeoHLocked(SceneDoc& doc, int32_t o, int32_t p, int32_t frame, bool locked);
bool UnkeyGeoHLocked(SceneDoc& doc, int32_t o, int32_t p, int32_t frame, int32_t flags);
// Keys the value parameter p is held to (radians for 3-5); false when refused.
bool SetGeoHLockValue(SceneDoc& doc, int32_t o, int32_t p, int32_t frame, double value);
// Deletes the first lock-value key of parameter p at the frame (no default key
// is left behind); false when refused.
bool UnkeyGeoHLockValue(SceneDoc& doc, int32_t o, int32_t p, int32_t frame);
// Rewrites the key type of the lock-value key exactly at the frame, when there
// is one; false when refused.
bool SetGeoHLockValueKeyType(SceneDoc& doc, int32_t o, int32_t p, int32_t frame, int32_t type);

// ---- the hierarchy ----
// One joint evaluated at a frame: its six joint parameters and the world
// positions of the joint and of its root camera.
struct GeoHJointPose {
  double params[6] = {};
  Vector world, camera;
};

// What the rows need of geometric-hierarchy tracking. The base class is the
// headless form: there is no hierarchy to build, so joints have no pose and
// joint edits change nothing.
class GeoHJointHooks {
 public:
  virtual ~GeoHJointHooks() = default;
  // Builds the hierarchy holding o, evaluates it at the frame and frees it;
  // false when it cannot be built.
  virtual bool EvalGeoHJoint(SceneDoc& doc, int32_t o, int32_t frame, GeoHJointPose& out);
  // Poses the joint so that parameter i has the value at the frame and keys
  // the object's solved-path sample there (mode 1; the distance is ignored);
  // answers 1 when written.
  virtual int32_t SetGeoHChannelValue(SceneDoc& doc, int32_t o, int32_t mode, int32_t i, int32_t frame,
                                      double value, int32_t flags);
};
// Installs the hooks (null restores the headless form); answers the previous ones.
GeoHJointHooks* SetGeoHJointHooks(GeoHJointHooks* hooks);
GeoHJointHooks& CurrentGeoHJointHooks();
