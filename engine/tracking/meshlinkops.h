// Mesh edits driven by trackers at a frame: linking vertices and trackers
// that coincide in a camera's image, linking one vertex while moving, scaling
// and turning the mesh onto its tracker, punching a solved tracker into the
// face its line of sight hits, and triple links of a fitted card. Changes go
// through the scene database inside the caller's undo group.
#pragma once

#include <cstdint>

class SceneDoc;
class Str;
class TrkAxs;

namespace zv {

// Links each selected vertex to the nearest tracker of the camera in the
// image (within the tracker's size), snapping it onto a solved tracker.
int32_t LinkSelectedVertices(SceneDoc& doc, TrkAxs& trk, int32_t mesh, int32_t camera, int32_t frame);
// Links each selected tracker to every vertex lying on it in the image.
int32_t LinkSelectedTrackers(SceneDoc& doc, TrkAxs& trk, int32_t mesh, int32_t camera, int32_t frame);
// 1 on success; 0 with a message and the scene unchanged.
int32_t AddLinkAndAlign(SceneDoc& doc, int32_t mesh, int32_t tracker, int32_t frame, Str& message);
// 1 when a vertex was inserted at the tracker's solved position.
int32_t PunchTracker(SceneDoc& doc, int32_t mesh, int32_t tracker, int32_t frame);
// 1 when a triple link to the card's corners was added.
int32_t AddCardTripleLink(SceneDoc& doc, int32_t mesh, int32_t tracker, int32_t frame);

}  // namespace zv
