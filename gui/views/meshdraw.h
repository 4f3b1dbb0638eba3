// Meshes and moving-object markers of the camera view and the orthographic
// viewports on a device context, by the document's rendering: the GDI solid
// painter, the cartoon outline, the viewport wireframe, the fragment-buffer
// routines, and the OpenGL marker of the camera view's OpenGL painter.
#pragma once

#include "controls/gui.h"

#include <cstdint>

#include "scene/map3d.h"

class SceneDoc;

// Draws the shown meshes into dc: for the camera view (cam, its window) when
// no viewport state is given, else for the viewport (vpt, its window).
void DrawMeshes(SceneDoc& doc, int32_t frame, HDC dc, HWND window, const CamViewState* cam,
                const ViewportMapState* vpt);

// One solid mesh by the painter's algorithm, flat shaded.
void DrawSolidMeshGDI(SceneDoc& doc, int32_t mesh, int32_t frame, HDC dc, Map3DCamView& mapper);
// One mesh's cartoon outline (its wireframe when its vertices are shown).
void DrawMeshToonGDI(SceneDoc& doc, const int32_t* mesh, int32_t frame, HDC dc, Map3DCamView& mapper,
                     bool highDpi);
// One mesh's wireframe, vertex dots and selected vertices in a viewport.
void DrawVptMeshWireGDI(SceneDoc& doc, const int32_t* mesh, int32_t frame, HDC dc, Map3DVpt& mapper);
// One mesh's wireframe, vertex points and the edited mesh's selected vertices
// in a viewport's OpenGL context (pixel projection set, lineScale the
// viewport's line width and point size).
void DrawVptMeshWireGL(SceneDoc& doc, const int32_t* mesh, int32_t frame, Map3DVpt& mapper, float lineScale);
// One object's marker as OpenGL lines (pixel projection already set).
void DrawObjectMarkerGL(SceneDoc& doc, Map3DCamView& mapper, int32_t object, int32_t frame);

// A mesh pass's edges as lines in its colour, q its pixel points (x, y pairs); returns the colour.
template <class Pass>
COLORREF DrawPassEdgesGDI(HDC dc, const Pass& p, const int32_t* q) {
  const COLORREF colour = static_cast<COLORREF>(p.color) & 0xFFFFFFu;
  HPEN pen = CreatePen(PS_SOLID, 0, colour);
  if (!pen) return colour;
  HGDIOBJ old = SelectObject(dc, pen);
  p.ForEachEdge([&](int32_t a, int32_t b) {
    MoveToEx(dc, q[2 * a], q[2 * a + 1], nullptr);
    LineTo(dc, q[2 * b], q[2 * b + 1]);
  });
  SelectObject(dc, old);
  DeleteObject(pen);
  return colour;
}
