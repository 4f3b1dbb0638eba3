// The camera view's lens and feature overlays in GDI: checklines through the
// lens, the lens grid with its centre, blips with their trails, lights with
// their rays; and their picks. The vertex lists come from viewmodel's
// camoverlay, which the OpenGL painter draws too.
#include "views/camvu.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/prefgdi.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/camoverlay.h"

namespace {

COLORREF AsColorRef(int32_t c) { return static_cast<COLORREF>(c) & 0xFFFFFFu; }

POINT Rounded(const Point& p) {
  return POINT{static_cast<LONG>(std::nearbyint(p.x)), static_cast<LONG>(std::nearbyint(p.y))};
}

void Polyline(HDC dc, const std::vector<Point>& pts) {
  if (pts.size() < 2) return;
  std::vector<POINT> p;
  p.reserve(pts.size());
  for (const Point& q : pts) p.push_back(Rounded(q));
  ::Polyline(dc, p.data(), static_cast<int>(p.size()));
}

void Square(HDC dc, int32_t x, int32_t y, int32_t r, int32_t entry) {
  RECT rc{x - r, y - r, x + r, y + r};
  FillRect(dc, &rc, PrefBrush(entry));
}

}  // namespace

void CamView::DrawCheckLines(HDC dc, int32_t obj) {
  CamCheckLines cl;
  BuildCamCheckLines(*doc, obj, doc->currentFrame, CamOvlFrameOf(geom), highDpi, cl);
  if (cl.lines.empty() && cl.squares.empty()) return;
  const int32_t s = highDpi ? 1 : 0;
  const int32_t w = std::max(0, PrefInt(s ? PREF_thicker_2x : PREF_thicker));
  const int oldBk = SetBkMode(dc, TRANSPARENT);
  for (const CamCheckSquare& q : cl.squares) Square(dc, q.x, q.y, cl.half, q.entry);
  for (const CamCheckLineGeo& g : cl.lines) {
    const COLORREF c = g.entry >= 0 ? PrefColorRef(g.entry) : AsColorRef(g.colour);
    HPEN pen = CreatePen(g.solid ? PS_SOLID : PS_DASH, g.solid ? w : 0, c);
    if (!pen) continue;
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, g.pts);
    if (g.arrow) {
      const POINT e = Rounded(g.pts.back()), a = Rounded(g.tip1), b = Rounded(g.tip2);
      MoveToEx(dc, e.x, e.y, nullptr);
      LineTo(dc, a.x, a.y);
      MoveToEx(dc, e.x, e.y, nullptr);
      LineTo(dc, b.x, b.y);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  SetBkMode(dc, oldBk);
}

bool CamView::PickCheckLine(int32_t x, int32_t y, int32_t obj, int32_t& code) {
  CamCheckLines cl;
  BuildCamCheckLines(*doc, obj, doc->currentFrame, CamOvlFrameOf(geom), highDpi, cl);
  code = PickCamCheckLine(cl, highDpi, x, y);
  return code >= 0;
}

void CamView::DrawLensGrid(HDC dc) {
  CamLensGrid g;
  BuildCamLensGrid(*doc, object, doc->currentFrame, CamOvlFrameOf(geom), highDpi, g);
  HGDIOBJ old = SelectObject(dc, PrefPen(116, 0));
  for (const std::vector<Point>& line : g.lines) Polyline(dc, line);
  if (g.hasCentre) {
    const int32_t x = static_cast<int32_t>(g.centre.x), y = static_cast<int32_t>(g.centre.y), r = g.cross;
    MoveToEx(dc, x - r, y - r, nullptr);
    LineTo(dc, x + r + 1, y + r + 1);
    MoveToEx(dc, x + r, y - r, nullptr);
    LineTo(dc, x - r - 1, y + r + 1);
  }
  SelectObject(dc, old);
}

void CamView::DrawBlips(HDC dc, int32_t blipShot, int32_t frame) {
  CamBlips b;
  BuildCamBlips(*doc, blipShot, frame, CamOvlFrameOf(geom), highDpi, CamBlipFilterFromPrefs(), b);
  HGDIOBJ old = SelectObject(dc, PrefPen(48, 0));
  for (const std::vector<Point>& t : b.future) Polyline(dc, t);
  SelectObject(dc, PrefPen(49, 0));
  for (const std::vector<Point>& t : b.prior) Polyline(dc, t);
  SelectObject(dc, old);
  for (const CamBlipSquare& q : b.squares) Square(dc, q.x, q.y, q.r, q.entry);
}

int32_t CamView::PickBlip(int32_t x, int32_t y, int32_t blipShot, int32_t frame) {
  return PickCamBlip(*doc, blipShot, frame, CamOvlFrameOf(geom), highDpi, CamBlipFilterFromPrefs(), x, y);
}

int32_t CamView::BlipTrailLength(int32_t blipShot, int32_t frame, int32_t blip, int32_t minimum) {
  return CamBlipTrailLength(*doc, blipShot, frame, blip, minimum);
}

void DrawLight(HDC dc, SceneDoc& doc, int32_t light, int32_t frame, Map3D& map, int32_t highDpi) {
  CamLightGeo g;
  BuildCamLight(doc, light, frame, map, highDpi, g);
  if (!g.shown) return;
  HGDIOBJ old = SelectObject(dc, PrefPen(g.entry, 0));
  Polyline(dc, g.circle);
  for (const CamLightRay& r : g.rays) {
    SelectObject(dc, PrefPen(r.entry, 0));
    MoveToEx(dc, r.sx, r.sy, nullptr);
    LineTo(dc, r.qx, r.qy);
    const POINT head[4] = {{r.head[0], r.head[1]}, {r.head[2], r.head[3]}, {r.head[4], r.head[5]},
                           {r.head[6], r.head[7]}};
    ::Polyline(dc, head, 4);
  }
  SelectObject(dc, old);
}

int32_t PickLight(SceneDoc& doc, int32_t light, int32_t frame, Map3D& map, int32_t highDpi, int32_t x, int32_t y) {
  CamLightGeo g;
  BuildCamLight(doc, light, frame, map, highDpi, g);
  return PickCamLight(g, highDpi, x, y);
}

// Roto splines, 2-D curves and flexes come with the roto subsystem; until
// then they draw and pick nothing.
void CamView::DrawSplines(HDC dc, int32_t splineShot) { (void)dc, (void)splineShot; }
void CamView::DrawCurves(HDC dc, int32_t root, Map3D& map) { (void)dc, (void)root, (void)map; }
Thing* CamView::PickCurve(int32_t x, int32_t y, int32_t root, Map3D& map) {
  return (void)x, (void)y, (void)root, (void)map, nullptr;
}
void DrawFlex(HDC dc, SceneDoc& doc, int32_t flex, int32_t frame, Map3D& map, int32_t highDpi) {
  (void)dc, (void)doc, (void)flex, (void)frame, (void)map, (void)highDpi;
}
int32_t PickFlex(SceneDoc& doc, int32_t flex, int32_t frame, Map3D& map, int32_t highDpi, int32_t x, int32_t y) {
  return (void)doc, (void)flex, (void)frame, (void)map, (void)highDpi, (void)x, (void)y, -1;
}
