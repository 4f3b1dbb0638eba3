// The orthographic viewport painted with OpenGL: the context on the view's
// surface and one frame (background, grid, meshes, flexes, extra points,
// trackers, paths, camera and object icons with their bones, pivot marks,
// lasso, labels and the axis triad), from the same item geometry as the GDI
// painter.
#include "views/vptwin.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/camview.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thingmesh.h"
#include "viewmodel/base/vptgl.h"
#include "viewports/glerror.h"
#include "viewports/glfont.h"
#include "viewports/glsurface.h"
#include "viewports/ogltip.h"
#include "views/camvu.h"
#include "views/glstate.h"
#include "views/meshdraw.h"

namespace {

// An index outside the table goes through PrefColor instead, so callers may pass any entry number
// without a range check.
PrefRGB Entry(int32_t entry) {
  if (entry >= 0 && entry < PrefColorsRGB.Count()) return PrefColorsRGB[entry];
  return ColorToRGB(PrefColor(entry, 0));
}

}  // namespace

// The viewport's hover tip on the OpenGL font: its text from the item under
// the cursor, its redraw the viewport's.
class VGLttipHolder final : public OGLTip {
 public:
  explicit VGLttipHolder(Viewport& view) : view_(view) {}
  bool TipText(HWND, int32_t x, int32_t y, std::string& text) override { return view_.TipText(x, y, text); }
  // RDW_UPDATENOW has the window painted before this returns, so the tip does not wait for a
  // queued paint message.
  void Redraw() override {
    RedrawWindow(view_.Window(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_INVALIDATE);
  }

 private:
  // A reference is enough because the viewport owns the tip and deletes it in ReleaseGL.
  Viewport& view_;
};

// ---------------------------------------------------------------- context

void Viewport::CreateGLContext() {
  // GDI batches its drawing; what is still waiting is sent out before OpenGL takes over the
  // window's surface.
  GdiFlush();
  auto* s = new GLSurface();
  // On failure the reason is copied out before the surface that holds it is deleted, and gl_ is
  // not assigned. Everything after this block needs the context that Begin has just made current.
  if (!s->Attach(hwnd_) || !s->Begin()) {
    const std::string why = s->Why();
    delete s;
    MessageBoxA(nullptr, why.empty() ? "wglCreateContext failed" : why.c_str(), "Zentrovue OpenGL Issue", MB_OK);
    return;
  }
  gl_ = s;
  LoadPrefColors();
  const PrefRGB bg = Entry(PREFCOLOR_3D_BACKGROUND);
  glClearColor(bg.r, bg.g, bg.b, 0.0f);
  // The faces and properties that follow glColor are chosen before tracking is enabled; otherwise
  // the current colour would first be written to the default ones.
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  font_ = new GLFont();
  font_->Load(BuiltinFontBitmap(ctx_.highDpi != 0));
  RECT r{};
  GetClientRect(hwnd_, &r);
  auto* holder = new VGLttipHolder(*this);
  holder->SetFont(font_);
  holder->SetViewSize(r.right - r.left, r.bottom - r.top);
  holder->colour = 73;
  tip_ = holder;
}

// The tip goes first because it was given font_ by pointer. The font goes next, while the surface
// still exists, and End is called only if Begin succeeded. With gl_ null there is no font either,
// since CreateGLContext makes it after the surface, so a second call does nothing.
void Viewport::ReleaseGL() {
  delete tip_;
  tip_ = nullptr;
  if (!gl_) return;
  const bool current = gl_->Begin();
  delete font_;  // frees its texture with the context current
  font_ = nullptr;
  if (current) gl_->End();
  gl_->Detach();
  delete gl_;
  gl_ = nullptr;
}

bool Viewport::TipText(int32_t x, int32_t y, std::string& text) {
  // A hover can come between paints, so the view transform is brought up to date before the hit
  // test. The kind that VptTipText reports is not used here.
  SetViewAxes();
  char kind = 'I';
  return VptTipText(ctx_, Doc().currentFrame, x, y, text, kind);
}

// ---------------------------------------------------------------- state helpers

void Viewport::AaLinesOn() { GlAaLinesOn(aa_, lineScale_); }

void Viewport::AaLinesOff() { GlAaLinesOff(aa_, lineScale_); }

void Viewport::EndGLText() { GlEndText(); }

void Viewport::Colour(int32_t entry) {
  const PrefRGB c = Entry(entry);
  glColor3f(c.r, c.g, c.b);
}

// A pen names a preference entry, or holds its own 0x00BBGGRR colour when entry is negative. The
// factor is 1/255: 0x000080FF gives red 255 * 1/255 = 1.0, green 128 * 1/255 = 0.502 and blue 0.
void Viewport::PenColour(const VptPen& pen) {
  if (pen.entry >= 0) return Colour(pen.entry);
  const uint32_t u = pen.color;
  glColor3f((u & 0xFF) * 0.003921569f, ((u >> 8) & 0xFF) * 0.003921569f, ((u >> 16) & 0xFF) * 0.003921569f);
}

// Uses whatever colour and line width are current, so callers set both first. The segments need
// not join, and an empty list draws nothing.
void Viewport::Segments(const std::vector<VptSeg>& segs) {
  glBegin(GL_LINES);
  for (const VptSeg& s : segs) {
    glVertex2d(s.a.x, s.a.y);
    glVertex2d(s.b.x, s.b.y);
  }
  glEnd();
}

// EndGLText pops a matrix and the client attributes, so it has to be paired with font_->Begin;
// that is why the check for a missing font returns before both. Afterwards blending is off, and
// smooth lines need AaLinesOn again.
void Viewport::Text(double x, double y, const char* text) {
  if (!font_ || !font_->Loaded()) return;
  font_->Begin();
  font_->Draw(x, y, text);
  EndGLText();
}

// ---------------------------------------------------------------- the frame

void Viewport::PaintSuspendedGL() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  // Only the GL work depends on the context; EndPaint below runs either way because BeginPaint
  // must have its match.
  if (gl_->Begin()) {
    const PrefRGB bg = Entry(PREFCOLOR_3D_BACKGROUND);
    glClearColor(bg.r, bg.g, bg.b, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    gl_->Present(dc);
  }
  EndPaint(hwnd_, &ps);
}

// Paints back to front: only the colour buffer is cleared, so what is drawn later covers what came
// earlier. Moving a step changes what hides what, and also the smoothing state that the next step
// starts with.
void Viewport::PaintGL() {
  SceneDoc& doc = Doc();
  // 1. Drawing suspended: the background only.
  if (UiState(doc).draw_suspended) {
    // Called before BeginPaint, as PaintSuspendedGL has its own BeginPaint and EndPaint pair.
    PaintSuspendedGL();
    return;
  }
  // 2. Anti-aliasing.
  aa_ = PrefInt(PREF_aa3dview, 1) != 0 ? static_cast<float>(PrefDouble(PREF_aalinewidth, 1.0)) : 0.0f;
  // 3.
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT cr{};
  GetClientRect(hwnd_, &cr);
  const int32_t W = cr.right - cr.left, H = cr.bottom - cr.top;
  // An empty client area or a context that cannot be made current ends the paint without drawing,
  // but still closes it.
  if (W <= 0 || H <= 0 || !gl_->Begin()) {
    EndPaint(hwnd_, &ps);
    return;
  }
  glViewport(0, 0, W, H);
  lineScale_ = ctx_.highDpi ? 2.0f : 1.0f;
  // 4. Window pixels, y down.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The height spans exactly H units, so one unit is one pixel. With H = 100, y runs from -1 at
  // the top edge to 99 at the bottom; row 0 lies between -1 and 0 and has its centre at -0.5.
  glOrtho(0, W, H - 1, -1, 0, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // 5. The view transform and name from the kind.
  SetViewAxes();
  // 6.
  const PrefRGB bg = Entry(PREFCOLOR_3D_BACKGROUND);
  glClearColor(bg.r, bg.g, bg.b, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // This is the resting line width and point size. Code that widens either sets it back to
  // lineScale_, and later steps count on that.
  glLineWidth(lineScale_);
  glPointSize(lineScale_);
  const int32_t frame = doc.currentFrame;
  // 7.
  const double spacing = DrawGridGL();
  // 8-12. Meshes, lights and flexes, extra points, trackers, paths and icons.
  DrawSceneGL(frame);
  // 13.
  if (lasso_.size() > 1) DrawLassoGL();
  // 14.
  AaLinesOff();
  DrawLabelsGL(spacing);
  // 15.
  gl_->Present(dc);
  // The paint is closed only after Present, which still uses its dc.
  EndPaint(hwnd_, &ps);
  // 16.
  CheckGLError("at glvpt line 382");
}

void Viewport::DrawMeshesGL(int32_t frame) {
  SceneDoc& doc = Doc();
  Map3DVpt mapper(ctx_.state);
  try {
    const int32_t nMesh = SceneMeshCount(doc);
    for (int32_t m = 0; m < nMesh; ++m) {
      if (!MeshShown(doc, m)) continue;
      AaLinesOn();
      // Wireframes have a width preference of their own. It must come after AaLinesOn, which has
      // just set the general line width.
      if (aa_ != 0.0f) glLineWidth(static_cast<float>(PrefDouble(PREF_aawirewidth, 1.0)) * lineScale_);
      DrawVptMeshWireGL(doc, &m, frame, mapper, lineScale_);
      AaLinesOff();
      // AaLinesOff does nothing when aa_ is 0, so the width is reset here for that case too before
      // the pivot mark is drawn.
      glLineWidth(lineScale_);
      const MeshThing mesh(doc, m);
      Transform w;
      mesh.GetWorldTransform(frame, w);
      DrawPivotMarkGL(mesh, w.Origin());
    }
  } catch (const std::bad_alloc&) {
    // Out of memory while painting: the meshes are left out of this picture.
  }
}

void Viewport::DrawSceneGL(int32_t frame) {
  SceneDoc& doc = Doc();
  // 8. Meshes, each with its pivot mark.
  DrawMeshesGL(frame);
  // 9. Lights and flexes through this viewport's projection.
  AaLinesOn();
  {
    Map3DVpt flexMap(ctx_.state);
    int32_t cam = -1;
    // The mapper is prepared once, then shared by the lights and the flexes.
    flexMap.Prepare(Transform(), frame, cam);
    const int32_t nLight = SceneLightCount(doc);
    for (int32_t l = 0; l < nLight; ++l) DrawLightGL(doc, l, frame, flexMap, ctx_.highDpi);
    DrawFlexesGL(doc, frame, flexMap, ctx_.highDpi);
  }
  AaLinesOff();
  // 10.
  const int32_t nExtra = SceneExtraCount(doc);
  for (int32_t e = 0; e < nExtra; ++e) DrawExtraPointGL(e);
  // 11.
  DrawTrackersGL(frame);
  // 12. Paths, then icons.
  AaLinesOn();
  // Smoothing is still on when this function returns, so the lasso is drawn with it too; PaintGL
  // turns it off before the labels.
  const int32_t nObj = SceneObjectCount(doc);
  for (int32_t o = 0; o < nObj; ++o) {
    if (!ObjectShown(doc, o)) continue;
    DrawObjectPathGL(o);
    DrawObjectGL(frame, o);
  }
}

double Viewport::DrawGridGL() {
  const ViewportMapState& s = ctx_.state;
  // The spacing is also the return value, so that the label drawn later shows the same figure as
  // the grid.
  const float g = VptGridSpacing(s.scale);
  VptGridLines lines;
  VptGridLayout(s, g, lines);
  const int32_t W = s.width, H = s.height;
  // Through the pixel centres of the column or row (x + 0.5, y - 0.5 in
  // this projection), so that a line lies on its pixel, not on a boundary.
  glBegin(GL_LINES);
  auto vertical = [&](int32_t x) {
    glVertex2d(x + 0.5, -1.0);
    glVertex2d(x + 0.5, H);
  };
  auto horizontal = [&](int32_t y) {
    glVertex2d(0.0, y - 0.5);
    glVertex2d(W, y - 0.5);
  };
  // Minor lines go first, then major ones, then the axes, so the more important line wins where
  // two share a pixel. OpenGL permits colour changes between glBegin and glEnd, so one batch holds
  // all three.
  Colour(PREFCOLOR_GRID_LINES);
  for (int32_t x : lines.minorX) vertical(x);
  for (int32_t y : lines.minorY) horizontal(y);
  Colour(PREFCOLOR_MAJOR_GRID_LINES);
  for (int32_t x : lines.majorX) vertical(x);
  for (int32_t y : lines.majorY) horizontal(y);
  Colour(PREFCOLOR_3D_AXES);
  vertical(lines.axisX);
  horizontal(lines.axisY);
  glEnd();
  return g;
}

void Viewport::DrawLassoGL() {
  std::vector<Point> pts;
  for (const PickPoint& p : lasso_) pts.emplace_back(p.x, p.y);
  // Repeating the first point closes the outline. front() needs a point to exist, which PaintGL
  // ensures by calling this only for more than one.
  pts.push_back(pts.front());
  GlLassoDashes(pts);
}

void Viewport::DrawLabelsGL(double spacing) {
  SceneDoc& doc = Doc();
  // highDpi serves as a shift count for the margins: 4 << s is 4 pixels at 0 and 8 at 1.
  const int32_t s = ctx_.highDpi, W = ctx_.state.width, H = ctx_.state.height;
  Colour(PREFCOLOR_VIEWPORT_LABELS);
  std::string name = title_;
  if (UiState(doc).edit_pivots) name += " *** EDIT PIVOTS ***";
  Text(4 << s, 12 << s, name.c_str());
  if (UiState(doc).show_viewport_spacing && font_ && font_->Loaded()) {
    const std::string text = VptSpacingText(spacing);
    double x = 0, y = 0;
    // Turns the anchor, the corner less its margin, into the origin that Text wants, so the text
    // ends at the margin whatever its length.
    font_->AlignOrigin(x, y, W - (4 << s), H - (4 << s), kAlignRight | kAlignBottom, text.c_str());
    Colour(PREFCOLOR_VIEWPORT_LABELS);
    Text(x, y, text.c_str());
  }
  Transform rows;
  VptSceneAxesRows(SceneAxes(doc), rows);
  // The scene's axis directions are taken through the view transform, so the triad turns with the
  // view; the height places it relative to the bottom of the window.
  const VptTriad t = VptTriadLayout(rows * ctx_.state.view, H, s);
  static const float kColours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int32_t i = 0; i < 3; ++i)
    DrawTriadAxisGL(t.ox, t.oy, t.ox + t.dx[i], t.oy + t.dy[i], t.toward[i], kColours[i], "XYZ"[i]);
}

// An axis that has length on screen gets a line, two wings and its letter past the tip. One that
// points along the line of sight has its tip on the origin, so it gets only text: its letter
// followed by t if toward is set, else a, such as "Zt".
void Viewport::DrawTriadAxisGL(int32_t ox, int32_t oy, int32_t tx, int32_t ty, bool toward, const float colour[3],
                               char letter) {
  const int32_t s = ctx_.highDpi;
  glColor3f(colour[0], colour[1], colour[2]);
  if (tx != ox || ty != oy) {
    double wing[2][2];
    VptArrowWings(ox, oy, tx, ty, s, wing);
    glBegin(GL_LINES);
    glVertex2i(ox, oy);
    glVertex2i(tx, ty);
    for (const auto& w : wing) {
      glVertex2i(tx, ty);
      glVertex2d(w[0], w[1]);
    }
    glEnd();
    if (!font_ || !font_->Loaded()) return;
    const char text[2] = {letter, 0};
    // The letter is placed on the far side of the tip, away from the line. With ox = 40 and tx =
    // 70 the text starts at the tip and runs right. As y grows downward, ty > oy means the axis
    // points down and the letter hangs below.
    int32_t flags = tx > ox ? kAlignLeft : tx < ox ? kAlignRight : kAlignCentre;
    flags |= ty > oy ? kAlignTop : kAlignBottom;
    double x = 0, y = 0;
    font_->AlignOrigin(x, y, tx, ty, flags, text);
    glColor3f(colour[0], colour[1], colour[2]);
    Text(x, y, text);
    return;
  }
  if (!font_ || !font_->Loaded()) return;
  const char text[3] = {letter, toward ? 't' : 'a', 0};
  double x = 0, y = 0;
  font_->AlignOrigin(x, y, ox + (4 << s), oy, kAlignLeft | kAlignBottom, text);
  Text(x, y, text);
}

void Viewport::DrawObjectPathGL(int32_t object) {
  std::vector<VptRun> runs;
  VptObjectPathRuns(ctx_, object, runs);
  for (size_t i = 0; i < runs.size(); ++i) {
    PenColour(runs[i].pen);
    // The first run is drawn as one connected strip: the start of its first segment, then the end
    // of each, so 3 segments take 4 vertices. This relies on each segment starting where the one
    // before ended. Later runs are loose segments.
    if (i == 0) {
      if (runs[i].segs.empty()) continue;
      glBegin(GL_LINE_STRIP);
      glVertex2i(runs[i].segs.front().a.x, runs[i].segs.front().a.y);
      for (const VptSeg& sg : runs[i].segs) glVertex2i(sg.b.x, sg.b.y);
      glEnd();
    } else {
      Segments(runs[i].segs);
    }
  }
}

void Viewport::DrawTrackersGL(int32_t frame) {
  SceneDoc& doc = Doc();
  std::vector<int32_t> order;
  VptTrackerDrawOrder(doc, order);  // others, the active object's unselected, the selected on top
  for (int32_t t : order) DrawTrackerGL(t, frame);
  // A phase of -1 means that nothing is flashing, so no outlines are worked out.
  if (UiState(doc).flash_phase == -1) return;
  std::vector<PickRect> rings;
  VptFlashOutlines(ctx_, frame, rings);
  if (rings.empty()) return;
  AaLinesOn();
  glLineWidth(aa_ != 0.0f ? (aa_ + 4.0f) * lineScale_ : 5.0f * lineScale_);
  Colour(PREFCOLOR_FLASH_OUTLINE);
  for (const PickRect& b : rings) {
    // Centre and radius come from the box, the radius from its width alone. Left 10 and right 30
    // give cx = 20 and r = 10, and the ring then covers the radii from 7.5 to 12.5.
    const double cx = (b.left + b.right) * 0.5, cy = (b.top + b.bottom) * 0.5, r = (b.right - b.left) * 0.5;
    glBegin(GL_TRIANGLE_STRIP);
    // Steps of 12 degrees give 30 slices; 360 is included so that the last pair of vertices meets
    // the first and closes the ring.
    for (int32_t deg = 0; deg <= 360; deg += 12) {
      const double a = deg * 3.14159265358979323846 / 180.0, c = std::cos(a), sn = std::sin(a);
      glVertex2d(cx + (r - 2.5) * c, cy + (r - 2.5) * sn);
      glVertex2d(cx + (r + 2.5) * c, cy + (r + 2.5) * sn);
    }
    glEnd();
  }
  glLineWidth(lineScale_);
  AaLinesOn();
}

void Viewport::DrawTrackerGL(int32_t tracker, int32_t frame) {
  SceneDoc& doc = Doc();
  std::vector<VptRun> runs;
  PickPoint anchor{};
  bool has = false;
  VptTrackerRuns(ctx_, tracker, frame, runs, &anchor, &has);
  const int32_t thick = ctx_.highDpi ? PrefInt(PREF_thicker_2x, 2) : PrefInt(PREF_thicker, 2);
  const bool own = TrackerObjectOf(doc, tracker) == doc.activeObject;
  const bool dots = UiState(doc).TestTaffyFlag(VPT_TAFFY_DOTS);
  for (size_t i = 0; i < runs.size(); ++i) {
    const VptRun& run = runs[i];
    const float width = thick != 0 && own ? static_cast<float>(thick) * lineScale_ : lineScale_;
    PenColour(run.pen);
    // In dot mode a single point at the start of the first segment replaces the whole first run;
    // the remaining runs are drawn as usual.
    if (i == 0 && dots && has && !run.segs.empty()) {
      // The 3-D point as a smooth dot.
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glEnable(GL_POINT_SMOOTH);
      if (thick != 0) glPointSize(3.0f * lineScale_);
      glBegin(GL_POINTS);
      glVertex2i(run.segs[0].a.x, run.segs[0].a.y);
      glEnd();
      glDisable(GL_POINT_SMOOTH);
      glDisable(GL_BLEND);
      glPointSize(lineScale_);
      continue;
    }
    glLineWidth(run.pen.width < 0 || i == 0 ? width : lineScale_);
    Segments(run.segs);
  }
  glLineWidth(lineScale_);
  if (!has || !VptTrackerLabelShown(doc, tracker) || !font_ || !font_->Loaded()) return;
  Str name;
  TrackerThing(doc, tracker).GetName(name);
  const std::string text = name.Text();
  double x = 0, y = 0;
  // The name is centred under the anchor with a gap of 2 pixels, or 4 when highDpi is 1.
  font_->AlignOrigin(x, y, anchor.x, anchor.y + (2 << ctx_.highDpi), kAlignCentre | kAlignTop, text.c_str());
  PenColour(VptTrackerLabelPen(doc, tracker));
  Text(x, y, text.c_str());
}

void Viewport::DrawExtraPointGL(int32_t extra) {
  std::vector<VptRun> runs;
  VptExtraRuns(ctx_, extra, runs);
  for (const VptRun& run : runs) {
    PenColour(run.pen);
    Segments(run.segs);
  }
}

namespace {

// One placed shape as GL_LINES from a client vertex array: every vertex
// mapped to the window without rounding, the flagged edges as 32-bit indexes.
void DrawShapeGL(const ViewportMapState& s, const VptPlacedShape& p) {
  std::vector<float> verts;
  verts.reserve(static_cast<size_t>(p.shape->nverts) * 2);
  for (int32_t i = 0; i < p.shape->nverts; ++i) {
    // Row vectors are used, so the order reads left to right: scale the shape, place it in the
    // world, then turn it into the view.
    const Vector w = (p.shape->verts[i] * p.scale) * p.pose;
    const Vector v = w * s.view;
    // The view centre maps to the middle of the window. With width 800, centerX 10 and scale 5,
    // v.x = 14 gives 400 + 4 * 5 = 420. The y difference is reversed because window y grows
    // downward.
    verts.push_back(static_cast<float>(s.width / 2 + (v.x - s.centerX) * s.scale));
    verts.push_back(static_cast<float>(s.height / 2 + (s.centerY - v.y) * s.scale));
  }
  std::vector<GLuint> idx;
  for (int32_t t = 0; t < p.shape->ntris; ++t) {
    // q[0] holds the edge flags and q[1] to q[3] the corners. Flags of 5 have bits 0 and 2 set,
    // which draws the edges q[1]-q[2] and q[3]-q[1].
    const int32_t* q = p.shape->tris[t];
    const int32_t pairs[3][2] = {{q[1], q[2]}, {q[2], q[3]}, {q[3], q[1]}};
    for (int32_t e = 0; e < 3; ++e)
      if (q[0] & (1 << e)) idx.push_back(static_cast<GLuint>(pairs[e][0])), idx.push_back(static_cast<GLuint>(pairs[e][1]));
  }
  if (idx.empty()) return;
  // The push and pop put the earlier array state back, so OpenGL keeps no pointer into verts once
  // the vector is gone.
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, verts.data());
  glDrawElements(GL_LINES, static_cast<GLsizei>(idx.size()), GL_UNSIGNED_INT, idx.data());
  glPopClientAttrib();
}

}  // namespace

void Viewport::DrawObjectGL(int32_t frame, int32_t object) {
  SceneDoc& doc = Doc();
  if (!ObjectIsCamera(doc, object)) return DrawMovingObjectGL(frame, object);
  std::vector<VptRun> runs;
  VptObjectRuns(ctx_, object, frame, runs);  // its pen
  std::vector<VptPlacedShape> shapes;
  VptObjectShapes(ctx_, object, frame, shapes);
  if (!runs.empty()) PenColour(runs.front().pen);
  for (const VptPlacedShape& p : shapes) DrawShapeGL(ctx_.state, p);
  // The mark sits at the origin of the first placed shape; with no shape there is no position for
  // it.
  if (!shapes.empty()) DrawPivotMarkGL(ObjThing(doc, object), shapes.front().pose.Origin());
}

void Viewport::DrawMovingObjectGL(int32_t frame, int32_t object) {
  std::vector<VptRun> runs;
  VptObjectRuns(ctx_, object, frame, runs);
  std::vector<VptPlacedShape> shapes;
  VptObjectShapes(ctx_, object, frame, shapes);  // its symbol, or a bone (or symbol) per child
  if (!runs.empty()) PenColour(runs.front().pen);
  for (const VptPlacedShape& p : shapes) DrawShapeGL(ctx_.state, p);
}

void Viewport::DrawPivotMarkGL(const Thing& item, const Vector& world) {
  std::vector<VptRun> runs;
  VptPivotRuns(ctx_, item, world, runs);
  for (const VptRun& run : runs) {
    PenColour(run.pen);
    Segments(run.segs);
  }
}
