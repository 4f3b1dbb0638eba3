// The scene side of the perspective view's test doors: the set-ups they make
// (each one undo step) and the texts they write about the scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"

class Perspect;
class SceneDoc;

// Meshes 2 and 3 selected (meshes) or nothing selected; no current item.
// One undo step, "Frame set-up".
void PerspDoorSelectMeshes(SceneDoc& doc, bool meshes);

// Item n of the drag scene made current, one undo step "Drag set-up": 0 mesh
// 0 alone, 1 meshes 0 and 1 selected (0 current), 2 object 1, 3 light 0 as a
// point light, 4 light 0 as a directional light 40 ahead of the view camera
// view, 5 extra point 0, 9 mesh 1 alone.
void PerspDoorDragItem(SceneDoc& doc, int32_t n, const Transform& view);

// The shot of the camera gets aspect 1, one undo step "Shot aspect"; false
// (nothing done) when the camera has no shot row.
bool PerspDoorSquareShot(SceneDoc& doc, int32_t camera);

// One line a row at frame: "mesh m" and its world transform's twelve
// numbers, "object o" and its transform's, "extra e x y z", "light l kind x y
// z"; then "arrow id" and the world ends of each shaft of the handles shown
// (of every selected mesh, else of the current item).
std::string PerspDoorPlacements(Perspect& v, SceneDoc& doc, int32_t frame);

// The selection and the undo history as the tools' door writes them: "undo"
// the newest step, "active" the active object, "selected" and "links" (t:link)
// of the selected trackers, "play" the play range, "seed t x y z locks" of each
// seed tracker at frame in the world, "pair t partner object u v aspect" of
// each stereo tracker ("- -" without a key at frame), "pin mesh i u v",
// "meshes" selected, then "step n" (4 newest) and "redo n" (2) names.
std::string PerspDoorSelectionText(SceneDoc& doc, int32_t frame);

// The mesh rows selected, in row order.
std::vector<int32_t> PerspDoorSelectedMeshes(const SceneDoc& doc);

// The scene written to path; false when it could not be.
bool PerspDoorWriteScene(const SceneDoc& doc, const char* path);
