// The camera view's OpenGL notes (boxes with a corner mark at the pinned
// point, laid out as the GDI painter and the note pick lay them out), roto
// splines and 2-D curves, and the flexes drawn through any projection.
#include "views/camvu.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "viewmodel/camtrk.h"
#include "viewmodel/flexdraw.h"
#include "viewmodel/thing.h"
#include "viewports/glfont.h"

namespace {

constexpr int32_t kNoteBackground = 296, kNoteText = 297;

void SetColour(int32_t entry, int32_t own = CAM_PREF_COLOUR) {
  if (own != CAM_PREF_COLOUR || entry < 0) {
    const uint32_t u = static_cast<uint32_t>(own);
    glColor3f((u & 0xFF) * 0.003921569f, ((u >> 8) & 0xFF) * 0.003921569f, ((u >> 16) & 0xFF) * 0.003921569f);
    return;
  }
  const PrefRGB c = entry < PrefColorsRGB.Count() ? PrefColorsRGB[entry] : ColorToRGB(PrefColor(entry, 0));
  glColor3f(c.r, c.g, c.b);
}

std::string NoteText(const SceneDoc& doc, int32_t row) {
  Str text;
  if (doc.GetSafeType(A_NOTE, row, NOTE_TEXT) == DT_STR) doc.GetString(text, A_NOTE, row, NOTE_TEXT);
  return text.Text();
}

int32_t IntOr(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr, int32_t dflt) {
  return doc.GetSafeType(table, row, attr) == DT_INT ? doc.GetInt(table, row, attr) : dflt;
}

}  // namespace

// ---------------------------------------------------------------- notes

bool CamView::NoteBoxGL(int32_t row, CamNoteBox& box, FontBox& ext) {
  if (!glFont || !glFont->Loaded()) return false;
  int32_t ax, ay;
  if (!CamNoteAnchor(*doc, row, geom, ax, ay)) return false;
  ext = glFont->Measure(NoteText(*doc, row).c_str());
  const int32_t tw = static_cast<int32_t>(std::lround(ext.right) - std::lround(ext.left));
  const int32_t th = static_cast<int32_t>(std::lround(ext.bottom) - std::lround(ext.top));
  RECT cr{};
  GetClientRect(hwnd, &cr);
  box = CamNoteLayout(ax, ay, tw, th, highDpi ? 1 : 0, cr.right, cr.bottom);
  return true;
}

void CamView::DrawNotesGL(int32_t frame) {
  const int32_t n = std::max(0, doc->GetSafeCount(A_NOTE));
  const int32_t s = highDpi ? 1 : 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!CamNoteVisible(*doc, i, shot, frame)) continue;
    CamNoteBox b;
    FontBox ext{};
    if (!NoteBoxGL(i, b, ext)) continue;
    const PickRect& r = b.box;
    // The box.
    SetColour(kNoteBackground, IntOr(*doc, A_NOTE, i, NOTE_COLOR, CAM_PREF_COLOUR));
    glBegin(GL_QUADS);
    glVertex2i(r.left, r.top);
    glVertex2i(r.right, r.top);
    glVertex2i(r.right, r.bottom);
    glVertex2i(r.left, r.bottom);
    glEnd();
    // The corner mark at the pinned point, both arms into the box.
    const int32_t cx = b.right ? b.ax - 1 : b.ax + 2, cy = b.below ? r.bottom - 2 : r.top + 1;
    const int32_t mx = b.right ? -(10 << s) : 10 << s, my = b.below ? -(10 << s) : 10 << s;
    SetColour(kNoteText);
    glBegin(GL_LINE_STRIP);
    glVertex2i(cx + mx, cy);
    glVertex2i(cx, cy);
    glVertex2i(cx, cy + my);
    glEnd();
    // The text.
    const std::string text = NoteText(*doc, i);
    double x = r.left + (6 << s) - ext.left, y = r.top + (6 << s) - ext.top;
    SetColour(kNoteText);
    glFont->Begin();
    glFont->Draw(x, y, text.c_str());
    EndGLText();
  }
}

int32_t CamView::HitTestNote(int32_t x, int32_t y, int32_t frame) {
  return CamNoteHitTest(*doc, shot, frame, x, y, [&](int32_t row, CamNoteBox& box) {
    FontBox ext{};
    return NoteBoxGL(row, box, ext);
  });
}

// ---------------------------------------------------------------- roto splines and curves

// The outlines, control points and 2-D curves come from the roto evaluators;
// until a scene's splines and curves can be evaluated nothing is drawn.
void CamView::DrawSplinesGL(int32_t shotRow, int32_t frame) { (void)shotRow, (void)frame; }

void CamView::DrawCurvesGL(int32_t objectRow, int32_t frame) { (void)objectRow, (void)frame; }

// ---------------------------------------------------------------- flexes

void DrawFlexesGL(SceneDoc& doc, int32_t frame, Map3D& projection, int32_t hiDpiShift) {
  std::vector<FlexDrawList> lists;
  FlexDrawLists(doc, frame, projection, hiDpiShift, lists);
  for (const FlexDrawList& d : lists) {
    SetColour(d.entry, d.entry >= 0 ? CAM_PREF_COLOUR : static_cast<int32_t>(d.colour));
    glBegin(GL_LINE_STRIP);
    for (size_t i = 0; i + 1 < d.strip.size(); i += 2) glVertex2d(d.strip[i], d.strip[i + 1]);
    glEnd();
    glBegin(GL_QUADS);
    for (const FlexDrawSquare& q : d.squares) {
      SetColour(q.entry);
      glVertex2d(q.x - q.half, q.y - q.half);
      glVertex2d(q.x + q.half, q.y - q.half);
      glVertex2d(q.x + q.half, q.y + q.half);
      glVertex2d(q.x - q.half, q.y + q.half);
    }
    glEnd();
  }
}
