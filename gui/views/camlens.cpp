// The camera view's lens and feature overlays in GDI: checklines through the
// lens, the lens grid with its centre, blips with their trails, lights with
// their rays, roto splines, 2-D curves and flexes; and their picks. The vertex lists come from viewmodel's
// camoverlay, which the OpenGL painter draws too.
#include "views/camvu.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/camera/camoverlay.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/camera/flexdraw.h"
#include "viewmodel/base/uistate.h"

namespace {

// Clears the top byte, which must be zero in a plain RGB COLORREF: 0xFF123456 becomes 0x00123456.
COLORREF AsColorRef(int32_t c) { return static_cast<COLORREF>(c) & 0xFFFFFFu; }

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
POINT Rounded(const Point& p) {
  return POINT{static_cast<LONG>(std::nearbyint(p.x)), static_cast<LONG>(std::nearbyint(p.y))};
}

// Shares its name with the GDI call and is told apart by its arguments. Fewer than two points draw
// nothing.
void Polyline(HDC dc, const std::vector<Point>& pts) {
  if (pts.size() < 2) return;
  std::vector<POINT> p;
  p.reserve(pts.size());
  for (const Point& q : pts) p.push_back(Rounded(q));
  ::Polyline(dc, p.data(), static_cast<int>(p.size()));
}

// FillRect leaves out the right and bottom edges, so the side is 2r: x = 10 with r = 3 fills
// columns 7 to 12.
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
  // A negative preference is raised to 0, and a pen of width 0 draws one pixel wide.
  const int32_t w = std::max(0, PrefInt(s ? PREF_thicker_2x : PREF_thicker));
  // Keeps GDI from filling the gaps of dashed lines with the background colour.
  const int oldBk = SetBkMode(dc, TRANSPARENT);
  // Squares go down first so that the lines lie over them.
  for (const CamCheckSquare& q : cl.squares) Square(dc, q.x, q.y, cl.half, q.entry);
  for (const CamCheckLineGeo& g : cl.lines) {
    // A negative entry means the line brings its own colour instead of a preference colour.
    const COLORREF c = g.entry >= 0 ? PrefColorRef(g.entry) : AsColorRef(g.colour);
    // Dashed lines ignore the thickness because CreatePen honours PS_DASH only for pens one pixel
    // wide.
    HPEN pen = CreatePen(g.solid ? PS_SOLID : PS_DASH, g.solid ? w : 0, c);
    if (!pen) continue;
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, g.pts);
    if (g.arrow) {
      // The arrow head is two separate strokes from the line's last point, so a line with an arrow
      // must have points.
      const POINT e = Rounded(g.pts.back()), a = Rounded(g.tip1), b = Rounded(g.tip2);
      MoveToEx(dc, e.x, e.y, nullptr);
      LineTo(dc, a.x, a.y);
      MoveToEx(dc, e.x, e.y, nullptr);
      LineTo(dc, b.x, b.y);
    }
    // The pen has to leave the device context before it is deleted, since GDI does not free a
    // selected object properly.
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  SetBkMode(dc, oldBk);
}

// Rebuilds the lines from the same inputs as DrawCheckLines, so the hit test matches what is
// drawn. A negative code means nothing was hit.
bool CamView::PickCheckLine(int32_t x, int32_t y, int32_t obj, int32_t& code) {
  CamCheckLines cl;
  BuildCamCheckLines(*doc, obj, doc->currentFrame, CamOvlFrameOf(geom), highDpi, cl);
  code = PickCamCheckLine(cl, highDpi, x, y);
  return code >= 0;
}

void CamView::DrawLensGrid(HDC dc) {
  CamLensGrid g;
  BuildCamLensGrid(*doc, object, doc->currentFrame, CamOvlFrameOf(geom), highDpi, g);
  HGDIOBJ old = SelectObject(dc, PrefPen(PREFCOLOR_LENS_GRID, 0));
  for (const std::vector<Point>& line : g.lines) Polyline(dc, line);
  if (g.hasCentre) {
    const int32_t x = static_cast<int32_t>(g.centre.x), y = static_cast<int32_t>(g.centre.y), r = g.cross;
    MoveToEx(dc, x - r, y - r, nullptr);
    // LineTo leaves out its end pixel, hence the extra one: a centre at 20 with r = 4 draws from
    // 16 through 24.
    LineTo(dc, x + r + 1, y + r + 1);
    MoveToEx(dc, x + r, y - r, nullptr);
    LineTo(dc, x - r - 1, y + r + 1);
  }
  SelectObject(dc, old);
}

void CamView::DrawBlips(HDC dc, int32_t blipShot, int32_t frame) {
  CamBlips b;
  BuildCamBlips(*doc, blipShot, frame, CamOvlFrameOf(geom), highDpi, CamBlipFilterFromPrefs(), b);
  // Only this first call returns the context's original pen, which is restored below; the result
  // of the second selection is just the pen set here.
  HGDIOBJ old = SelectObject(dc, PrefPen(PREFCOLOR_FUTURE_BLIP_PATH, 0));
  for (const std::vector<Point>& t : b.future) Polyline(dc, t);
  SelectObject(dc, PrefPen(PREFCOLOR_PRIOR_BLIP_PATH, 0));
  // Drawn after the future trails, so prior ones win where they cross; the squares then cover
  // both.
  for (const std::vector<Point>& t : b.prior) Polyline(dc, t);
  SelectObject(dc, old);
  for (const CamBlipSquare& q : b.squares) Square(dc, q.x, q.y, q.r, q.entry);
}

// Passes the same preference filter and frame mapping as DrawBlips, so picking follows what the
// view shows.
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
    // Each ray picks its own pen, which also serves its head.
    SelectObject(dc, PrefPen(r.entry, 0));
    MoveToEx(dc, r.sx, r.sy, nullptr);
    LineTo(dc, r.qx, r.qy);
    // The eight numbers are four x, y pairs. Polyline does not close a shape by itself, so the
    // head is just the three segments between them.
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

// ---- roto splines, 2-D curves and flexes (their points come from the roto
// evaluators; until a scene's can be evaluated nothing is drawn)

namespace {

// The extra pixel makes up for the excluded right and bottom edges, so a mark is centred on its
// point: x = 10 with r = 2 fills columns 8 to 12.
void Mark(HDC dc, const CamOvlMark& m) {
  HBRUSH brush = PrefBrush(m.entry);
  if (!m.circle) {
    RECT rc{m.x - m.r, m.y - m.r, m.x + m.r + 1, m.y + m.r + 1};
    FillRect(dc, &rc, brush);
    return;
  }
  // Without a null pen Ellipse would also outline the circle in whatever pen the caller had
  // selected.
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  const int32_t g = m.grow;
  Ellipse(dc, m.x - m.r - g, m.y - m.r - g, m.x + m.r + 1 + g, m.y + m.r + 1 + g);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

void FlexSquare(HDC dc, const FlexDrawSquare& q) {
  RECT rc{q.x - q.r, q.y - q.r, q.x + q.r + 1, q.y + q.r + 1};
  FillRect(dc, &rc, PrefBrush(q.entry));
}

}  // namespace

CamSplineView CamView::SplineView() const {
  CamSplineView v;
  v.fr = CamOvlFrameOf(geom);
  v.object = object;
  v.viewFlags = UiState(*doc).view_flags;
  v.highDpi = highDpi;
  HWND roto = Panels().wnd[CAMPICK_ROTO_PANEL];
  // Names are asked for only while the roto panel's window exists; IsWindow rules out a handle
  // whose window has been destroyed.
  v.names = roto && IsWindow(roto);
  return v;
}

// Works in two passes, outlines and marks first and names second, so no later spline covers an
// earlier one's name.
void CamView::DrawSplines(HDC dc, int32_t splineShot) {
  const CamSplineView v = SplineView();
  std::vector<CamSplineGeo> splines;
  BuildCamSplines(*doc, splineShot, doc->currentFrame, v, splines);
  if (splines.empty()) return;
  HPEN wide = CreatePen(PS_SOLID, 2, PrefColorRef(PREFCOLOR_SPLINE_SELECTED));
  HGDIOBJ old = SelectObject(dc, PrefPen(PREFCOLOR_SPLINE_CURRENT, 0));
  for (const CamSplineGeo& g : splines) {
    HPEN own = nullptr;
    // Width 2 takes the shared wide pen, a negative entry gets a pen of its own colour, and the
    // rest use the preference pen. If a pen could not be created, the choice falls through to the
    // next case, so something is still selected.
    if (g.width == 2 && wide)
      SelectObject(dc, wide);
    else if (g.entry < 0 && (own = CreatePen(PS_SOLID, 0, AsColorRef(g.colour))))
      SelectObject(dc, own);
    else
      SelectObject(dc, PrefPen(g.entry < 0 ? 50 : g.entry, 0));
    Polyline(dc, g.outline);
    // Puts a preference pen back in the context so that the spline's own pen is free to be
    // deleted.
    SelectObject(dc, PrefPen(PREFCOLOR_SPLINE_CURRENT, 0));
    if (own) DeleteObject(own);
    for (const CamOvlMark& m : g.points) Mark(dc, m);
  }
  SelectObject(dc, old);
  if (wide) DeleteObject(wide);
  const UINT align = SetTextAlign(dc, TA_CENTER | TA_TOP);
  const int bk = SetBkMode(dc, TRANSPARENT);
  const COLORREF text = SetTextColor(dc, PrefColorRef(PREFCOLOR_SPLINE_NAMES));
  for (const CamSplineGeo& g : splines) {
    if (!g.named) continue;
    // With a length of -1 the count includes the terminator: "AB" gives 3 and draws 2 characters.
    // An empty name gives 1 and a failed conversion 0, and both are skipped.
    const int n = MultiByteToWideChar(CP_UTF8, 0, g.name.c_str(), -1, nullptr, 0);
    if (n <= 1) continue;
    std::vector<wchar_t> w(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, g.name.c_str(), -1, w.data(), n);
    TextOutW(dc, g.nameX, g.nameY, w.data(), n - 1);
  }
  SetTextColor(dc, text);
  SetBkMode(dc, bk);
  SetTextAlign(dc, align);
}

int32_t CamView::PickSpline(int32_t& spline, int32_t x, int32_t y, int32_t splineShot, int32_t frame, int32_t* track,
                            double* frac) {
  // The same view description as in DrawSplines, so picks and drawing share one mapping.
  const CamSplineView v = SplineView();
  return PickCamSpline(*doc, splineShot, frame, v, x, y, spline, track, frac);
}

void CamView::DrawCurves(HDC dc, int32_t root, Map3D& map) {
  std::vector<CamCurveGeo> curves;
  // The frame comes from the caller's map, not from the view's geom as for splines; PickCurve must
  // be given the same map to agree with the drawing.
  BuildCamCurves(*doc, root, doc->currentFrame, CamOvlFrameOf(map), highDpi, curves);
  if (curves.empty()) return;
  // Selected mainly to get hold of the original pen; each curve sets its own below.
  HGDIOBJ old = SelectObject(dc, PrefPen(PREFCOLOR_FLEX_CURVE, 0));
  for (const CamCurveGeo& g : curves) {
    SelectObject(dc, PrefPen(g.entry, 0));
    Polyline(dc, g.pts);
    for (const CamOvlMark& m : g.marks) Mark(dc, m);
  }
  SelectObject(dc, old);
}

Thing* CamView::PickCurve(int32_t x, int32_t y, int32_t root, Map3D& map, double* param) {
  return PickCamCurve(*doc, root, doc->currentFrame, CamOvlFrameOf(map), highDpi, x, y, param);
}

void DrawFlex(SceneDoc& doc, HDC dc, int32_t frame, Map3D& map, int32_t highDpi) {
  std::vector<FlexDrawList> lists;
  FlexDrawLists(doc, frame, map, highDpi ? 1 : 0, lists);
  for (const FlexDrawList& d : lists) {
    HPEN pen = CreatePen(PS_SOLID, 0, d.entry >= 0 ? PrefColorRef(d.entry) : static_cast<COLORREF>(d.colour));
    // A failed pen costs only the curve's line; its squares are still drawn.
    if (pen) {
      HGDIOBJ old = SelectObject(dc, pen);
      std::vector<POINT> p;
      // The strip is a flat run of x, y values, and the bound ignores an unpaired last one: five
      // values give two points. The casts cut fractions towards zero.
      for (size_t i = 0; i + 1 < d.strip.size(); i += 2)
        p.push_back(POINT{static_cast<LONG>(d.strip[i]), static_cast<LONG>(d.strip[i + 1])});
      if (p.size() >= 2) ::Polyline(dc, p.data(), static_cast<int>(p.size()));
      SelectObject(dc, old);
      DeleteObject(pen);
    }
    // Squares come after the line so that they stay visible on top of it.
    for (const FlexDrawSquare& q : d.points) FlexSquare(dc, q);
    for (const FlexDrawSquare& q : d.ends) FlexSquare(dc, q);
  }
}

Thing* PickFlex(SceneDoc& doc, int32_t x, int32_t y, int32_t frame, Map3D& map, int32_t highDpi) {
  // Any nonzero highDpi is reduced to 1, just as DrawFlex does, so both work at the same scale.
  return PickFlexes(doc, frame, map, highDpi ? 1 : 0, x, y);
}
