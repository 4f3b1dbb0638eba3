// Moving a camera's or moving object's solution in the scene document by a
// similarity (a scale about the origin, then a rigid transform), with
// everything whose coordinates hang on it: its paths, trackers, meshes, its
// stereo partner, cameras tied to it by tracker links, the moving objects of a
// camera and hierarchy children. Changes go through undoable setters inside
// the caller's undo group.
#pragma once

#include <cstdint>

#include "foundation/tab.h"
#include "numeric/xform.h"

class SceneDoc;

namespace zv {

enum : int32_t {
  kMoveWorld = 0,          // T is a world-space move
  kMoveLocalAtFrame = 1,   // new local coordinates: the world ones at the frame, mapped by T
  kMoveLocal = 2,          // T acts on the local coordinates; the path is left alone
  kMoveNoPartner = 0x1000,  // do not follow the stereo partner
  kMoveSecondary = 0x2000,  // a follow-up call: meshes without a parent object stay
};

// Moves object o (camera or moving object): positions times x, then T. frame:
// the reference frame of a moving object's pose and of meshes keeping their
// world placement (< 0: none). moveAllMeshes: every mesh of the object moves,
// not only "TrackerMesh" ones. Answers 0.
int32_t MoveObjectScene(SceneDoc& doc, int32_t& o, int32_t frame, double x, const Transform& T, int32_t flags,
                        int32_t moveAllMeshes);

// The camera that o's linked trackers point into: -1 when none, or when a
// second, different object turns up.
int32_t SceneLinkedObject(const SceneDoc& doc, int32_t o);

// Hierarchy children of a moved object, and the hierarchy tools' re-solves.
// Headless: nothing to scale or re-solve.
class MoveObjHooks {
 public:
  virtual ~MoveObjHooks() = default;
  // Scales a hierarchy child's joints by x.
  virtual void ScaleGeoH(SceneDoc& doc, int32_t child, double x) { (void)doc, (void)child, (void)x; }
  // Re-solves the hierarchy holding obj at the frame in the given direction
  // (-99: the scene's); 0 when nothing was solved.
  virtual int32_t GeoHTrackFrame(SceneDoc& doc, int32_t obj, int32_t frame, int32_t direction) {
    return (void)doc, (void)obj, (void)frame, (void)direction, 0;
  }
};
// Installs the hooks (null restores the headless default); returns the previous ones.
MoveObjHooks* SetMoveObjHooks(MoveObjHooks* hooks);
MoveObjHooks& CurrentMoveObjHooks();

// ---- small helpers ----
inline void TabDblAppend(Tab<double>& t, double v) { t.Append(v); }
inline uint8_t* TabByteAt(Tab<uint8_t>& t, int32_t i) { return &t[i]; }
inline void Vec3ScaleInPlace(Vector& v, double k) { v = Vector(v.x * k, v.y * k, v.z * k); }

}  // namespace zv
