// The perspective view's mark painters: grid, trackers, object paths, camera
// wedges and the locked camera's image border. The vertex lists come from the
// portable half; this file only draws them.
#include "views/perspect.h"

#include <cmath>
#include <vector>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/scnattr.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/objsel.h"
#include "viewmodel/persp/perspmarks.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/uistate.h"

namespace {

// Alpha has no default here: the image border passes 0.5 and the opaque painters 1.
void IndexColor(int32_t index, float alpha) {
  const int32_t c = PrefColor(index);
  glColor4f((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, alpha);
}

void RgbColor(int32_t c, float alpha) {
  glColor4f((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, alpha);
}

// Draws count vertices of three floats each from client memory, so no buffer may be bound to
// GL_ARRAY_BUFFER, or the pointer would be read as an offset into it. The data need not outlive
// the call.
void DrawList(const float* verts, size_t count, GLenum prim) {
  if (count == 0) return;
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, verts);
  glDrawArrays(prim, 0, static_cast<GLsizei>(count));
  glDisableClientState(GL_VERTEX_ARRAY);
}

// Narrows the points to floats in a temporary array, which may go when the call returns because
// the draw has read it by then.
void DrawVectors(const std::vector<Vector>& pts, GLenum prim) {
  std::vector<float> f;
  f.reserve(pts.size() * 3);
  for (const Vector& p : pts) f.insert(f.end(), {float(p.x), float(p.y), float(p.z)});
  DrawList(f.data(), pts.size(), prim);
}

// Blending around a translucent painter when smooth lines have not set it.
struct TranslucentScope {
  // Kept so that the destructor turns off just the blending this scope turned on; blending set up
  // by smooth lines stays on.
  bool on;
  explicit TranslucentScope(bool needed) : on(needed) {
    if (on) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
  }
  ~TranslucentScope() {
    if (on) glDisable(GL_BLEND);
  }
};

}  // namespace

// Expects three floats in verts and one packed colour in items for each of the count vertices. The
// colours are unpacked into markRgba, a member whose storage is reused from one list to the next.
void PerspectWindow::DrawColoredList(const float* verts, const int32_t* items, size_t count, GLenum prim) {
  if (count == 0) return;
  markRgba.resize(4 * count);
  uint8_t* c = markRgba.data();
  for (size_t i = 0; i < count; ++i, c += 4) {
    const int32_t v = items[i];
    // Red is the low byte, as in RgbColor: 0xFF8040 becomes the bytes 64, 128, 255, with alpha
    // fixed at 255.
    c[0] = static_cast<uint8_t>(v & 0xFF);
    c[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    c[2] = static_cast<uint8_t>((v >> 16) & 0xFF);
    c[3] = 255;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, verts);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, markRgba.data());
  glDrawArrays(prim, 0, static_cast<GLsizei>(count));
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  // The current colour is undefined after a colour array: the last run's.
  RgbColor(items[count - 1], 1);
}

void PerspectWindow::DrawGrid() {
  Transform g;
  GridXform(g);
  // Each row of the transform becomes one OpenGL column, so its last row, the translation, lands
  // in m[12] to m[14].
  float m[16] = {float(g.m[0][0]), float(g.m[0][1]), float(g.m[0][2]), 0, float(g.m[1][0]), float(g.m[1][1]),
                 float(g.m[1][2]), 0, float(g.m[2][0]), float(g.m[2][1]), float(g.m[2][2]), 0, float(g.m[3][0]),
                 float(g.m[3][1]), float(g.m[3][2]), 1};
  // A NaN or infinite grid transform would spoil every vertex. The test comes before the push, so
  // this return leaves the matrix stack balanced.
  for (float f : m)
    if (!std::isfinite(f)) return;
  glPushMatrix();
  glMultMatrixf(m);
  std::vector<float> axes;
  // markVerts serves as scratch here; its contents are consumed before the tracker painter fills
  // it again.
  PerspGridLines(worldSize, markVerts, axes);
  IndexColor(PREFCOLOR_GRID_LINES, 1);
  DrawList(markVerts.data(), markVerts.size() / 3, GL_LINES);
  IndexColor(PREFCOLOR_3D_AXES, 1);
  DrawList(axes.data(), axes.size() / 3, GL_LINES);
  glPopMatrix();
}

void PerspectWindow::DrawTrackers(int32_t frame) {
  if (!doc) return;
  SceneDoc& d = *doc;
  // Fills the mark lists drawn below, so it must come before DrawColoredList, and
  // DrawTrackerExtras, which empties them, must come last.
  BuildTrackerMarks(frame);
  const bool dots = UiState(d).TestTaffyFlag(PERSP_TRK_DOTS);
  const bool asX = PrefInt(PREF_trackersAsX, 0) != 0;
  // Dots win over the X shape, and triangles are the default. The primitive has to agree with how
  // the vertex list was laid out.
  const GLenum prim = dots ? GL_POINTS : asX ? GL_LINES : GL_TRIANGLES;
  const int32_t g = PrefInt(highDpi ? 456 : PREF_thicker, 2);
  if (dots) {
    if (g) glPointSize(3 * dpiScale);
    glEnable(GL_POINT_SMOOTH);
    // Smoothed points fade at the rim through alpha, which takes blending to show. With stereoEye
    // nonzero the blend state is left alone, both here and in the cleanup below.
    if (stereoEye == 0) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
  }
  DrawColoredList(markVerts.data(), markItems.data(), markItems.size(), prim);
  if (dots) {
    glDisable(GL_POINT_SMOOTH);
    if (stereoEye == 0) glDisable(GL_BLEND);
    if (g) glPointSize(dpiScale);
  }
  // The links to the selection as this paint found them (nothing changes
  // the scene between the two painters).
  DrawTrackerExtras(frame, linkedMarks);
}

void PerspectWindow::DrawObjectPath(int32_t object, int32_t frame) {
  (void)frame;
  if (!doc) return;
  SceneDoc& d = *doc;
  // -1 means no selected object. The selection is looked up just for show_path values of 2 and up,
  // and counts when it is a camera or a moving object.
  int32_t sel = -1;
  if (UiState(d).show_path >= 2) {
    SelThing cur;
    if (CurrentThing(d, cur) && (cur.kind == TK_CAMERA || cur.kind == TK_MOVOBJ)) sel = cur.index;
  }
  std::vector<Vector> verts, keys;
  if (!PerspObjectPath(d, object, UiState(d).show_path, sel, verts, keys)) return;
  if (UiState(d).show_obj_color_path)
    RgbColor(ObjectColorOr(d, object, PrefColor(PREFCOLOR_PERSP_PATHS)), 1);
  else
    IndexColor(PREFCOLOR_PERSP_PATHS, 1);
  DrawVectors(verts, GL_LINE_STRIP);
  if (!keys.empty() && PerspShowsKeys(d, object)) {
    std::vector<float> cross;
    // The first two rows of viewXform give the directions of the arms, so the crosses turn with
    // the view, and their size follows worldSize.
    PerspKeyCrosses(keys, ScenePKeySiz(d, worldSize), viewXform.Row(0), viewXform.Row(1), cross);
    IndexColor(PREFCOLOR_PERSP_PATH_KEYS, 1);
    DrawList(cross.data(), cross.size() / 3, GL_LINES);
  }
}

void PerspectWindow::DrawCameraWedge(int32_t camera, int32_t frame) {
  if (!doc) return;
  Vector o, c[4];
  if (!PerspWedgeCorners(*doc, camera, frame, o, c)) return;
  // Eight segments as point pairs: four from the apex o to the corners, then four around the image
  // rectangle.
  const std::vector<Vector> lines = {o, c[0], o, c[1], o, c[2], o, c[3], c[0], c[1], c[1], c[2], c[2], c[3], c[3], c[0]};
  // Must outlive the draw: blending goes off when the scope ends. A nonzero aaLineWidth means
  // smooth lines already handle it.
  TranslucentScope blend(stereoEye == 0 && aaLineWidth == 0);
  RgbColor(ObjectColorOr(*doc, camera, 0xFFFFFF), 0.5f);
  DrawVectors(lines, GL_LINES);
}

void PerspectWindow::DrawImageBorder(int32_t camera, int32_t frame) {
  if (!doc) return;
  Vector o, c[4];
  if (!PerspWedgeCorners(*doc, camera, frame, o, c)) return;
  TranslucentScope blend(stereoEye == 0 && aaLineWidth == 0);
  IndexColor(PREFCOLOR_SAFE_AREA, 0.5f);
  // The first corner is repeated to close the strip; the apex o is not needed for the border.
  DrawVectors({c[0], c[1], c[2], c[3], c[0]}, GL_LINE_STRIP);
}
