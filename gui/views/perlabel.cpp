// The perspective view's overlays in window pixels: flash rings, tracker
// names, notes and the view label; and the locked camera's image-plane marks
// with the lines between linked trackers. Placement comes from the portable
// half; this file measures text and draws.
#include "views/perspect.h"

#include <algorithm>

#include <cmath>
#include <string>
#include <vector>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/perburn.h"
#include "viewmodel/persp/persplabel.h"
#include "viewmodel/persp/perspmarks.h"
#include "viewports/gliconsheet.h"
#include "views/burnglyphs.h"
#include "views/glstate.h"

namespace {

// A packed colour holds red in its low byte, then green, then blue: 0x0080FF gives red 1.0, green
// 128/255 (about 0.5) and blue 0.
void IndexColour(int32_t index, float alpha = 1) {
  const int32_t c = PrefColor(index);
  glColor4f((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, alpha);
}

void RgbColour(int32_t c) { glColor4f((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, 1); }

// Pixel projection (y down), both matrices pushed; depth test off.
struct PixelScope {
  // The projection spans one unit per pixel with y growing downward: at a height of 600 the bottom
  // edge is y = 599 and the top edge y = -1. Modelview is the mode left current, with an identity
  // matrix, so window pixels can be passed straight to glVertex.
  PixelScope(int32_t w, int32_t h) {
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, h - 1, -1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
  }
  // Pops both matrices and leaves modelview current, which DrawGrid relies on for its own push.
  // The depth test comes back on whatever it was before the scope.
  ~PixelScope() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
  }
};

void EndText() { GlEndText(); }

PerspTextBox Box(const GLFont& f, const char* text) {
  const FontBox m = f.Measure(text);
  PerspTextBox b;
  b.left = m.left, b.top = m.top, b.right = m.right, b.bottom = m.bottom;
  return b;
}

}  // namespace

void PerspectWindow::DrawFlashRings(int32_t frame) {
  if (!doc || UiState(*doc).flash_phase < 0) return;
  const std::vector<Point> pts = PerspFlashPoints(*this, frame);
  PixelScope px(width, height);
  IndexColour(PREFCOLOR_FLASH_OUTLINE);
  std::vector<float> ring;
  glEnableClientState(GL_VERTEX_ARRAY);
  for (const Point& p : pts) {
    PerspFlashRing(p.x, p.y, ring);
    // The pointer is set again for each ring because refilling the vector may move its storage.
    // Two floats make a vertex, so 66 floats draw 33, and a draw call per ring keeps one strip
    // from joining the next.
    glVertexPointer(2, GL_FLOAT, 0, ring.data());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(ring.size() / 2));
  }
  glDisableClientState(GL_VERTEX_ARRAY);
}

void PerspectWindow::DrawTrackerNames(int32_t frame) {
  if (!doc || !glFont || !glFont->Loaded()) return;
  const std::vector<PerspTrackerName> names = PerspTrackerNames(*this, frame);
  if (names.empty()) return;
  PixelScope px(width, height);
  glLineWidth(5 * dpiScale);
  // One Begin and EndText pair serves all names, since nothing but the colour changes between
  // them. DrawNotes needs a pair per note because it draws quads and lines in between.
  glFont->Begin();
  for (const PerspTrackerName& n : names) {
    const FontBox m = glFont->Measure(n.name.c_str());
    // Centres the name on n.x and puts its top 2 pixels below n.y. With a measured box of left -1,
    // right 41 and top -9, a name at (100, 50) is drawn at x = 80, y = 61, so its top lies at 52.
    double x = n.x - (m.left + m.right) / 2.0, y = n.y + 2 - m.top;
    if (n.colourIndex >= 0)
      IndexColour(n.colourIndex);
    else
      RgbColour(n.rgb);
    glFont->Draw(x, y, n.name.c_str());
  }
  EndText();
  glLineWidth(dpiScale);
}

void PerspectWindow::DrawNotes(int32_t frame) {
  if (!doc || !glFont || !glFont->Loaded()) return;
  const std::vector<PerspNoteShown> notes = PerspVisibleNotes(*this, frame);
  if (notes.empty()) return;
  const int32_t u = highDpi ? 2 : 1;
  PixelScope px(width, height);
  glLineWidth(dpiScale);
  for (const PerspNoteShown& n : notes) {
    const PerspTextBox m = Box(*glFont, n.text.c_str());
    const PerspNoteBox b = PerspNoteLayout(n.ax, n.ay, m, u, width, height);
    // A negative colour stands for a note without one of its own, which takes the preference
    // colour.
    if (n.colour < 0)
      IndexColour(PREFCOLOR_NOTE_BACK);
    else
      RgbColour(n.colour);
    glBegin(GL_QUADS);
    glVertex2d(b.left, b.top);
    glVertex2d(b.right, b.top);
    glVertex2d(b.right, b.bottom);
    glVertex2d(b.left, b.bottom);
    glEnd();
    IndexColour(PREFCOLOR_NOTE_TEXT);
    glBegin(GL_LINE_STRIP);
    // The half pixel moves the outline from pixel edges to pixel centres.
    for (const Point& c : b.corner) glVertex2d(c.x + 0.5, c.y + 0.5);
    glEnd();
    // The measured box is relative to the drawing origin, so its top is taken off: textTop 30 with
    // a top of -9 draws at y = 39.
    double x = b.textX, y = b.textTop - m.top;
    glFont->Begin();
    glFont->Draw(x, y, n.text.c_str());
    EndText();
  }
  glLineWidth(dpiScale);
}

void PerspectWindow::DrawBurnIn(int32_t frame, int32_t movie) {
  std::string text;
  if (!doc || !PerspectBurnText(*doc, lockObj, frame, movie ? BURN_PREVIEW : BURN_INTACTV, text)) return;
  glLineWidth(dpiScale);
  PixelScope px(width, height);
  DrawBurnGlyphsGL(burnSheet, highDpi != 0, text, width, height);
  glLineWidth(dpiScale);
}

void PerspectWindow::DrawDragOverlay() {
  if (!dragOverlay || overlayText.empty() || !glFont || !glFont->Loaded()) return;
  const int32_t u = highDpi ? 2 : 1;
  PixelScope px(width, height);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (overlayCross) {
    // The point the 2-D zoom keeps in place.
    const double cx = zoomAboutCentre ? width / 2.0 : overlayX, cy = zoomAboutCentre ? height / 2.0 : overlayY;
    glColor4f(1, 1, 1, 1);
    glBegin(GL_LINES);
    // Each arm reaches 8 units to both sides plus the point's own pixel, 17 pixels in all when u
    // is 1.
    glVertex2d(cx - 8 * u, cy + 0.5), glVertex2d(cx + 8 * u + 1, cy + 0.5);
    glVertex2d(cx + 0.5, cy - 8 * u), glVertex2d(cx + 0.5, cy + 8 * u + 1);
    glEnd();
  }
  // The value in a dark box below and right of the press point, kept inside the view.
  const FontBox m = glFont->Measure(overlayText.c_str());
  const double w = m.right - m.left, h = m.bottom - m.top;
  // The right-hand limit leaves room for the text and its margin: in a view 800 wide, a text of 60
  // pressed at x = 790 starts at 734 instead of 802 (u = 1).
  double x = std::min<double>(overlayX + 12 * u, width - w - 6 * u), y = overlayY + 12 * u - m.top;
  // Applied after the right-hand limit, so a text wider than the view keeps its start in sight.
  x = std::max<double>(x, 2 * u);
  // Near the bottom edge the text flips above the point. At height 600 with a press at y = 590,
  // top -9 and bottom 3, y = 611 would reach 616 with the margin, so it becomes 575 and the text
  // ends 12 pixels above the press.
  if (y + m.bottom + 2 * u > height) y = overlayY - 12 * u - m.bottom;
  glColor4f(0.05f, 0.05f, 0.05f, 0.75f);
  glBegin(GL_QUADS);
  glVertex2d(x - 3 * u, y + m.top - 2 * u);
  glVertex2d(x + w + 3 * u, y + m.top - 2 * u);
  glVertex2d(x + w + 3 * u, y + m.top + h + 2 * u);
  glVertex2d(x - 3 * u, y + m.top + h + 2 * u);
  glEnd();
  glDisable(GL_BLEND);
  glColor4f(1.0f, 0.85f, 0.3f, 1.0f);
  glFont->Begin();
  glFont->Draw(x, y, overlayText.c_str());
  EndText();
}

void PerspectWindow::DrawViewLabel() {
  std::string text;
  int32_t colour = PREFCOLOR_VIEWPORT_LABELS;
  if (!PerspViewLabelText(*this, text, &colour) || !glFont || !glFont->Loaded()) return;
  const int32_t u = highDpi ? 2 : 1;
  PixelScope px(width, height);
  const FontBox m = glFont->Measure(text.c_str());
  glColor4f(0.1f, 0.1f, 0.1f, 0.4f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBegin(GL_QUADS);
  // The box uses the same origin as the text below, (4 * u, 12 * u), widened by 2 * u on the left.
  glVertex2d(2 * u + m.left, 12 * u + m.top);
  glVertex2d(4 * u + m.right, 12 * u + m.top);
  glVertex2d(4 * u + m.right, 12 * u + m.bottom);
  glVertex2d(2 * u + m.left, 12 * u + m.bottom);
  glEnd();
  glDisable(GL_BLEND);
  IndexColour(colour);
  double x = 4 * u, y = 12 * u;
  glFont->Begin();
  glFont->Draw(x, y, text.c_str());
  EndText();
}

// Call it after the tracker marks are drawn: it empties the mark lists that DrawTrackers has just
// used and fills them again for the 2-D marks.
void PerspectWindow::DrawTrackerExtras(int32_t frame, const std::vector<uint8_t>& linked) {
  if (!doc || !UiState(*doc).TestViewFlag(PERSP_VIEW_TRACKERS)) return;
  // Planar rectangles: no planar placement is kept yet, so AddPlanarRect
  // adds nothing and the paint does not walk the rows for their flags (a
  // walk of every row a frame); they join here, drawn, with the placements.
  markVerts.clear();
  markItems.clear();
  // Lines between linked trackers.
  std::vector<float> links;
  PerspLinkLines(*this, frame, links);
  if (!links.empty()) {
    SmoothLines(true);
    IndexColour(PREFCOLOR_LINKED_TARGET);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, links.data());
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(links.size() / 3));
    glDisableClientState(GL_VERTEX_ARRAY);
    SmoothLines(false);
  }
  // The locked camera's 2-D marks, each vertex in its colour.
  if (lockObj < 0) return;
  // The link lines above need no locked camera; these marks do, and linked tells the builder which
  // trackers are tied to the selection.
  PerspBuild2DMarks(*this, frame, &linked);
  DrawColoredList(markVerts.data(), markItems.data(), markItems.size(), GL_LINES);
}
