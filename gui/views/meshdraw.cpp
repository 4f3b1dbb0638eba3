/*
 * Draws meshes and object markers through GDI, a fragment buffer or OpenGL. DrawMeshes wraps the
 * camera or viewport state in a mapper and gives RunMeshDrawPlan a GdiSteps, which the plan calls
 * back to send each mesh to a drawing routine. The GDI routines paint straight into the device
 * context, while the fragment routines share one buffer that reaches it only in Present. The
 * OpenGL functions stand apart from that path and draw into whatever context the caller has made
 * current.
 */
#include "views/meshdraw.h"

#include <GL/gl.h>

#include <algorithm>
#include <new>
#include <vector>

#include "controls/dpi.h"
#include "mesh/meshaxs.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "render/drawcsolid.h"
#include "render/fragbuf.h"
#include "render/meshdispatch.h"
#include "render/meshwire.h"
#include "render/objmarker.h"
#include "render/solidgdi.h"
#include "render/toon.h"
#include "render/vptmesh.h"
#include "scene/doc.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/thing.h"
#include "viewports/fragblit.h"
#include "views/cammesh.h"
#include "viewmodel/base/uistate.h"

namespace {

// A dot: a move to the point and a line to the same point.
void Dot(HDC dc, int32_t x, int32_t y) {
  // The zero-length line of a pen wider than one pixel is painted as its round end caps, so the
  // pen's width sets the dot's diameter.
  MoveToEx(dc, x, y, nullptr);
  LineTo(dc, x, y);
}

// DrawMeshes sets just one of cam and vpt. The null checks in DrawMesh turn a routine meant for
// the other kind of view, or one without its buffer, into a no-op. The mapper is borrowed and has
// to outlive this object.
class GdiSteps final : public MeshDrawSteps {
 public:
  GdiSteps(SceneDoc& d, int32_t f, HDC c, HWND w, Map3DCamView* cm, Map3DVpt* vm)
      : doc(d), frame(f), dc(c), window(w), cam(cm), vpt(vm) {}

  bool TakeBuffer() override {
    // The buffer is looked up by window and not freed here. Clearing it keeps the previous
    // picture's contents out of this one; false reports that there is no buffer to draw into.
    buf = GetWindowFragBuffer(doc, window);
    if (!buf) return false;
    buf->Clear();
    return true;
  }
  void DrawMesh(MeshRoutine r, int32_t m) override {
    switch (r) {
      case MESHR_SOLID_FRAG:
        if (cam && buf) DrawMeshSolidFrag(doc, m, frame, *cam, *buf, 0xFF000000u, (UiState(doc).view_flags & MESHVIEW_OUTLINE_SOLID) != 0);
        break;
      case MESHR_SOLID_GDI:
        if (cam) DrawSolidMeshGDI(doc, m, frame, dc, *cam);
        break;
      case MESHR_TOON_GDI:
        if (cam) DrawMeshToonGDI(doc, &m, frame, dc, *cam, IsHighDpi(window) != 0);
        break;
      case MESHR_WIRE_FRAG:
        if (cam && buf) DrawMeshWireFrag(doc, m, frame, *cam, *buf, 0xFF000000u);
        break;
      case MESHR_WIRE_GDI:
        if (cam) DrawMeshWireGDI(dc, doc, m, frame, *cam);
        break;
      case MESHR_VPT_WIRE_FRAG:
        if (vpt && buf) DrawVptMeshWireFrag(doc, &m, frame, *vpt, *buf);
        break;
      case MESHR_VPT_WIRE_GDI:
        if (vpt) DrawVptMeshWireGDI(doc, &m, frame, dc, *vpt);
        break;
    }
  }
  void DrawMarker(int32_t o) override {
    if (cam && buf) DrawObjectMarkerFrag(doc, *cam, o, frame, *buf);
  }
  void RenderSpans() override {
    if (buf) buf->Render();
  }
  void Present() override {
    if (buf) buf->Blit(dc);
    // Forgetting the buffer makes later fragment steps do nothing until TakeBuffer is called
    // again.
    buf = nullptr;
  }

  SceneDoc& doc;
  int32_t frame;
  HDC dc;
  HWND window;
  Map3DCamView* cam;
  Map3DVpt* vpt;
  FragBuffer* buf = nullptr;
};

}  // namespace

void DrawMeshes(SceneDoc& doc, int32_t frame, HDC dc, HWND window, const CamViewState* cam,
                const ViewportMapState* vpt) {
  if (!cam && !vpt) return;
  const DocUiState& ui = UiState(doc);
  try {
    if (vpt) {
      // The steps keep this mapper's address, so the plan has to run inside the same block.
      Map3DVpt mapper(*vpt);
      GdiSteps steps(doc, frame, dc, window, nullptr, &mapper);
      RunMeshDrawPlan(doc, MeshDrawChoiceOf(true, ui.view_flags, ui.sw_mesh_render != 0), steps);
    } else {
      Map3DCamView mapper(*cam);
      GdiSteps steps(doc, frame, dc, window, &mapper, nullptr);
      RunMeshDrawPlan(doc, MeshDrawChoiceOf(false, ui.view_flags, ui.sw_mesh_render != 0), steps);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory while painting: the meshes are left out of this picture.
  }
}

// PlanSolidMeshGDI settles the order and colours; here the triangles are filled in list order,
// later ones covering earlier ones. Edges and then dots follow in separate passes, so that no fill
// paints over them.
void DrawSolidMeshGDI(SceneDoc& doc, int32_t mesh, int32_t frame, HDC dc, Map3DCamView& mapper) {
  SolidPainterPlan plan;
  if (!PlanSolidMeshGDI(doc, mesh, frame, mapper, UiState(doc).TestViewFlag(MESHVIEW_OUTLINE_SOLID), plan)) return;
  // Without the null pen, Polygon would also outline each triangle with the pen the caller had
  // selected.
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = nullptr;
  for (const SolidPainterItem& it : plan.items) {
    // The mask clears the top byte, which a COLORREF uses to choose how the colour is read:
    // 0xFF804020 becomes 0x00804020, that is red 0x20, green 0x40, blue 0x80.
    HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(it.shaded) & 0xFFFFFFu);
    if (!b) continue;
    HGDIOBJ prev = SelectObject(dc, b);
    if (!oldBrush) oldBrush = prev;
    const POINT pts[3] = {{it.x[0], it.y[0]}, {it.x[1], it.y[1]}, {it.x[2], it.y[2]}};
    Polygon(dc, pts, 3);
    // The brush must be out of the device context before it is deleted, so the caller's brush goes
    // back after each triangle.
    SelectObject(dc, oldBrush);
    DeleteObject(b);
  }
  SelectObject(dc, oldPen);
  if (plan.outline) {
    for (const SolidPainterItem& it : plan.items) {
      HPEN p = CreatePen(PS_SOLID, 1, static_cast<COLORREF>(it.base) & 0xFFFFFFu);
      if (!p) continue;
      HGDIOBJ prev = SelectObject(dc, p);
      for (int k = 0; k < 3; ++k) {
        // Bit k stands for the side from corner k to corner (k + 1) % 3. With edges = 5, bits 0
        // and 2 draw sides 0-1 and 2-0.
        if (!(it.edges & (1 << k))) continue;
        MoveToEx(dc, it.x[k], it.y[k], nullptr);
        LineTo(dc, it.x[(k + 1) % 3], it.y[(k + 1) % 3]);
      }
      SelectObject(dc, prev);
      DeleteObject(p);
    }
  }
  for (const SolidPainterDot& d : plan.dots) {
    HPEN p = CreatePen(PS_SOLID, plan.dotWidth, static_cast<COLORREF>(d.color) & 0xFFFFFFu);
    if (!p) continue;
    HGDIOBJ prev = SelectObject(dc, p);
    Dot(dc, d.x, d.y);
    SelectObject(dc, prev);
    DeleteObject(p);
  }
}

void DrawMeshToonGDI(SceneDoc& doc, const int32_t* meshp, int32_t frame, HDC dc, Map3DCamView& mapper, bool highDpi) {
  if (!meshp) return;
  const int32_t mesh = *meshp;
  if (mesh < 0 || mesh >= SceneMeshCount(doc)) return;
  if (MeshShowsVertices(doc, mesh)) {
    DrawMeshWireGDI(dc, doc, mesh, frame, mapper);
    return;
  }
  // Resolved once, so that the camera, the segments and the colour all use the same frame.
  if (frame == MAP3D_CURRENT_FRAME) frame = CurrentMap3DHooks().CurrentFrame(doc);
  int32_t cam = mapper.CameraIndex();
  if (cam < 0) return;
  // The mapper is set to this frame and camera before WorldToCamera and CamToPixel are used below.
  mapper.Prepare(Transform(), frame, cam);
  Tab<FVector> pts;
  Tab<int32_t> segs;
  if (!BuildToonSegments(doc, mapper.WorldToCamera(), meshp, frame, pts, segs)) return;
  const int32_t color = zv::IsMeshSelected(doc, mesh) ? PrefColor(PREFCOLOR_SELECTED_MESH) : zv::GetMeshColorRGB(doc, mesh, frame);
  const int32_t width = static_cast<int32_t>(PrefInt(highDpi ? PREF_thicker_2x : PREF_thicker));
  HPEN pen = CreatePen(PS_SOLID, width, static_cast<COLORREF>(color) & 0xFFFFFFu);
  if (!pen) return;
  HGDIOBJ old = SelectObject(dc, pen);
  // Indexes into pts come in pairs, one pair per line, and an odd last one is ignored. A segment
  // with an end that cannot be mapped is dropped whole, not clipped.
  for (int32_t i = 0; i + 1 < segs.Count(); i += 2) {
    Pixel a, b;
    if (!mapper.CamToPixel(pts[segs[i]].ToVector(), a) || !mapper.CamToPixel(pts[segs[i + 1]].ToVector(), b)) continue;
    MoveToEx(dc, a.x, a.y, nullptr);
    LineTo(dc, b.x, b.y);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

void DrawVptMeshWireGDI(SceneDoc& doc, const int32_t* meshp, int32_t frame, HDC dc, Map3DVpt& mapper) {
  if (!meshp) return;
  VptMeshPass p;
  if (!p.Begin(doc, *meshp, frame, mapper, MVOUT_INT2)) return;
  // Point i lies at q[2 * i] and q[2 * i + 1], so point 3 is q[6], q[7].
  const int32_t* q = p.arrays.Int2();
  const COLORREF colour = DrawPassEdgesGDI(dc, p, q);
  if (p.showVertices) {
    const int32_t width = p.dotSize + 1;
    // Vertices keep their own colours only while the mesh is not selected; otherwise one pen in
    // the edge colour serves them all.
    const bool own = !p.selected && p.vtxColors;
    if (own) {
      for (int32_t i = 0; i < p.vertices; ++i) {
        HPEN pen = CreatePen(PS_SOLID, width, static_cast<COLORREF>(p.vtxColors[i]) & 0xFFFFFFu);
        if (!pen) continue;
        HGDIOBJ old = SelectObject(dc, pen);
        Dot(dc, q[2 * i], q[2 * i + 1]);
        SelectObject(dc, old);
        DeleteObject(pen);
      }
    } else if (HPEN pen = CreatePen(PS_SOLID, width, colour)) {
      HGDIOBJ old = SelectObject(dc, pen);
      for (int32_t i = 0; i < p.vertices; ++i) Dot(dc, q[2 * i], q[2 * i + 1]);
      SelectObject(dc, old);
      DeleteObject(pen);
    }
  }
  if (p.selCount > 0) {
    HPEN pen = CreatePen(PS_SOLID, p.bigDotSize + 1, static_cast<COLORREF>(PrefColor(PREFCOLOR_SELECTED_MESH)) & 0xFFFFFFu);
    if (pen) {
      HGDIOBJ old = SelectObject(dc, pen);
      for (int32_t k = 0; k < p.selCount; ++k) {
        const int32_t i = p.selVtx[k];
        // The unsigned comparison rejects both ends of the range at once: -1 turns into
        // 4294967295, which is above any vertex count.
        if (static_cast<uint32_t>(i) < static_cast<uint32_t>(p.vertices)) Dot(dc, q[2 * i], q[2 * i + 1]);
      }
      SelectObject(dc, old);
      DeleteObject(pen);
    }
  }
}

void DrawVptMeshWireGL(SceneDoc& doc, const int32_t* meshp, int32_t frame, Map3DVpt& mapper, float lineScale) {
  if (!meshp) return;
  VptMeshPass p;
  if (!p.Begin(doc, *meshp, frame, mapper, MVOUT_FLOAT2)) return;
  bool current = false;
  if (Thing* t = CurrentThing(doc)) {
    current = t->Kind() == TK_MESH && t->Index() == *meshp;
    // The object from CurrentThing is this function's to delete, so only the answer is kept.
    delete t;
  }
  // The count is checked before the table is indexed; with too short a table even the current mesh
  // gets its own colour.
  if (current && PrefColorsRGB.Count() > PREFCOLOR_SELECTED_MESH) {
    const PrefRGB& c = PrefColorsRGB[PREFCOLOR_SELECTED_MESH];
    glColor3f(c.r, c.g, c.b);
  } else {
    const int32_t c = zv::GetMeshColorRGB(doc, *meshp, p.frame);
    // Red is in the low byte, and the factor is 1/255, so 0xFF gives about 1.0.
    glColor3f((c & 0xFF) * 0.003921569f, ((c >> 8) & 0xFF) * 0.003921569f, ((c >> 16) & 0xFF) * 0.003921569f);
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  // OpenGL keeps only the pointer, so p must live until the last draw call below.
  glVertexPointer(2, GL_FLOAT, 0, p.arrays.Floats());
  // The same index batches as the camera view's wireframe.
  const bool wide = MeshWideIndexes(p.vertices);
  // Six indexes per face allow three edges of two ends: 10 faces need 60, unless the cap is lower.
  // The product is 64-bit because 400 million faces would give 2.4 billion, too many for int32_t.
  const int32_t room = static_cast<int32_t>(std::min<int64_t>(6 * int64_t(p.faceCount), kMeshIndexListRoom));
  if (room > 0) {
    std::vector<uint32_t> l32(wide ? size_t(room) : 0);
    std::vector<uint16_t> l16(wide ? 0 : size_t(room));
    int32_t n = 0;
    auto flush = [&] {
      if (n > 0) glDrawElements(GL_LINES, n, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                wide ? static_cast<const void*>(l32.data()) : static_cast<const void*>(l16.data()));
      n = 0;
    };
    p.ForEachEdge([&](int32_t a, int32_t b) {
      if (wide) l32[size_t(n)] = uint32_t(a), l32[size_t(n) + 1] = uint32_t(b);
      else l16[size_t(n)] = uint16_t(a), l16[size_t(n) + 1] = uint16_t(b);
      n += 2;
      // Flushes early when the next pair would not fit. With room = 6 the third edge brings n to
      // 6, and 6 + 2 > 6 sends the batch, leaving nothing for the final flush.
      if (n >= kMeshIndexListFlush || n + 2 > room) flush();
    });
    flush();
  }
  if (p.showVertices && p.vertices > 0) {
    const bool colours = !current && p.vtxColors;
    if (colours) {
      glEnableClientState(GL_COLOR_ARRAY);
      // Three colour bytes are read from each four-byte entry; the fourth is skipped.
      glColorPointer(3, GL_UNSIGNED_BYTE, 4, p.vtxColors);
    }
    glPointSize(float(p.dotSize) * lineScale);
    glDrawArrays(GL_POINTS, 0, p.vertices);
    glPointSize(lineScale);
    // Left enabled, the colour array would override the selection colour set below.
    if (colours) glDisableClientState(GL_COLOR_ARRAY);
  }
  if (p.selCount > 0 && PrefColorsRGB.Count() > PREFCOLOR_SELECTED_MESH) {
    const PrefRGB& c = PrefColorsRGB[PREFCOLOR_SELECTED_MESH];
    glColor3f(c.r, c.g, c.b);
    glPointSize(float(p.bigDotSize) * lineScale);
    // Out-of-range indexes are filtered out, since glDrawElements would read past the vertex array
    // for them.
    std::vector<GLuint> sel;
    for (int32_t k = 0; k < p.selCount; ++k)
      if (static_cast<uint32_t>(p.selVtx[k]) < static_cast<uint32_t>(p.vertices)) sel.push_back(GLuint(p.selVtx[k]));
    if (!sel.empty()) glDrawElements(GL_POINTS, GLsizei(sel.size()), GL_UNSIGNED_INT, sel.data());
    glPointSize(lineScale);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
}

void DrawObjectMarkerGL(SceneDoc& doc, Map3DCamView& mapper, int32_t object, int32_t frame) {
  const std::vector<MarkerEdge> edges = ObjectMarkerEdges(doc, mapper, mapper.CameraIndex(), object, frame);
  int32_t cam = mapper.CameraIndex();
  // Done before the empty test, so the mapper is left prepared for this frame even when no marker
  // is drawn.
  if (cam >= 0) mapper.Prepare(Transform(), frame, cam);
  if (edges.empty()) return;
  const int32_t c = ObjectMarkerColor(doc, object);
  glColor3f((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f);
  std::vector<GLint> pts;
  // Each edge takes four integers and makes two vertices: 3 edges give 12 integers and 6 vertices.
  pts.reserve(edges.size() * 4);
  for (const MarkerEdge& e : edges) {
    pts.push_back(e.a.x), pts.push_back(e.a.y);
    pts.push_back(e.b.x), pts.push_back(e.b.y);
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_INT, 0, pts.data());
  glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(edges.size() * 2));
  glDisableClientState(GL_VERTEX_ARRAY);
}
