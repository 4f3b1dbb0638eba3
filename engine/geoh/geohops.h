// Operations on geometric-hierarchy objects that need meshes or the views:
// making an object, scaling a subtree with its meshes, the centre of the
// object's part of its mesh, and the Key button's keys of the pose channels.
// Changes go through the scene database in the caller's undo group.
#pragma once

#include <cstdint>

#include "numeric/xform.h"

class SceneDoc;

// What these operations need of the views. The base class is the headless
// form: nothing is selected.
class GeoHHooks {
 public:
  virtual ~GeoHHooks() = default;
  // Makes the object the current item of the views.
  virtual void SelectObject(SceneDoc& doc, int32_t obj) { (void)doc, (void)obj; }
};
// Installs the hooks (null restores the headless form); answers the previous ones.
GeoHHooks* SetGeoHHooks(GeoHHooks* hooks);
GeoHHooks& CurrentGeoHHooks();

// A new GeoH object on the shot: parented to the shot's camera, a hierarchy
// child of parent unless that is negative or a camera, recording mesh unless
// negative; translation limits of plus and minus the camera's world size, a
// zero key on channels 0-5 at the frame, which becomes a key frame; with
// select the current item. Answers the row, -1 when the shot has no camera.
int32_t CreateGeoHObj(SceneDoc& doc, int32_t shot, int32_t frame, int32_t parent, int32_t mesh, bool select);

// Scales obj and its subtree about their parents: pivot origins (refused for
// a locked object), the x, y and z channel keys, and the attached meshes'
// origins and scales (refused for a locked mesh, whose drawing cache is
// dropped otherwise).
void ScaleGeoH(SceneDoc& doc, int32_t obj, double factor);

// The mesh the object drives: its recorded mesh while the tables are valid
// for it, else the first shown mesh attached to it or its nearest ancestor;
// -1 for none.
int32_t GetGeoHMesh(const SceneDoc& doc, int32_t obj);

// The (weighted) mean of the object's vertices of its mesh at the frame, from
// the mesh's drawing cache; (0, 0, 0) without a mesh.
Vector GeoHCenterOfGravity(SceneDoc& doc, int32_t obj, int32_t frame);

// The Key button: on makes the frame a key frame and keys every unlocked
// pose channel with its node's value, the tree set up at the frame; off
// removes the key frame and those channels' keys at the frame. recurse: the
// same for every descendant. False when obj is locked (nothing below it
// changes either).
bool SetGeoHKeys(SceneDoc& doc, int32_t obj, int32_t frame, bool on, bool recurse);

// Clears the object's painting: its weight-map file and stamp, its recorded
// mesh and its vertex, weight and face tables. No lock test.
void ResetGeoHWeights(SceneDoc& doc, int32_t obj);
// Recomputes the mesh's joint weights from what its hierarchy's objects list
// (the mesh's parent taking the rest); the number of vertices changed, -1
// when the mesh has no hierarchy to weigh.
int32_t RebuildGeoHWeights(SceneDoc& doc, int32_t mesh);
