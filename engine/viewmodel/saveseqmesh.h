// The sequence writer's meshes: the shown meshes of a frame drawn at twice the
// picture's size into the writer's sample buffer, wireframe or solid, on any
// worker of the writer with private mesh caches.
#pragma once

#include <cstdint>

#include "shots/saveseq.h"

class SceneDoc;

// Draws the camera's shown meshes at frame f into samples (2w x 2h of
// 0xAARRGGBB, rowLength a row, bottom row first). False when nothing could
// be drawn (no camera, or memory ran out).
bool DrawMeshSamples(SceneDoc& doc, int32_t camera, int32_t frame, bool solid, uint32_t* samples, int32_t rowLength,
                     int32_t w, int32_t h);

// Installs the mesh drawing over the writer's hooks installed before (their
// other answers stay); answers those. Uninstall with SetSaveSeqHooks.
SaveSeqHooks* InstallSaveSeqMeshHooks();
