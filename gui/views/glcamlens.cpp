// The camera view's lens and feature overlays in OpenGL: the lens grid and
// checklines, blips with their trails, extra points, lights with their rays
// and the safe-area frames. The vertex lists are the GDI painter's and the
// picks' (viewmodel's camoverlay).
#include "views/camvu.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/camera/camoverlay.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/camera/camtrk.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/panels/sceneinfo.h"
#include "views/glstate.h"
#include "viewmodel/base/uistate.h"

namespace {

void Colour(int32_t entry, int32_t own = 0) { GlColour(entry, own); }

// Opens its own batch, so it must not be called between glBegin and glEnd. Fewer than two points
// make no line and send nothing.
void Strip(const std::vector<Point>& pts) {
  if (pts.size() < 2) return;
  glBegin(GL_LINE_STRIP);
  for (const Point& p : pts) glVertex2d(p.x, p.y);
  glEnd();
}

// Sends four corners only; the caller must already have a GL_QUADS batch open. The side is 2r: x =
// 10 with r = 2 spans 8 to 12.
void Quad(int32_t x, int32_t y, int32_t r) {
  glVertex2i(x - r, y - r);
  glVertex2i(x + r, y - r);
  glVertex2i(x + r, y + r);
  glVertex2i(x - r, y + r);
}

}  // namespace

void CamView::DrawLensGridGL() {
  CamLensGrid g;
  BuildCamLensGrid(*doc, object, doc->currentFrame, CamOvlFrameOf(geom), highDpi, g);
  Colour(116);
  for (const std::vector<Point>& line : g.lines) Strip(line);
  if (g.hasCentre) {
    const double x = g.centre.x, y = g.centre.y, c = g.cross;
    // Two diagonal strokes: a centre of (100, 50) with c = 5 gives (95, 45)-(105, 55) and (105,
    // 45)-(95, 55).
    glBegin(GL_LINES);
    glVertex2d(x - c, y - c);
    glVertex2d(x + c, y + c);
    glVertex2d(x + c, y - c);
    glVertex2d(x - c, y + c);
    glEnd();
  }
}

void CamView::DrawChecklinesGL(int32_t obj) {
  CamCheckLines cl;
  BuildCamCheckLines(*doc, obj, doc->currentFrame, CamOvlFrameOf(geom), highDpi, cl);
  if (cl.lines.empty() && cl.squares.empty()) return;
  const bool thick = PrefInt(PREF_thicker) != 0;
  // With lineScale 2, an aaWidth of 1.5 gives a width of 5 and an aaWidth of 0 gives 4.
  if (thick) glLineWidth(aaWidth != 0.0f ? (aaWidth + 1.0f) * lineScale : 2.0f * lineScale);
  for (const CamCheckLineGeo& g : cl.lines) {
    if (!g.solid) {
      // GL reads the pattern from its low bit, so a dashed line starts with eight pixels off, then
      // eight on.
      glLineStipple(1, 0xFF00);
      glEnable(GL_LINE_STIPPLE);
    }
    Colour(g.entry, g.colour);
    Strip(g.pts);
    // Switched off before the arrow is drawn, so the head of a dashed line stays solid.
    glDisable(GL_LINE_STIPPLE);
    if (g.arrow) {
      // Reading back() needs a non-empty pts whenever arrow is set.
      const Point e = g.pts.back();
      glBegin(GL_LINES);
      glVertex2d(std::nearbyint(e.x), std::nearbyint(e.y));
      glVertex2d(g.tip1.x, g.tip1.y);
      glVertex2d(std::nearbyint(e.x), std::nearbyint(e.y));
      glVertex2d(g.tip2.x, g.tip2.y);
      glEnd();
    }
  }
  glBegin(GL_QUADS);
  for (const CamCheckSquare& q : cl.squares) {
    // One batch serves all the squares, since GL allows a colour change between glBegin and glEnd.
    Colour(q.entry);
    Quad(q.x, q.y, cl.half);
  }
  glEnd();
  if (thick) glLineWidth(lineScale);
}

void CamView::DrawBlipsGL(int32_t blipShot, int32_t frame) {
  CamBlips b;
  BuildCamBlips(*doc, blipShot, frame, CamOvlFrameOf(geom), highDpi, CamBlipFilterFromPrefs(), b);
  Colour(48);
  for (const std::vector<Point>& t : b.future) Strip(t);
  Colour(49);
  for (const std::vector<Point>& t : b.prior) Strip(t);
  if (b.squares.empty()) return;
  glBegin(GL_QUADS);
  int32_t last = -1;
  for (const CamBlipSquare& q : b.squares) {
    // The colour is sent only when the entry changes: entries 5, 5, 7 cost two calls.
    if (q.entry != last) Colour(last = q.entry);
    Quad(q.x, q.y, q.r);
  }
  glEnd();
}

// Sends bare vertices into the GL_LINES batch opened by DrawPanelOverlaysGL. The early returns
// come before the first vertex, so the batch holds complete pairs.
void CamView::DrawExtraPointGL(int32_t e, Map3D& map) {
  Vector p;
  if (!ExtraShown(*doc, e) || !ExtraPosition(*doc, e, p)) return;
  Pixel px;
  // Behind the camera the projection mirrors the point: not drawn.
  if (!map.Project(p, px)) return;
  const std::unique_ptr<Thing> cur(CurrentThing(*doc));
  // The kind is compared as well as the index, because another kind of thing can have the same
  // index. With nothing current, cur is null and the test stops there.
  const bool current = cur && cur->Kind() == TK_EXTRA && cur->Index() == e;
  const int32_t own = ExtraColorOf(*doc, e);
  Colour(current ? 21 : -1, own);
  // The arms double on high DPI, from 4 to 8. At (100, 50) with 4 the strokes are (96, 46)-(104,
  // 54) and (104, 46)-(96, 54).
  const int32_t c = 4 << (highDpi ? 1 : 0);
  glVertex2i(px.x - c, px.y - c);
  glVertex2i(px.x + c, px.y + c);
  glVertex2i(px.x + c, px.y - c);
  glVertex2i(px.x - c, px.y + c);
}

void DrawLightGL(SceneDoc& doc, int32_t light, int32_t frame, Map3D& map, int32_t highDpi) {
  CamLightGeo g;
  BuildCamLight(doc, light, frame, map, highDpi, g);
  if (!g.shown) return;
  Colour(g.entry);
  Strip(g.circle);
  if (g.rays.empty()) return;
  glBegin(GL_LINES);
  for (const CamLightRay& r : g.rays) {
    Colour(r.entry);
    glVertex2i(r.sx, r.sy);
    glVertex2i(r.qx, r.qy);
    // head holds four points as x, y pairs. k = 0, 2, 4 joins each to the next, reading up to
    // head[7]; inner points are sent twice because GL_LINES does not chain.
    for (int32_t k = 0; k < 6; k += 2) {
      glVertex2i(r.head[k], r.head[k + 1]);
      glVertex2i(r.head[k + 2], r.head[k + 3]);
    }
  }
  glEnd();
}

void CamView::DrawSafeAreasGL() {
  if (UiState(*doc).safe_mask == 0) return;
  const std::vector<PickRect> rects =
      CamSafeAreaRects(geom, static_cast<uint32_t>(UiState(*doc).safe_mask), CamSafeAreaList());
  Colour(200);
  for (const PickRect& r : rects) {
    // The loop closes the fourth side itself, and each rectangle needs its own batch or the frames
    // would be joined.
    glBegin(GL_LINE_LOOP);
    glVertex2i(r.left, r.top);
    glVertex2i(r.left, r.bottom);
    glVertex2i(r.right, r.bottom);
    glVertex2i(r.right, r.top);
    glEnd();
  }
}

void CamView::DrawPanelOverlaysGL(Map3D& map) {
  const int32_t frame = doc->currentFrame;
  AaLinesOn();
  // The lens grid needs both its panel and its view flag, the checklines only the panel. Safe
  // areas, extra points and lights do not depend on the panel.
  if (doc->currentPanel == CAMPICK_LENS_PANEL) {
    if (ViewFlag(CAMVU_SHOW_LENS_GRID)) DrawLensGridGL();
    DrawChecklinesGL(object);
  }
  if (doc->currentPanel == CAMOVL_FEATURE_PANEL) DrawBlipsGL(shot, frame);
  DrawSafeAreasGL();
  AaLinesOff();
  // The extra points share this batch and are drawn with AaLinesOff in force. The line switches
  // stay outside it, as GL accepts no enable or line width calls between glBegin and glEnd.
  glBegin(GL_LINES);
  for (int32_t e = 0; e < SceneExtraCount(*doc); ++e) DrawExtraPointGL(e, map);
  glEnd();
  AaLinesOn();
  for (int32_t l = 0; l < SceneLightCount(*doc); ++l) DrawLightGL(*doc, l, frame, map, highDpi);
  AaLinesOff();
}
