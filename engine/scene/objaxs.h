// The object access part of the scene document, and the object attributes not
// covered by the table and path layers: anamorphic distance and its point
// warp, per-frame axis locks with hold and zero-weight flags, soft-lock weights,
// the distance constraint, path-filter settings, alpha levels and the
// projection screen.
//
// Every object operation takes the document and an object row index o; values
// go through the scene database, which records undo. None opens an undo group:
// the calling command does.
#pragma once

#include <cstdint>

#include "foundation/tab.h"
#include "numeric/xform.h"
#include "scene/objpath.h"
#include "scene/objtab.h"

class SceneDoc;

// The object access part is the document itself: including this header gives
// the whole object layer (table, paths, attributes).
using ObjAxs = SceneDoc;

// Axis-lock word bits (element f of OBJ_AXIS_LOCK).
enum : int32_t {
  AXL_X = 1 << 0,
  AXL_Y = 1 << 1,
  AXL_Z = 1 << 2,
  AXL_TILT = 1 << 3,
  AXL_PAN = 1 << 4,
  AXL_ROLL = 1 << 5,
  AXL_FOV = 1 << 6,
  AXL_DIST = 1 << 7,
  AXL_HOLD = 1 << 8,
  AXL_ZWT = 1 << 9,
  AXL_VALUE_BITS = 0xfff,   // bits 0-11
  AXL_KEY_SHIFT = 12,       // bit 12 + b: lock b was keyed at this frame
  AXL_KEY_BITS = 0xfff000,
};

// Keyed-attribute numbers of the soft-lock weights.
enum : int32_t {
  OKA_X = 0,
  OKA_Y = 1,
  OKA_Z = 2,
  OKA_TILT = 3,
  OKA_PAN = 4,
  OKA_ROLL = 5,
  OKA_FOV = 6,
  OKA_DIST = 7,
  OKA_COUNT = 8,
};
// The attribute of keyed-attribute number k (an internal error outside 0..7).
int32_t ObjKeyedAttrId(int32_t k);

// ---- anamorphic distance ----
double GetObjAnaDist(SceneDoc& doc, int32_t o, int32_t frame);
int32_t KeyObjAnaDist(SceneDoc& doc, int32_t o, int32_t frame, double value);
// Replaces the key list by an empty one with the attribute's default element.
void InitObjAnaDistKeys(SceneDoc& doc, int32_t o);
// flags 4: keys from the frame on, 8: every key, else the key at the frame;
// an emptied list gets one key at frame 0 with the default value.
void UnkeyObjAnaDist(SceneDoc& doc, int32_t o, int32_t frame, int32_t flags);
int32_t CountObjAnaDistKeys(SceneDoc& doc, int32_t o);
int32_t FindObjAnaDistKey(SceneDoc& doc, int32_t o, int32_t frame);
// The frame of key i (the default element's frame past the last key).
int32_t GetObjAnaDistKeyFrame(SceneDoc& doc, int32_t o, int32_t i);
void SetObjAnaDistMode(SceneDoc& doc, int32_t o, int32_t mode);
// 0 constant zero, 1 constant non-zero, 2 varying.
int32_t ObjAnaDistState(SceneDoc& doc, int32_t o);
void ResetObjAnaDist(SceneDoc& doc, int32_t o);
// Warps a point of o's space (world space for a camera) as if it were the
// anamorphic distance farther from o's camera, or undoes that.
void ApplyObjAnaDist(SceneDoc& doc, Vector& out, int32_t o, int32_t frame, const Vector& p);
void RemoveObjAnaDist(SceneDoc& doc, Vector& out, int32_t o, int32_t frame, const Vector& p);

// The anamorphic-distance warp of one frame, prepared once for many points.
struct AnaDistWarp {
  int32_t active = 0;
  double D = 0.0;
  double limit = 0.0;  // points at this camera depth or nearer to the camera are left alone
  Transform forward;   // point space to camera space
  Transform inverse;

  void Apply(Vector& out, const Vector& p) const;
  void Remove(Vector& out, const Vector& p) const;
};
// For the vertices of a mesh seen by camera o (T, when given, first maps the
// vertices); scale multiplies by the mesh's MESH_SCALE first.
void MakeAnaDistWarp(AnaDistWarp& w, SceneDoc& doc, int32_t o, int32_t mesh, const Transform* T, int32_t frame,
                     bool scale);
// For points in the space of T seen by camera o.
void MakeAnaDistPointWarp(AnaDistWarp& w, SceneDoc& doc, int32_t o, const Transform& T, int32_t frame);

// ---- soft-lock weights, distance constraint, path filter ----
// Weight k at the frame; negative values read as 0.
double GetObjKeyedAttr(SceneDoc& doc, int32_t k, int32_t o, int32_t frame);
int32_t KeyObjKeyedAttr(SceneDoc& doc, int32_t k, int32_t o, int32_t frame, double value);
void UnkeyObjKeyedAttr(SceneDoc& doc, int32_t k, int32_t o, int32_t frame, int32_t flags);
int32_t FindObjKeyedAttrKey(SceneDoc& doc, int32_t k, int32_t o, int32_t frame);
double GetObjDistCns(SceneDoc& doc, int32_t o, int32_t frame);
int32_t KeyObjDistCns(SceneDoc& doc, int32_t o, int32_t frame, double value);
void UnkeyObjDistCns(SceneDoc& doc, int32_t o, int32_t frame, int32_t flags);
double GetObjFiltFrq(SceneDoc& doc, int32_t o, int32_t frame);
int32_t KeyObjFiltFrq(SceneDoc& doc, int32_t o, int32_t frame, double value);
void UnkeyObjFiltFrq(SceneDoc& doc, int32_t o, int32_t frame, int32_t flags);
double GetObjFiltStr(SceneDoc& doc, int32_t o, int32_t frame);
int32_t KeyObjFiltStr(SceneDoc& doc, int32_t o, int32_t frame, double value);
void UnkeyObjFiltStr(SceneDoc& doc, int32_t o, int32_t frame, int32_t flags);
void InitObjSoftWeights(SceneDoc& doc, int32_t o);
void InitObjPathFilter(SceneDoc& doc, int32_t o);
// The filter's initial state: one frequency key (5 Hz) and one strength key
// (1.0), both at frame 0, and no channel enabled.
void ResetObjFilter(SceneDoc& doc, int32_t o);
// Index of the frequency or strength key exactly at the frame, or -1.
int32_t FindObjFiltFrqKey(SceneDoc& doc, int32_t o, int32_t frame);
int32_t FindObjFiltStrKey(SceneDoc& doc, int32_t o, int32_t frame);

// ---- axis locks ----
// Sets the locks of mask m to the values v at frame f, keyed there, and lets
// them flow forward until a frame that keys them again.
void SetObjAxisLockAt(SceneDoc& doc, int32_t o, int32_t f, int32_t v, int32_t m);
// Makes the locks of m constant from f on, at their value at f - 1, unkeyed.
void PropagateObjAxisLocks(SceneDoc& doc, int32_t o, int32_t f, int32_t m);
// The lock word at frame f (0 past the list's end).
int32_t GetObjAxisLockAt(const SceneDoc& doc, int32_t o, int32_t f);
// Bits 0-11: locks used somewhere in the shot; bits 12-23: locks that change.
int32_t ObjAxisLockSummary(SceneDoc& doc, int32_t o);
// Hold flags of frames a..b (flags[i], 1 in a hold region, minus its
// transition frames) and the (start, end-exclusive) pairs of the hold runs.
void ObjHoldFrames(SceneDoc& doc, int32_t o, int32_t a, int32_t b, Tab<int32_t>& boundaries, Tab<int32_t>& flags);
// Whether a lock or weight key of o or of its camera sits at the frame.
bool ObjHasLockKeyAt(SceneDoc& doc, int32_t o, int32_t frame);

// ---- alpha level, projection screen ----
bool ObjOwnsAlphaLevel(SceneDoc& doc, int32_t o, double x);
double GetObjPscnDistance(SceneDoc& doc, int32_t o, int32_t frame);
void SetObjPscnMode(SceneDoc& doc, int32_t o, int32_t v);
void SetObjPscnHGrid(SceneDoc& doc, int32_t o, int32_t v);
void SetObjPscnVGrid(SceneDoc& doc, int32_t o, int32_t v);
void SetObjPscnDist(SceneDoc& doc, int32_t o, double v);
void ClearObjPscnTarget(SceneDoc& doc, int32_t o);
