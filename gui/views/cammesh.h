// The camera view's meshes in GDI: wireframes as pen lines, solid meshes
// through the software fragment buffer blended over the frame. The OpenGL
// camera view draws the same passes with its own painters (BatchMeshEdges
// and ForEachVisibleRun give it the index lists and dot runs).
#pragma once

#include "controls/gui.h"

#include <cstdint>

#include "scene/map3d.h"

class SceneDoc;

// One mesh's shown edges of its drawn faces, and its vertex dots, in the mesh
// colour ("Selected Mesh" when selected).
void DrawMeshWireGDI(HDC dc, SceneDoc& doc, int32_t mesh, int32_t frame, Map3DCamView& mapper);
// Every shown mesh over the frame by the document's rendering (DrawMeshes),
// when the view shows meshes.
void DrawCamViewMeshes(HDC dc, HWND window, SceneDoc& doc, const CamViewState& view, int32_t frame);
