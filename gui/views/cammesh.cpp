/*
 * Paints the camera view's meshes with GDI. DrawCamViewMeshes is the gate: it leaves when the
 * document hides meshes or the view has no camera, and otherwise hands the work to DrawMeshes.
 * DrawMeshWireGDI paints one mesh from a CamMeshPass, the edges first and the vertex dots over
 * them, both from the same integer positions.
 */
#include "views/cammesh.h"

#include <algorithm>
#include <new>

#include "mesh/meshaxs.h"
#include "render/drawcsolid.h"
#include "render/fragbuf.h"
#include "render/meshwire.h"
#include "scene/doc.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/camera/cammesh.h"
#include "viewports/fragblit.h"
#include "views/meshdraw.h"
#include "viewmodel/base/uistate.h"

void DrawMeshWireGDI(HDC dc, SceneDoc& doc, int32_t mesh, int32_t frame, Map3DCamView& mapper) {
  CamMeshPass p;
  if (!p.Begin(doc, mesh, frame, mapper, MVOUT_INT2)) return;
  const int32_t* q = p.vtx.arrays.Int2();
  const COLORREF colour = DrawPassEdgesGDI(dc, p, q);
  if (!p.showVertices) return;
  const int32_t width = p.dotSize + 1;
  const bool own = !p.selected && p.vtxColors;
  HPEN shared = own ? nullptr : CreatePen(PS_SOLID, width, colour);
  if (!own && !shared) return;
  HGDIOBJ old = shared ? SelectObject(dc, shared) : nullptr;
  for (int32_t i = 0; i < p.vertices; ++i) {
    if (!p.vtx.arrays.Visible(i)) continue;
    HPEN pen = nullptr;
    if (own) {
      pen = CreatePen(PS_SOLID, width, static_cast<COLORREF>(p.vtxColors[i]) & 0xFFFFFFu);
      if (!pen) continue;
      HGDIOBJ prev = SelectObject(dc, pen);
      // The pen that was in the DC before the first dot is kept, because GDI does not delete a pen
      // that is still selected; putting the old one back frees the dot's pen for DeleteObject.
      if (!old) old = prev;
    }
    MoveToEx(dc, q[2 * i], q[2 * i + 1], nullptr);
    LineTo(dc, q[2 * i], q[2 * i + 1]);
    if (pen) {
      SelectObject(dc, old);
      DeleteObject(pen);
    }
  }
  if (shared) {
    SelectObject(dc, old);
    DeleteObject(shared);
  }
}


void DrawCamViewMeshes(HDC dc, HWND window, SceneDoc& doc, const CamViewState& view, int32_t frame) {
  if (!(UiState(doc).view_flags & CAMVU_SHOW_MESHES) || view.camera < 0) return;
  // Out of memory while painting: the meshes are left out of this picture.
  try {
    DrawMeshes(doc, frame, dc, window, &view, nullptr);
  } catch (const std::bad_alloc&) {
  }
}
