// The camera view's OpenGL notes (boxes with a corner mark at the pinned
// point, laid out as the GDI painter and the note pick lay them out), roto
// splines and 2-D curves, and the flexes drawn through any projection; the
// same vertex lists the GDI painter and the picks use.
#include "views/camvu.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "controls/panels.h"
#include "foundation/str.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "viewmodel/camera/camoverlay.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/camera/camtrk.h"
#include "viewmodel/camera/flexdraw.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/thing.h"
#include "viewports/glfont.h"

namespace {

constexpr int32_t kNoteBackground = 296, kNoteText = 297;
constexpr int32_t kSplineNames = 392;

// A colour passed in own wins over the preference entry; CAM_PREF_COLOUR means there is none. A
// negative entry uses own whatever it holds, so such callers must pass a real colour. Red is the
// low byte: 0x00FF8000 gives red 0, green 0.502, blue 1.
void SetColour(int32_t entry, int32_t own = CAM_PREF_COLOUR) {
  if (own != CAM_PREF_COLOUR || entry < 0) {
    const uint32_t u = static_cast<uint32_t>(own);
    glColor3f((u & 0xFF) * 0.003921569f, ((u >> 8) & 0xFF) * 0.003921569f, ((u >> 16) & 0xFF) * 0.003921569f);
    return;
  }
  // Entries past the end of the float table are looked up through PrefColor instead. Negative ones
  // have already returned above, so the index stays in range.
  const PrefRGB c = entry < PrefColorsRGB.Count() ? PrefColorsRGB[entry] : ColorToRGB(PrefColor(entry, 0));
  glColor3f(c.r, c.g, c.b);
}

}  // namespace

// ---------------------------------------------------------------- notes

bool CamView::NoteBoxGL(int32_t row, CamNoteBox& box, FontBox& ext) {
  // Without a loaded font the text has no size, so there is no box: the note is neither drawn nor
  // offered to the hit test.
  if (!glFont || !glFont->Loaded()) return false;
  int32_t ax, ay;
  if (!CamNoteAnchor(*doc, row, geom, ax, ay)) return false;
  ext = glFont->Measure(NoteText(*doc, row).c_str());
  // Each edge is rounded before subtracting: -0.4 and 10.4 become 0 and 10, a width of 10, where
  // rounding the difference of 10.8 would give 11.
  const int32_t tw = static_cast<int32_t>(std::lround(ext.right) - std::lround(ext.left));
  const int32_t th = static_cast<int32_t>(std::lround(ext.bottom) - std::lround(ext.top));
  RECT cr{};
  GetClientRect(hwnd, &cr);
  box = CamNoteLayout(ax, ay, tw, th, highDpi ? 1 : 0, cr.right, cr.bottom);
  return true;
}

void CamView::DrawNotesGL(int32_t frame) {
  const int32_t n = SceneNoteCount(*doc);
  const int32_t s = highDpi ? 1 : 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!CamNoteVisible(*doc, i, shot, frame)) continue;
    CamNoteBox b;
    FontBox ext{};
    // A note without a box is skipped alone; the rows after it are still drawn.
    if (!NoteBoxGL(i, b, ext)) continue;
    const PickRect& r = b.box;
    // The box.
    SetColour(kNoteBackground, NoteColorOr(*doc, i, CAM_PREF_COLOUR));
    glBegin(GL_QUADS);
    glVertex2i(r.left, r.top);
    glVertex2i(r.right, r.top);
    glVertex2i(r.right, r.bottom);
    glVertex2i(r.left, r.bottom);
    glEnd();
    // The corner mark at the pinned point, both arms into the box.
    const int32_t cx = b.right ? b.ax - 1 : b.ax + 2, cy = b.below ? r.bottom - 2 : r.top + 1;
    // The arms are 10 long, or 20 on high DPI, and their sign turns them into the box. With right
    // set and ax = 200, the corner is at 199 and the arm runs to 189; otherwise it runs from 202
    // to 212.
    const int32_t mx = b.right ? -(10 << s) : 10 << s, my = b.below ? -(10 << s) : 10 << s;
    SetColour(kNoteText);
    glBegin(GL_LINE_STRIP);
    glVertex2i(cx + mx, cy);
    glVertex2i(cx, cy);
    glVertex2i(cx, cy + my);
    glEnd();
    // The text.
    const std::string text = NoteText(*doc, i);
    // The extents are relative to the pen, so subtracting them puts the edge of the text, not the
    // pen, at the margin. With r.left = 50, ext.left = -1 and s = 0, the pen goes to 57 and the
    // text starts at 56.
    double x = r.left + (6 << s) - ext.left, y = r.top + (6 << s) - ext.top;
    SetColour(kNoteText);
    glFont->Begin();
    glFont->Draw(x, y, text.c_str());
    // Text drawing is ended within the loop because the next note starts with a plain filled quad.
    EndGLText();
  }
}

int32_t CamView::HitTestNote(int32_t x, int32_t y, int32_t frame) {
  // The boxes tested come from the same NoteBoxGL that DrawNotesGL uses, so a click meets the box
  // as drawn. The text extents are needed only for drawing and are dropped here.
  return CamNoteHitTest(*doc, shot, frame, x, y, [&](int32_t row, CamNoteBox& box) {
    FontBox ext{};
    return NoteBoxGL(row, box, ext);
  });
}

// ---------------------------------------------------------------- roto splines and curves

namespace {

// The drawn marks as the GDI painter fills them: squares [x - r, x + r + 1),
// circles in that square grown by the mark's grow.
void MarkGL(const CamOvlMark& m) {
  SetColour(m.entry);
  if (!m.circle) {
    glBegin(GL_QUADS);
    glVertex2i(m.x - m.r, m.y - m.r);
    glVertex2i(m.x + m.r + 1, m.y - m.r);
    glVertex2i(m.x + m.r + 1, m.y + m.r + 1);
    glVertex2i(m.x - m.r, m.y + m.r + 1);
    glEnd();
    return;
  }
  // The half pixel centres the circle on the square: with r = 3 and no grow, both span x - 3 to x
  // + 4.
  const double cx = m.x + 0.5, cy = m.y + 0.5, rad = m.r + 0.5 + m.grow;
  glBegin(GL_TRIANGLE_FAN);
  glVertex2d(cx, cy);
  // Step 24 repeats the first rim point to close the fan.
  for (int32_t a = 0; a <= 24; ++a) {
    const double t = a * (2.0 * 3.14159265358979323846 / 24);
    glVertex2d(cx + rad * std::cos(t), cy + rad * std::sin(t));
  }
  glEnd();
}

void StripGL(const std::vector<Point>& pts) {
  if (pts.size() < 2) return;
  glBegin(GL_LINE_STRIP);
  // Points are snapped to whole coordinates; in the default rounding mode halves go to the even
  // neighbour, so 2.5 becomes 2 and 3.5 becomes 4.
  for (const Point& p : pts) glVertex2d(std::nearbyint(p.x), std::nearbyint(p.y));
  glEnd();
}

}  // namespace

void CamView::DrawSplinesGL(int32_t shotRow, int32_t frame) {
  const CamSplineView v = SplineView();
  std::vector<CamSplineGeo> splines;
  BuildCamSplines(*doc, shotRow, frame, v, splines);
  for (const CamSplineGeo& g : splines) {
    SetColour(g.entry, g.entry < 0 ? g.colour : CAM_PREF_COLOUR);
    glLineWidth(g.width == 2 ? 2.0f : 1.0f);
    StripGL(g.outline);
    // The width is put back to 1 before the marks, so a wide outline does not affect later lines.
    glLineWidth(1.0f);
    for (const CamOvlMark& m : g.points) MarkGL(m);
  }
  // Names take a second pass, after every outline and mark, so no later spline is drawn over them.
  // A missing font costs only the names.
  if (!glFont || !glFont->Loaded()) return;
  for (const CamSplineGeo& g : splines) {
    if (!g.named) continue;
    const FontBox ext = glFont->Measure(g.name.c_str());
    SetColour(kSplineNames);
    glFont->Begin();
    // Centres the text on nameX and puts its top at nameY. For nameX = 100 and extents -1 to 41
    // the pen goes to 80, so the text spans 79 to 121.
    double x = g.nameX - (ext.left + ext.right) / 2, y = g.nameY - ext.top;
    glFont->Draw(x, y, g.name.c_str());
    EndGLText();
  }
}

void CamView::DrawCurvesGL(int32_t objectRow, int32_t frame) {
  std::vector<CamCurveGeo> curves;
  // The curves are built for the object's root, so rows with the same root show the same curves.
  BuildCamCurves(*doc, GetObjRoot(*doc, objectRow), frame, CamOvlFrameOf(geom), highDpi, curves);
  for (const CamCurveGeo& g : curves) {
    SetColour(g.entry);
    StripGL(g.pts);
    for (const CamOvlMark& m : g.marks) MarkGL(m);
  }
}

// ---------------------------------------------------------------- flexes

void DrawFlexesGL(SceneDoc& doc, int32_t frame, Map3D& projection, int32_t hiDpiShift) {
  std::vector<FlexDrawList> lists;
  FlexDrawLists(doc, frame, projection, hiDpiShift, lists);
  for (const FlexDrawList& d : lists) {
    SetColour(d.entry, d.entry >= 0 ? CAM_PREF_COLOUR : static_cast<int32_t>(d.colour));
    glBegin(GL_LINE_STRIP);
    // strip is a flat list of x, y pairs. Testing i + 1 copes with an empty list and ignores an
    // odd last value: five values give two vertices.
    for (size_t i = 0; i + 1 < d.strip.size(); i += 2) glVertex2d(d.strip[i], d.strip[i + 1]);
    glEnd();
    glBegin(GL_QUADS);
    // The end squares follow the points, so they are drawn later where the two overlap.
    for (const std::vector<FlexDrawSquare>* set : {&d.points, &d.ends})
      for (const FlexDrawSquare& q : *set) {
        SetColour(q.entry);
        glVertex2i(q.x - q.r, q.y - q.r);
        // The extra 1 takes in the last pixel: x = 10 with r = 2 covers 8 up to 13, five pixels
        // centred on pixel 10.
        glVertex2i(q.x + q.r + 1, q.y - q.r);
        glVertex2i(q.x + q.r + 1, q.y + q.r + 1);
        glVertex2i(q.x - q.r, q.y + q.r + 1);
      }
    glEnd();
  }
}
