// Rows of geometric-hierarchy objects (OBJ_SOLVEMD 10): their attribute
// groups and defaults, the tree of RUID links, pivots and world poses, the
// binding to a mesh's vertices, the tracking settings, the seven pose
// channels with their limits, joint locks and key frames, and the re-reading
// of the transition lists when the scene's tracking direction changes.
//
// Every operation takes the document and an object row. Changes go through
// the scene database (undo is recorded in the caller's group; none is opened
// here). A setter of an object whose OBJ_GEOHLOCK is set changes nothing of
// it and calls ComplainLocked; getters never test the lock. Transition lists
// are read in the scene's direction (SCENE_GEOHBWD).
//
// Poses: points are row vectors and a*b applies a first. P is OBJ_PIVOT, J
// the joint transform of the channels at a frame, W(parent) the parent's path
// sample (solved, else seed; identity for a root). The object's world pose is
// J * P * W(parent); the pivot's world placement is P * W(parent).
//
// Walks over parents and descendants stop at an object already met, so a
// damaged scene file (a parent cycle, a child listed twice) cannot loop;
// RUIDs that find no row are skipped.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

// Pose channels: 0-2 x, y, z; 3 tilt, 4 roll, 5 pan (radians); 6 distance.
constexpr int32_t kGeoHChannels = 7;
// Attribute groups of InitObjGeoHAttrs.
enum GeoHAttrGroup : int32_t {
  GEOH_GROUP_POSE = 0x1,      // 64-93, then the mesh binding 94-102
  GEOH_GROUP_ERROR = 0x2,     // 103
  GEOH_GROUP_KEYS = 0x4,      // 104
  GEOH_GROUP_LINKS = 0x8,     // 105, 106
  GEOH_GROUP_FINE = 0x10,     // 107
  GEOH_GROUP_KEYEVERY = 0x20, // 108
  GEOH_GROUP_SEARCH = 0x40,   // 109-112
  GEOH_GROUP_SPINNY = 0x80,   // 113
  GEOH_GROUP_DEFORM = 0x100,  // 114
  GEOH_GROUP_DONTTRACK = 0x200,  // 137
  GEOH_GROUP_ALL = -1,
};
// Channel-key and lock-key removal modes.
constexpr int32_t kGeoHAtFrame = 0, kGeoHFromFrame = 4, kGeoHAll = 8;

// ---- attributes ----
void InitObjGeoHAttrs(SceneDoc& doc, int32_t obj, int32_t bits);
void InitGeoHMeshAttrs(SceneDoc& doc, int32_t obj);
void InitGeoHDontTrack(SceneDoc& doc, int32_t obj);
// The next display colour (0x00BBGGRR) of the program-wide hue wheel: the hue
// starts at 64 and steps by 241 modulo 576.
int32_t NextGeoHColor();

// ---- tree ----
// The GeoH parent's row, -1 for a root (or a parent RUID that finds no row).
int32_t GetGeoHParent(const SceneDoc& doc, int32_t obj);
// Moves obj under parent (-1: none); no lock test, the pivot stays. Refused
// (false, nothing changed) when parent is obj or one of its descendants.
bool SetGeoHParent(SceneDoc& doc, int32_t obj, int32_t parent);
void AddGeoHChild(SceneDoc& doc, int32_t parent, int32_t child);
// The rows of OBJ_CHILDREN in list order (unresolved RUIDs and repeats left out).
std::vector<int32_t> GeoHChildren(const SceneDoc& doc, int32_t obj);
// obj and its descendants, depth first in OBJ_CHILDREN order, each once.
std::vector<int32_t> GeoHSubtree(const SceneDoc& doc, int32_t obj);
// Re-parents keeping the pivot's world placement at the frame; shot >= 0
// moves the object (with its subtree) to that shot. False when refused.
bool ReparentGeoHKeepWorld(SceneDoc& doc, int32_t obj, int32_t frame, int32_t parent, int32_t shot);
bool GeoHAffectsParent(const SceneDoc& doc, int32_t obj, int32_t frame);
bool SetGeoHAffectsParent(SceneDoc& doc, int32_t obj, int32_t frame, bool on);

// ---- pivots and poses ----
Transform GetGeoHPivot(const SceneDoc& doc, int32_t obj);
bool SetGeoHPivot(SceneDoc& doc, int32_t obj, const Transform& pivot);
// W(parent) at the frame: the parent's path sample, identity for a root.
Transform GetGeoHParentWorld(const SceneDoc& doc, int32_t obj, int32_t frame);
Transform GetGeoHPivotWorld(const SceneDoc& doc, int32_t obj, int32_t frame);
// J of the channel values at the frame.
Transform GetGeoHJoint(const SceneDoc& doc, int32_t obj, int32_t frame);
// The six pose-channel values of a joint transform: its origin, then
// AnglesYXZ.
void GeoHJointChannels(const Transform& joint, double out[6]);
Transform GeoHJointFromChannels(const double ch[6]);
bool MoveGeoHPivot(SceneDoc& doc, int32_t obj, int32_t frame, const Transform& newPivotWorld, bool withChildren);
void TransformGeoHChildPivots(SceneDoc& doc, int32_t obj, const Transform& m);
void TransformGeoHMeshes(SceneDoc& doc, int32_t obj, const Transform& m);
bool SetGeoHPivotWorld(SceneDoc& doc, int32_t obj, int32_t frame, const Transform& pivotWorld);

// ---- mesh binding and weight tables ----
// Records the mesh (-1: none) and its vertex and face counts; no lock test.
void SetGeoHMesh(SceneDoc& doc, int32_t obj, int32_t mesh);
bool IsGeoHMeshValid(const SceneDoc& doc, int32_t obj, int32_t mesh);
// SetGeoHMesh(newMesh) on obj and each descendant valid for oldMesh;
// answers how many changed.
int32_t RetargetGeoHMesh(SceneDoc& doc, int32_t obj, int32_t oldMesh, int32_t newMesh);
void AddGeoHMesh(SceneDoc& doc, int32_t obj, int64_t meshRuid);
int32_t GeoHMeshCount(const SceneDoc& doc, int32_t obj);
// Rebuilds the tables for the mesh from a per-vertex member mask (null: keep
// the listed vertices, dropping those outside the mesh) and optional
// per-vertex weights; no lock test.
void InitGeoHWeights(SceneDoc& doc, int32_t obj, int32_t mesh, const uint8_t* mask, const float* weights);
int32_t GeoHWeightCount(const SceneDoc& doc, int32_t obj);
int32_t GeoHVertexCount(const SceneDoc& doc, int32_t obj);
int32_t GeoHVertexAt(const SceneDoc& doc, int32_t obj, int32_t i);
// Position of vertex in OBJ_GEOHVERTS, or -1 and (insertAt) where it would go.
int32_t FindGeoHVertex(const SceneDoc& doc, int32_t obj, int32_t vertex, int32_t* insertAt = nullptr);
void SetGeoHDontTrackAt(SceneDoc& doc, int32_t obj, int32_t i, int32_t value);

// ---- settings ----
int32_t GetGeoHFine(const SceneDoc& doc, int32_t obj);
// Writes obj, then each descendant; a locked one is skipped, its children not.
void SetGeoHFine(SceneDoc& doc, int32_t obj, int32_t value);
// Writes obj, then each descendant; stops below (and at) a locked one.
void SetGeoHKeyEvery(SceneDoc& doc, int32_t obj, int32_t frames);
int32_t GetGeoHKeyEvery(const SceneDoc& doc, int32_t obj);
int32_t GetGeoHSpinny(const SceneDoc& doc, int32_t obj);
bool SetGeoHSpinny(SceneDoc& doc, int32_t obj, int32_t value);
int32_t GetGeoHCareful(const SceneDoc& doc, int32_t obj);
bool SetGeoHCareful(SceneDoc& doc, int32_t obj, int32_t value);
int32_t GetGeoHUnbound(const SceneDoc& doc, int32_t obj);
bool SetGeoHUnbound(SceneDoc& doc, int32_t obj, int32_t value);
int32_t GetGeoHDeformMode(const SceneDoc& doc, int32_t obj);
// OBJ_SCNERR = RMS of the non-negative per-frame errors inside the shot's range.
void UpdateGeoHError(SceneDoc& doc, int32_t obj);

// ---- pose channels ----
double GetGeoHMin(const SceneDoc& doc, int32_t obj, int32_t c);
double GetGeoHMax(const SceneDoc& doc, int32_t obj, int32_t c);
bool SetGeoHMin(SceneDoc& doc, int32_t obj, int32_t c, double value);
bool SetGeoHMax(SceneDoc& doc, int32_t obj, int32_t c, double value);
double GetGeoHChannel(const SceneDoc& doc, int32_t obj, int32_t c, int32_t frame);
// Sets or replaces the key at the frame (not clamped to the limits).
bool KeyGeoHChannel(SceneDoc& doc, int32_t obj, int32_t c, int32_t frame, double value);
// mode kGeoHAtFrame, kGeoHFromFrame or kGeoHAll.
bool UnkeyGeoHChannel(SceneDoc& doc, int32_t obj, int32_t c, int32_t frame, int32_t mode);
int32_t FindGeoHChannelKey(const SceneDoc& doc, int32_t obj, int32_t c, int32_t frame);
bool IsGeoHChannelLocked(const SceneDoc& doc, int32_t obj, int32_t c, int32_t frame);
bool SetGeoHChannelLocked(SceneDoc& doc, int32_t obj, int32_t c, int32_t frame, bool locked);
// Answers what the key-list remover answers, 0 when refused.
int32_t RemoveGeoHLockKeys(SceneDoc& doc, int32_t obj, int32_t c, int32_t frame, int32_t mode);
int32_t FindGeoHLockKey(const SceneDoc& doc, int32_t obj, int32_t c, int32_t frame);

// ---- key frames ----
bool SetGeoHKeyFrame(SceneDoc& doc, int32_t obj, int32_t frame, bool on);
// mode 4: every key frame at or after the frame; else the one at it. 1, or 0
// when refused.
int32_t ClearGeoHKeyFrames(SceneDoc& doc, int32_t obj, int32_t frame, int32_t mode);
int32_t FindGeoHKeyFrame(const SceneDoc& doc, int32_t obj, int32_t frame, int32_t* insertAt = nullptr);
// Keys the pose channels so that the world pose at the frame becomes world;
// without force, locked channels keep their keys. False when refused.
bool SetGeoHPoseKeys(SceneDoc& doc, int32_t obj, int32_t frame, const Transform& world, bool force);
// Frames in first..last with a channel key, a lock or affects-parent
// transition, or a key frame; sorted, each once.
void CollectGeoHKeyFrames(const SceneDoc& doc, int32_t obj, int32_t first, int32_t last, std::vector<int32_t>& out);
// Nearest frame after (before) the given one with a channel key, a lock
// transition or a key frame; -1 when none.
int32_t NextGeoHKeyFrame(const SceneDoc& doc, int32_t obj, int32_t frame);
int32_t PrevGeoHKeyFrame(const SceneDoc& doc, int32_t obj, int32_t frame);
// Re-expresses the lock and affects-parent lists for the new direction.
void FlipGeoHTransitions(SceneDoc& doc, int32_t obj, bool backwards);
