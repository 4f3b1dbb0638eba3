// The mesh rows as the item handles reach them: transform, scale, segments,
// parent, deletion and the selected-mesh list. Kept in this one place so the
// handles move over to the mesh access layer in one step.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

namespace thingmesh {

bool IsMesh(const SceneDoc& doc, int32_t m);
Transform Trans(const SceneDoc& doc, int32_t m);
// Refused with the locked warning for a locked mesh.
void SetTrans(SceneDoc& doc, int32_t m, const Transform& t);
Vector Scale(const SceneDoc& doc, int32_t m);
void SetScale(SceneDoc& doc, int32_t m, const Vector& s);
Vector Segments(const SceneDoc& doc, int32_t m);
void SetSegments(SceneDoc& doc, int32_t m, const Vector& s);
bool IsPrimitive(const SceneDoc& doc, int32_t m);
// The parent object's pose (identity without a parent; a far mesh keeps only
// the parent's position).
Transform ParentTrans(const SceneDoc& doc, int32_t m, int32_t frame);
void Delete(SceneDoc& doc, int32_t m);
// SCENE_SELMESH in list order (rows that exist).
std::vector<int32_t> Selected(const SceneDoc& doc);
int32_t SelectedCount(const SceneDoc& doc);
// Adds the mesh to, or takes it out of, the sorted list.
void Select(SceneDoc& doc, int32_t m, bool on);
void ClearSelection(SceneDoc& doc);

// The locked warning, for handles whose files cannot include it beside the
// tracker layer.
void ComplainLocked(SceneDoc& doc);

// The root of an object's parent chain (its camera).
int32_t CameraOf(const SceneDoc& doc, int32_t o);

}  // namespace thingmesh

// "Far" on the selected meshes: all of them become far meshes parented to
// the active object's camera, or stop being far when the first one already
// hangs on a camera; each keeps its place in the world. One step "Mesh Far
// or not" (a run of them merges); locked meshes are refused.
void ToggleMeshesFar(SceneDoc& doc, const std::vector<int32_t>& meshes);
