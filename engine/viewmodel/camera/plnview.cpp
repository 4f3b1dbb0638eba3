/*
 * Draws, picks and edits planar trackers in a camera view. BuildPlnGeom turns a tracker's state at
 * a frame into window pixels, and both PlnGeomShapes and PickPlanarGeom read that one geometry, so
 * the handles drawn are the handles that can be hit. PlanarOverlayCore turns mouse events into
 * gestures held in st: a press opens an undo group, stores the starting values and marks a
 * sub-undo point. Each effective move rolls back to that mark and applies the pointer's whole
 * offset again. The release, or a cancel, accepts or abandons the group and returns the mode to
 * idle.
 */
#include "viewmodel/camera/plnview.h"

#include <algorithm>
#include <cmath>

#include "commands/menucmd.h"
#include "planar/zcornerpin.h"
#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "planar/zplnsamp.h"
#include "prefs/colors.h"
#include "prefs/prefs.h"
#include "roto/outline.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/genkey.h"
#include "scenedb/schema.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/runtrk.h"
#include "tracking/trkimp.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/camera/camview.h"
#include "viewmodel/base/pick.h"

// NewPlanarTracker uses the panel's motion choice as an index here and accepts 0 to 10, so the
// order, the count and that range check must change together.
const PlnMotionType kPlnMotionTypes[11] = {
    {"2D T", 0},
    {"2D TS", PLN_SCALE},
    {"2D TR", PLN_ROTATE},
    {"2D TRS", PLN_SCALE | PLN_ROTATE},
    {"2D TRSA", PLN_SCALE | PLN_ROTATE | PLN_ASPECT},
    {"3D Perspective", PLN_3D},
    {"3D Known FOV", PLN_3D | PLN_KNOWNFOV},
    {"3D Zoom", PLN_3D | PLN_ZOOM},
    {"3D Known Aspect", PLN_3D | PLN_KNOWNASPECT},
    {"3D Known FOV, Aspect", PLN_3D | PLN_KNOWNFOV | PLN_KNOWNASPECT},
    {"3D Zoom, Known Aspect", PLN_3D | PLN_ZOOM | PLN_KNOWNASPECT},
};

// Shown by RightDown when deleting a key has changed the tracker's reference frame.
const char* const kPlnMainFrameWarning =
    "Warning: Main frame changed. You may need to rerun the tracker on already-tracked frames.";
const char* const kPlnWarningCaption = "Zentrovue Planar Perspective Tracker";

namespace {

// Bits of the tracker's state at a frame. BuildPlnGeom tests them in the gathered state, and
// LeftUp tests the first in the tracker's own flags.
constexpr uint32_t kValid = 4, kKeyed = 8;

// Callers divide by the result, so a missing shot and a zero, negative or non-finite aspect all
// become 1.
double AspectOf(const SceneDoc& doc, int32_t shot) {
  const double a = shot >= 0 ? ShotRow(doc, shot).Aspect(1.0) : 1.0;
  return a > 0.0 && std::isfinite(a) ? a : 1.0;
}

bool ToPx(const CamGeom& g, const Point& n, Pixel& p) { return CamNdcToWindow(g, n, p.x, p.y); }

// A zero vector comes back unchanged, which avoids a division by zero and gives the reference
// cross an arm of no length.
Point Unit(Point d) {
  const double l = std::hypot(d.x, d.y);
  return l > 0.0 ? Point(d.x / l, d.y / l) : d;
}

bool NearSeg(const PlnSeg& s, int32_t x, int32_t y) {
  return PickNearSegment({s.a.x, s.a.y}, {s.b.x, s.b.y}, {x, y}) != 0;
}
// A square with inclusive bounds: with e = 6, an offset of 6 still hits and 7 does not.
bool OnHandle(const Pixel& p, int32_t x, int32_t y, int32_t e) {
  return std::abs(x - p.x) <= e && std::abs(y - p.y) <= e;
}

// The rotation hot spot 8 pixels beyond corner c on the ray from the mean.
Pixel HotSpot(const Pixel* c, int32_t k) {
  double mx = 0, my = 0;
  for (int32_t i = 0; i < 4; ++i) mx += c[i].x, my += c[i].y;
  mx /= 4, my /= 4;
  // For corners at 100 and 140 on both axes the mean is (120, 120). Corner (100, 100) then gets
  // its spot 5.66 pixels further out on each axis, which rounds to (94, 94).
  double dx = c[k].x - mx, dy = c[k].y - my;
  double l = std::hypot(dx, dy);
  // A corner lying on the mean gives no direction, so the spot goes 8 pixels to the right. This
  // happens when all four corners coincide, as at the start of a creation.
  if (l == 0.0) dx = 1, dy = 0, l = 1;
  return Pixel{static_cast<int32_t>(std::lround(c[k].x + 8.0 * dx / l)),
               static_cast<int32_t>(std::lround(c[k].y + 8.0 * dy / l))};
}

// Corners are stored in rows: 0 and 1 at plane v = 0, 2 and 3 at v = 1. Walking them in index
// order would cross the quad, so outlines go 0, 1, 3, 2 and back.
constexpr int32_t kLoop[5] = {0, 1, 3, 2, 0};

bool Pln3D(const SceneDoc& doc, int32_t t) {
  return (TrackerRow(doc, t).PlanarFlags() & PLN_3D) != 0;
}

}  // namespace

// Maps an image point back to plane coordinates, where the corners sit at 0 and 1. st begins at
// the middle of the plane, which is the answer if PlnUnpinPoint writes nothing.
Point PlnImageToPlane(const Vector* hom, bool is3D, const Point& p) {
  double c[12];
  for (int32_t k = 0; k < 4; ++k) c[3 * k] = hom[k].x, c[3 * k + 1] = hom[k].y, c[3 * k + 2] = hom[k].z;
  const double pt[2] = {p.x, p.y};
  double st[2] = {0.5, 0.5};
  PlnUnpinPoint(st, pt, c, is3D ? 1 : 0);
  return Point(st[0], st[1]);
}

// Handles exist only for a tracker that is the sole selection, unlocked, on the active object in a
// view of that object, and while one of the two planar panels is current. Drawing and picking both
// take this answer from PlnGeom::editing.
bool PlnEditing(SceneDoc& doc, const CamTrkView& view, int32_t t) {
  TrkAxs& axs = Trk(doc);
  if (axs.NSelected() != 1 || !axs.IsTrkSelected(t) || axs.IsTrkLocked(t)) return false;
  if (axs.GetTrkObj(t) != doc.activeObject || view.obj != doc.activeObject) return false;
  return doc.currentPanel == PLNVU_PLANAR_PANEL || doc.currentPanel == PLNVU_OPTIONS_PANEL;
}

namespace {

// Plane coordinates to window pixels through the tracker's corners.
struct PlaneToPx {
  // Holds a reference and a pointer to the caller's data, so it may be used only while the
  // geometry and the four corner vectors are alive.
  const CamGeom& G;
  const Vector* hom;
  bool is3D;
  Pixel operator()(const Point& s) const {
    Pixel p;
    ToPx(G, PlnPlanePoint(hom, is3D, s), p);
    return p;
  }
};

// The grid lines of the panel's counts across and down (at most 256 each).
void PlnGridLines(SceneDoc& doc, int32_t t, const PlaneToPx& px, PlnGeom& g) {
  const int32_t nu = std::max(0, TrackerRow(doc, t).PlanarLinesA());
  const int32_t nv = std::max(0, TrackerRow(doc, t).PlanarLinesB());
  for (int32_t k = 1; k <= std::min(nu, 256); ++k) {
    // Dividing by the count plus one keeps the lines off the border: 3 lines fall at 0.25, 0.5 and
    // 0.75.
    const double s = static_cast<double>(k) / (nu + 1);
    g.grid.push_back({px(Point(s, 0)), px(Point(s, 1))});
  }
  for (int32_t k = 1; k <= std::min(nv, 256); ++k) {
    const double s = static_cast<double>(k) / (nv + 1);
    g.grid.push_back({px(Point(0, s)), px(Point(1, s))});
  }
}

// Reference cross: 5 pixels each way along the plane's axes.
void PlnReferenceCross(TrkAxs& axs, int32_t t, const PlaneToPx& px, PlnGeom& g) {
  const CamGeom& G = px.G;
  const Vector* hom = px.hom;
  const bool is3D = px.is3D;
  const Point c = GetPlnCenter(axs, t);
  const Point R = PlnPlanePoint(hom, is3D, c);
  // With an image 1000 pixels wide on screen this is 0.01, which is 5 pixels when the normalised
  // image spans 2 units.
  const double kx = G.imgW * G.scaleX > 0 ? 10.0 / (G.imgW * G.scaleX) : 0.0;
  // Under perspective the image direction of a plane axis changes from place to place, so it is
  // measured by a small step to either side of the reference point itself.
  const Point du = Unit(PlnPlanePoint(hom, is3D, Point(c.x + 0.001, c.y)) -
                        PlnPlanePoint(hom, is3D, Point(c.x - 0.001, c.y)));
  const Point dv = Unit(PlnPlanePoint(hom, is3D, Point(c.x, c.y + 0.001)) -
                        PlnPlanePoint(hom, is3D, Point(c.x, c.y - 0.001)));
  const Point dirs[2] = {du, dv};
  for (int32_t i = 0; i < 2; ++i) {
    ToPx(G, R - dirs[i] * kx, g.cross[i].a);
    ToPx(G, R + dirs[i] * kx, g.cross[i].b);
  }
}

// In-plane masks: each mask's points and its spline outline in pixels.
void PlnMaskGeoms(TrkAxs& axs, int32_t t, const PlaneToPx& px, PlnGeom& g) {
  int32_t curT = -1;
  const int32_t cur = GetCurPlnMask(axs, &curT);
  // The spline is built with v divided by this aspect and its points are multiplied back before
  // they are mapped. With an aspect of 2, v = 0.5 enters as 0.25 and leaves as 0.5.
  const double a = GetPlnMainAspect(axs, t);
  const int32_t n = PlnMaskCount(axs, t);
  for (int32_t first = 0; first < n;) {
    // All masks share one flat point list, and each run starts where the previous one ended. The
    // minimum of 1 makes the loop advance even if a length of 0 is reported.
    const int32_t len = std::max(1, PlnMaskLength(axs, t, first));
    PlnMaskGeom m;
    m.first = first;
    m.exclude = (GetPlnMaskFlags(axs, t, first) & 4) != 0;
    m.current = curT == t && cur == first;
    std::vector<Point> pts;
    std::vector<char> sharp;
    for (int32_t i = first; i < std::min(n, first + len); ++i) {
      const Point p = GetPlnMaskPoint(axs, t, i);
      pts.emplace_back(p.x, p.y / a);
      sharp.push_back((GetPlnMaskFlags(axs, t, i) & PLNMASK_SHARP) ? 1 : 0);
      Pixel q = px(p);
      m.points.push_back(q);
    }
    // A single point has no outline yet, but it is already in m.points and so can show a handle.
    if (pts.size() >= 2) {
      SplineOutline o;
      o.FromPoints(static_cast<int32_t>(pts.size()), pts.data(), sharp.data());
      size_t cp = 0;
      for (size_t i = 0; i < o.points.size(); ++i) {
        m.outline.push_back(px(Point(o.points[i].x, o.points[i].y * a)));
        // Notes for each outline segment which control point's stretch it lies in, so a press on
        // the curve knows where to insert a point. There is one entry fewer than there are outline
        // points, and -1 means that no stretch was found.
        if (i + 1 < o.points.size()) {
          while (cp + 1 < o.ctldis.size() && i < o.params.size() && o.ctldis[cp + 1] <= o.params[i]) ++cp;
          m.stretch.push_back(cp < o.tracks.size() ? o.tracks[cp] : -1);
        }
      }
    }
    g.masks.push_back(std::move(m));
    first += len;
  }
}

}  // namespace

void BuildPlnGeom(SceneDoc& doc, const CamTrkView& view, const CamTrkState& st, PlnGeom& g) {
  // Cleared first, so an early return leaves a geometry that draws nothing and cannot be hit.
  g = PlnGeom();
  if (!st.shown || !st.planar) return;
  TrkAxs& axs = Trk(doc);
  const int32_t t = st.t, f = st.frame;
  const CamGeom& G = view.geom;
  g.shown = true;
  g.own = st.own;
  g.locked = st.locked;
  g.h = view.h, g.slop = view.slop, g.w = view.w;
  g.valid = (st.S & kValid) != 0;
  g.keyFrame = (st.S & kKeyed) != 0;
  g.editing = PlnEditing(doc, view, t);
  // The grid, cross and search window keep the tracker's plain pen. Selection and flashing change
  // only the outline's pen below, and flashing wins over selection.
  CamTrkState plain = st;
  plain.selected = plain.flashing = false;
  g.pen = CamTrackerPen(plain, view, true);
  g.outline = st.flashing ? CamPen{view.flashPhase != 0 ? 78 : 79, 0, view.w}
              : (st.selected && st.own) ? CamPen{PLNCOL_SELECTED, 0, view.w}
                                        : g.pen;
  g.seedShown = st.seedShown, g.solvedShown = st.solvedShown;
  g.seedPx = st.seedPx, g.solvedPx = st.solvedPx;
  // The search window is gathered before the validity check, so a frame without a valid result
  // still shows it and lets it be dragged. On a keyed frame it is left out.
  if (g.editing && !g.keyFrame) {
    Point sc[4];
    if (GetPlnSearchCorners(axs, t, f, sc)) {
      g.hasSearch = true;
      // The projection stands first in the condition so that it runs for each corner even after an
      // earlier one has failed. Any failure hides the whole window.
      for (int32_t i = 0; i < 4; ++i) g.hasSearch = ToPx(G, sc[i], g.search[i]) && g.hasSearch;
      g.searchKeyed = IsPlnSearchKeyed(axs, t, f);
    }
  }
  if (!g.valid) return;
  Vector hom[4];
  Point pos[4];
  bool is3D = false;
  GetPlnCorners(axs, t, f, hom, &is3D, pos);
  g.is3D = is3D;
  for (int32_t i = 0; i < 4; ++i)
    if (!ToPx(G, pos[i], g.corner[i])) {
      // One corner that cannot be projected drops the quad with everything drawn on it, but a
      // search window found above stays.
      g.valid = false;
      return;
    }
  g.cornerKeyed = IsPlnKeyed(axs, t, f);
  const PlaneToPx px{G, hom, is3D};
  if (!g.locked) PlnGridLines(doc, t, px, g);
  PlnReferenceCross(axs, t, px, g);
  // Apex of a 3-D tracker.
  if (is3D && (view.taffyFlags & PLNVU_ORIENTATION) && !(g.corner[0] == g.corner[2])) {
    // Corners 0 and 2 on the same pixel mean a collapsed quad, for which no pose is tried.
    const double aspect = AspectOf(doc, view.shot);
    PlnPose pose;
    // The pyramid needs both a pose and an apex that projects. If either fails, the rest of the
    // tracker is still drawn.
    if (PlnPoseFromCorners(pos, aspect, &pose) == 1 && ToPx(G, PlnPoseApex(pose, aspect), g.apexPx)) {
      g.apex = true;
      g.pyramid[0] = {px(Point(0.5, 0.5)), g.apexPx};
      for (int32_t i = 0; i < 4; ++i) g.pyramid[i + 1] = {g.corner[i], g.apexPx};
    }
  }
  if (st.own) PlnMaskGeoms(axs, t, px, g);
}

void PlnGeomShapes(const PlnGeom& g, std::vector<CamShape>& out) {
  if (!g.shown) return;
  auto line = [&](const Pixel& a, const Pixel& b, const CamPen& pen) {
    CamShape s;
    s.kind = CAMSH_LINE;
    s.x0 = a.x, s.y0 = a.y, s.x1 = b.x, s.y1 = b.y;
    s.pen = pen;
    s.part = CAMTRK_BODY;
    out.push_back(s);
  };
  auto handle = [&](const Pixel& p, int32_t entry, int32_t h) {
    CamShape s;
    s.kind = CAMSH_FILL;
    // The rectangle reaches h + 1 to the left and above but h to the right and below: for p.x = 10
    // and h = 3 it runs from 6 to 13.
    s.x0 = p.x - h - 1, s.y0 = p.y - h - 1, s.x1 = p.x + h, s.y1 = p.y + h;
    s.cx = p.x, s.cy = p.y;
    s.pen = CamPen{entry, 0, 0};
    out.push_back(s);
  };
  const int32_t hk = g.cornerKeyed ? PLNCOL_HANDLE_KEYED : PLNCOL_HANDLE;
  // Emitted before the validity test, in step with BuildPlnGeom, which can find a search window on
  // a frame without a valid quad.
  if (g.hasSearch) {
    for (int32_t i = 0; i < 4; ++i) line(g.search[kLoop[i]], g.search[kLoop[i + 1]], g.pen);
    for (const Pixel& p : g.search) handle(p, g.searchKeyed ? PLNCOL_HANDLE_KEYED : PLNCOL_HANDLE, g.h);
  }
  if (!g.valid) return;
  for (const PlnSeg& s : g.grid) line(s.a, s.b, g.pen);
  for (int32_t i = 0; i < 4; ++i) line(g.corner[kLoop[i]], g.corner[kLoop[i + 1]], g.outline);
  if (g.editing)
    for (const Pixel& p : g.corner) handle(p, hk, g.h);
  for (const PlnSeg& s : g.cross) line(s.a, s.b, g.pen);
  if (g.apex) {
    for (const PlnSeg& s : g.pyramid) line(s.a, s.b, g.pen);
    if (g.editing) handle(g.apexPx, hk, g.h);
  }
  for (const PlnMaskGeom& m : g.masks) {
    // The current mask is drawn one unit wider than the others: 3 against 2 when g.w is set, 2
    // against 1 when it is zero.
    const CamPen pen{m.exclude ? PLNCOL_MASK_EXCLUDE : PLNCOL_MASK_INCLUDE, 0,
                     (g.w != 0 ? 2 : 1) + (m.current ? 1 : 0)};
    for (size_t i = 0; i + 1 < m.outline.size(); ++i) line(m.outline[i], m.outline[i + 1], pen);
    if (m.current && g.editing)
      for (const Pixel& p : m.points) handle(p, PLNCOL_SELECTED, g.h);
  }
}

// The first match wins, so the order of the tests is the priority where parts overlap. The
// reference cross comes before masks, masks before corners, and corner handles before rotation
// spots. The search window comes after everything on the quad. The meaning of a and b depends on
// the part: a corner number, or a mask's point or stretch together with the mask's first index.
int32_t PickPlanarGeom(const PlnGeom& g, int32_t x, int32_t y, int32_t* a, int32_t* b) {
  int32_t A = -1, B = -1;
  // Handles are easier to hit than they look, because the view's slop is added to the drawn half
  // size.
  const int32_t e = g.h + g.slop;
  const int32_t code = [&]() -> int32_t {
    if (!g.shown) return 0;
    if (g.valid) {
      if (NearSeg(g.cross[0], x, y) || NearSeg(g.cross[1], x, y)) return PLN_PART_CENTRE;
      for (const PlnMaskGeom& m : g.masks) {
        if (m.current && g.editing)
          for (size_t i = 0; i < m.points.size(); ++i)
            if (OnHandle(m.points[i], x, y, e)) {
              A = static_cast<int32_t>(i), B = m.first;
              return PLN_PART_SPLINE_CP;
            }
        for (size_t i = 0; i + 1 < m.outline.size(); ++i)
          if (NearSeg({m.outline[i], m.outline[i + 1]}, x, y)) {
            // Stays -1 when the stretch is unknown. The mask can then still be moved, but
            // PressMask refuses to insert a point.
            A = i < m.stretch.size() && m.stretch[i] >= 0 ? m.stretch[i] : -1;
            B = m.first;
            return PLN_PART_SPLINE;
          }
      }
      if (g.editing) {
        for (int32_t k = 0; k < 4; ++k)
          if (OnHandle(g.corner[k], x, y, e)) return A = k, PLN_PART_CORNER;
        for (int32_t k = 0; k < 4; ++k)
          if (OnHandle(HotSpot(g.corner, k), x, y, e)) return A = k, PLN_PART_ROTATE;
      }
      for (int32_t i = 0; i < 4; ++i)
        if (NearSeg({g.corner[kLoop[i]], g.corner[kLoop[i + 1]]}, x, y)) return PLNHIT_BODY;
      if (g.apex) {
        if (g.editing && OnHandle(g.apexPx, x, y, e)) return PLN_PART_APEX;
        for (const PlnSeg& s : g.pyramid)
          if (NearSeg(s, x, y)) return PLNHIT_BODY;
      }
      for (const PlnSeg& s : g.grid)
        if (NearSeg(s, x, y)) return PLNHIT_BODY;
    }
    // Outside the block for valid quads, so the search window can be picked on a frame that has no
    // valid tracker.
    if (g.hasSearch) {
      for (int32_t k = 0; k < 4; ++k)
        if (OnHandle(g.search[k], x, y, e)) return A = k, PLN_PART_SEARCH_CORNER;
      for (int32_t k = 0; k < 4; ++k)
        if (OnHandle(HotSpot(g.search, k), x, y, e)) return A = k, PLN_PART_SEARCH_ROTATE;
      for (int32_t i = 0; i < 4; ++i)
        if (NearSeg({g.search[kLoop[i]], g.search[kLoop[i + 1]]}, x, y)) return PLN_PART_SEARCH;
    }
    const int32_t r = 4;
    if (g.solvedShown) {
      const Pixel p = g.solvedPx;
      if (NearSeg({{p.x - r, p.y - r}, {p.x + r, p.y + r}}, x, y) ||
          NearSeg({{p.x - r, p.y + r}, {p.x + r, p.y - r}}, x, y))
        return PLNHIT_SOLVED;
    }
    if (g.own && g.seedShown) {
      const Pixel p = g.seedPx;
      if (NearSeg({{p.x - r, p.y}, {p.x + r, p.y}}, x, y) || NearSeg({{p.x, p.y - r}, {p.x, p.y + r}}, x, y))
        return PLNHIT_SEED;
    }
    return 0;
  }();
  if (code == 0) A = B = -1;
  if (a) *a = A;
  if (b) *b = B;
  return code;
}

// Rebuilds the geometry from the document on every call, so the pick reflects the tracker as it is
// now and not as it was last painted.
int32_t PickPlanarTracker(SceneDoc& doc, const CamTrkView& view, Map3DCamView& mapper, int32_t t, int32_t f,
                          int32_t x, int32_t y, int32_t* a, int32_t* b) {
  CamTrkState st;
  GatherCamTrkState(doc, view, t, f, mapper, st);
  PlnGeom g;
  BuildPlnGeom(doc, view, st, g);
  return PickPlanarGeom(g, x, y, a, b);
}

// ---------------------------------------------------------------- overlay

const char* PlnModeUndoName(int32_t mode) {
  // These names label the undo entry when LeftUp or EndMask accepts a gesture. A mode without a
  // name gives an empty string.
  switch (mode) {
    case PLNM_CREATE: return "Create planar tracker";
    case PLNM_MASK_CREATE: return "Create in-plane mask";
    case PLNM_MASK_POINT: return "Move in-plane mask point";
    case PLNM_MASK_MOVE: return "Move entire in-plane mask";
    case PLNM_MASK_INSERT: return "Add in-plane mask point";
    case PLNM_MOVE: return "Move planar tracker";
    case PLNM_CORNER: return "Move planar tracker corner";
    case PLNM_RESCALE: return "Rescale planar tracker";
    case PLNM_ROTATE: return "Rotate planar tracker";
    case PLNM_CENTER: return "Move planar reference point";
    case PLNM_APEX: return "Move planar apex";
    case PLNM_SEARCH: return "Move planar search";
    case PLNM_SEARCH_CORNER: return "Move planar search corner";
    case PLNM_SEARCH_RESCALE: return "Rescale planar search region";
    case PLNM_SEARCH_ROTATE: return "Rotate planar search region";
    default: return "";
  }
}

// An open gesture holds an open undo group, which must be closed before the overlay goes. Cancel
// calls into the document and the host, so both must outlive this object.
PlanarOverlayCore::~PlanarOverlayCore() {
  if (st.mode != PLNM_IDLE) Cancel();
}

// Uses the view's drag geometry when there is one and the tracker view's own otherwise, so a press
// and its later moves have to come with the same kind of view.
Point PlanarOverlayCore::Norm(const PlnOvlView& v, int32_t x, int32_t y) const {
  const CamGeom& g = v.geom ? *v.geom : v.trk.geom;
  return g.PixelToNorm(g.ClientToPixel(Point(x, y)));
}

// Answers -1 unless exactly one tracker is selected and it is planar; with several selected, no
// gesture starts on an existing tracker.
int32_t PlanarOverlayCore::Single() {
  TrkAxs& axs = Trk(doc_);
  if (axs.NSelected() != 1) return -1;
  const int32_t t = axs.NthSelected(0);
  return t >= 0 && axs.GetTrkType(t) == TRK_TYPE_PLANAR ? t : -1;
}

// Tracks the gesture's tracker again at the view's frame, so its corners there follow the keys
// just written. It relies on st.t and does nothing while that is negative.
void PlanarOverlayCore::Retrack(const PlnOvlView& v) {
  if (st.t >= 0) TrackTrkFrame(Trk(doc_), st.t, v.frame, nullptr, nullptr);
}

// Call this after BeginUndo and after the edits made at the press. Those edits then lie before the
// mark and survive the rollback that Move makes each time.
void PlanarOverlayCore::StartDrag(int32_t mode) {
  doc_.MarkSubUndo();
  st.mode = mode;
  host_.Refresh();
  host_.Capture(true);
}

// Does not close the undo group, so callers accept or abandon it first. The mode goes idle before
// the capture is released, so a cancel arriving from that release finds nothing to do.
void PlanarOverlayCore::End() {
  st.mode = PLNM_IDLE;
  st.clicks = 0;
  host_.ShowCursor(true);
  host_.Capture(false);
  host_.Refresh();
}

int32_t PlanarOverlayCore::NewPlanarTracker(const PlnOvlView& v, int32_t from) {
  TrkAxs& axs = Trk(doc_);
  // Taken before the new tracker exists. It separates an empty selection, where the panel's inputs
  // apply, from a selection that is not a single planar tracker, where they are ignored.
  const bool none = axs.NSelected() == 0;
  int32_t t = -1;
  axs.CreateTrk(t, v.trk.obj);
  if (t < 0) return -1;
  const int32_t f = v.frame;
  // While playback runs backwards, the new tracker is set to track backwards too.
  if (MenuStateOf(doc_).pbrate.load() < 0) TrackerEdit(doc_, t).SetBackward(true);
  const int32_t shot = ObjectRow(doc_, v.trk.obj).Shot();
  if (ShotRow(doc_, shot).IsSurvey())
    SetTrkEnabledAtFrameOnly(axs, t, f, true);
  else
    axs.SetTrkEnabled(t, f, true);
  axs.SetTrkType(t, TRK_TYPE_PLANAR);
  axs.SetTrkChannel(t, 4);
  SetPlnRefFrame(axs, t, f);
  if (from >= 0) {
    const TrackerRow src(doc_, from);
    // The panel shows the selected planar tracker's settings: the new one takes them.
    SetPlnFlags(axs, t, src.Int(TRACKER_PLNFLAGS, 1));
    SetPlnDetail(axs, t, src.PlanarDetail());
    SetPlnLighting(axs, t, src.PlanarLighting());
    // The search size is read from the source at the same frame, so the new tracker starts with
    // what applies here.
    axs.SetTrkSearch(t, f, axs.GetTrkSearch(from, f));
    SetPlnRotSearch(axs, t, src.PlanarRotSearch());
    SetPlnSclSearch(axs, t, src.PlanarScaleSearch());
    TrackerEdit(doc_, t).SetGain(src.Gain());
    TrackerEdit(doc_, t).SetBrightness(src.Brightness());
    const bool alt = (UiState(doc_).taffy_flags & CAMTAF_ALT_COLOURS) != 0;
    const int32_t colour = src.Int(alt ? TRACKER_ALTCOLOR : TRACKER_COLOR, CAM_PREF_COLOUR);
    // A colour equal to one of the preference colours counts as no choice of its own and is not
    // copied. Only a distinct colour is carried over, into the alternate or the normal slot as the
    // view shows it.
    bool pref = colour == CAM_PREF_COLOUR;
    for (const int32_t e : {PREFCOLOR_TRACKERS, PREFCOLOR_ZWT_TRACKERS, PREFCOLOR_AUTO_TRACKERS})
      pref = pref || PrefColor(e) == colour;
    if (!pref && alt)
      TrackerEdit(doc_, t).SetAltColor(colour);
    else if (!pref)
      TrackerEdit(doc_, t).SetColor(colour);
  } else {
    if (none) {
      const PlnPanelInputs in = host_.Panel();
      // The index is checked against the table's 11 entries. Negative detail and lighting values
      // leave the tracker's settings alone.
      if (in.motion >= 0 && in.motion < 11) SetPlnFlags(axs, t, kPlnMotionTypes[in.motion].flags);
      if (in.detail >= 0) SetPlnDetail(axs, t, in.detail);
      if (in.lighting >= 0) SetPlnLighting(axs, t, in.lighting);
    }
    const bool handHeld = ShotRow(doc_, shot).Int(SHOT_HANDHELD, 0) == 1;
    const double p = PrefDouble(handHeld ? PREF_plnposmaxhh : PREF_plnposmaxsm);
    // The vertical size is multiplied by the aspect so that both axes cover the same distance in
    // the picture: 0.02 at an aspect of 1.5 gives (0.02, 0.03).
    axs.SetTrkSearch(t, f, Point(p, p * AspectOf(doc_, shot)));
    SetPlnRotSearch(axs, t, PrefDouble(handHeld ? PREF_plnrotmaxhh : PREF_plnrotmaxsm));
    const bool zooms = ObjectRow(doc_, v.trk.obj).Int(OBJ_LENSMODE, 0) == 2;
    SetPlnSclSearch(axs, t, PrefDouble(zooms ? PREF_plnsclmaxzm : PREF_plnsclmaxfx));
    TrackerEdit(doc_, t).SetPlanarAspectSearch(PrefDouble(PREF_plnhaspmax));
  }
  const int32_t solveMode = ObjectRow(doc_, v.trk.obj).SolveMode();
  if (IsTripodMode(solveMode)) TrackerEdit(doc_, t).SetWantFar(true);
  // The new tracker becomes the sole selection, which Single and PlnEditing need before it can be
  // edited further.
  axs.ClearTrkSelection();
  axs.SetTrkSelected(t, true);
  return t;
}

void PlanarOverlayCore::BeginPlanarCreate(const PlnOvlView& v, int32_t x, int32_t y) {
  // Read before the creation, because NewPlanarTracker replaces the selection.
  const int32_t from = Single();
  doc_.BeginUndo();
  const int32_t t = NewPlanarTracker(v, from);
  if (t < 0) {
    doc_.AbandonUndo();
    return;
  }
  st.t = t;
  const Point p = v.geom ? v.geom->DragStart(x, y, v.panToFollow) : Norm(v, x, y);
  st.lastX = x, st.lastY = y;
  TrkAxs& axs = Trk(doc_);
  // All four corners start on the press point, and the later clicks pull them apart. The keys are
  // written before StartDrag marks the sub-undo point, so rollbacks do not remove them.
  for (int32_t c = 0; c < 4; ++c) SetPlnKey(axs, t, c, v.frame, p);
  Retrack(v);
  st.clicks = 0;
  StartDrag(PLNM_CREATE);
  host_.ShowCursor(false);
}

// Reads the corners of st.t at the view's frame, so st.t must be set before the call.
Point PlanarOverlayCore::PlaneAt(const PlnOvlView& v, const Point& m) {
  Vector hom[4];
  bool is3D = false;
  GetPlnCorners(Trk(doc_), st.t, v.frame, hom, &is3D, nullptr);
  return PlnImageToPlane(hom, is3D, m);
}

bool PlanarOverlayCore::BeginMask(const PlnOvlView& v, int32_t x, int32_t y, int32_t mods) {
  const PlnPanelInputs in = host_.Panel();
  TrkAxs& axs = Trk(doc_);
  const int32_t t = Single();
  // A mask can only be started with the options panel open, its create switch on and a single
  // unlocked planar tracker selected. False lets LeftDown try the next use of the press.
  if (!in.optionsOpen || !in.maskCreate || t < 0 || axs.IsTrkLocked(t)) return false;
  doc_.BeginUndo();
  st.t = t;
  // The new mask goes at the end of the flat list, and its first-point flag separates it from the
  // mask before. Without Ctrl the point is sharp.
  const int32_t i = PlnMaskCount(axs, t);
  const int32_t flags = PLNMASK_FIRST | (in.maskExclude ? PLNMASK_EXCLUDE : 0) | ((mods & kPlnCtrl) ? 0 : PLNMASK_SHARP);
  if (!InsertPlnMaskPoint(axs, t, i, PlaneAt(v, Norm(v, x, y)), flags)) {
    doc_.AbandonUndo();
    return false;
  }
  SetCurPlnMask(axs, t, i);
  st.index = i;
  st.clicks = 0;
  StartDrag(PLNM_MASK_CREATE);
  host_.ShowCursor(false);
  return true;
}

int32_t PlanarOverlayCore::EndMask() {
  // Idle first: a lost capture while the group closes finds no gesture to end.
  st.mode = PLNM_IDLE;
  // Each release has kept one click, and fewer than three make no area, so the whole mask is
  // dropped.
  if (st.clicks < 3) {
    doc_.AbandonUndo();
  } else {
    // Removes the trailing point that was still following the pointer. Without this step the
    // finished mask would gain a point nobody clicked.
    doc_.RollbackSubUndo();
    doc_.AcceptUndo(PlnModeUndoName(PLNM_MASK_CREATE));
  }
  host_.MaskCreateDone();
  End();
  return 1;
}

// The 3-D corner rule for corner k moving to p over the corners c at the press;
// false drops the move. A creation nudges first and falls back to the nudged
// corner when the Alt refit fails.
bool PlanarOverlayCore::Corner3D(const PlnOvlView& v, Point* c, int32_t k, const Point& p, int32_t mods) {
  TrkAxs& axs = Trk(doc_);
  const double h = AspectOf(doc_, v.trk.shot);
  double fov = 0.0, rectAspect = 0.0;
  GetPlnFovAspect(axs, st.t, v.frame, h, &fov, &rectAspect);
  const bool alt = (mods & kPlnAlt) != 0;
  // Outside a creation with Alt, the key is simply passed on, and MovePlnCorner3D does the whole
  // move.
  if (st.mode != PLNM_CREATE || !alt) return MovePlnCorner3D(c, k, p, alt, fov, rectAspect, h);
  // Creating with Alt: the nudged corner, then the pose refitted with it back on the point.
  Point q[4] = {c[0], c[1], c[2], c[3]};
  if (!MovePlnCorner3D(q, k, p, false, 0.0, 0.0, h)) return false;
  for (int32_t i = 0; i < 4; ++i) c[i] = q[i];
  PlnPose pose;
  // Corners without a pose cannot be refitted, so the nudged corners already copied to c stand as
  // the answer.
  if (PlnPoseFromCorners(q, h, &pose) == 0) return true;
  q[k] = p;
  if (RefitPlnPose(fov, rectAspect, q, h, &pose))
    for (int32_t i = 0; i < 4; ++i) c[i] = q[i];
  return true;
}

// The order settles what a press means: a running creation, the C key, a part of the selected
// tracker, a new mask, and last the latched creation. While a tracker or mask is being created the
// press places nothing, since the release counts the click. The answer is 0 when the press was not
// used.
int32_t PlanarOverlayCore::LeftDown(const PlnOvlView& v, int32_t x, int32_t y, int32_t mods) {
  if (st.mode == PLNM_CREATE) {
    st.pressX = x, st.pressY = y;
    if (v.geom) v.geom->DragStart(x, y, v.panToFollow);
    st.lastX = x, st.lastY = y;
    return 1;
  }
  if (st.mode == PLNM_MASK_CREATE) return 1;
  if (st.mode != PLNM_IDLE) return 0;
  st.moved = false;
  st.posed = false;
  st.pressX = x, st.pressY = y;
  if (mods & kPlnKeyC) {
    BeginPlanarCreate(v, x, y);
    return 1;
  }
  const int32_t t = Single();
  int32_t a = -1, b = -1;
  // Without a single planar tracker or a mapper nothing can be hit, and the press goes on to mask
  // or tracker creation.
  const int32_t hit = t >= 0 && v.mapper ? PickPlanarTracker(doc_, v.trk, *v.mapper, t, v.frame, x, y, &a, &b) : 0;
  const Point M = Norm(v, x, y);
  switch (hit) {
    case PLN_PART_SEARCH:
    case PLN_PART_SEARCH_CORNER:
    case PLN_PART_SEARCH_ROTATE:
      if (PressSearch(v, t, hit, a, M, mods)) return 1;
      break;
    case PLNHIT_BODY:
    case PLN_PART_CORNER:
    case PLN_PART_CENTRE:
    case PLN_PART_ROTATE:
      PressBody(v, x, y, t, hit, a, M, mods);
      return 1;
    case PLN_PART_APEX:
      PressApex(v, t, M);
      return 1;
    case PLN_PART_SPLINE:
    case PLN_PART_SPLINE_CP:
      PressMask(v, t, hit, a, b, M, mods);
      return 1;
    default:
      break;
  }
  if (BeginMask(v, x, y, mods)) return 1;
  // The panel's latched "Create".
  if (UiState(doc_).create_trk_mode != 0) {
    BeginPlanarCreate(v, x, y);
    return 1;
  }
  return 0;
}

// A press on the search window, its corner or its rotation handle; false
// when the tracker has no search window at the frame.
bool PlanarOverlayCore::PressSearch(const PlnOvlView& v, int32_t t, int32_t hit, int32_t a, const Point& M,
                                    int32_t mods) {
  TrkAxs& axs = Trk(doc_);
  Point sc[4];
  // Checked before the undo group opens, so a refusal leaves nothing to undo.
  if (!GetPlnSearchCorners(axs, t, v.frame, sc)) return false;
  doc_.BeginUndo();
  st.t = t;
  // All four corners are keyed at the press. A drag of one corner then leaves the other three with
  // keys of their own at this frame.
  for (int32_t c = 0; c < 4; ++c) SetPlnSearchKey(axs, t, c, v.frame, sc[c]), st.at[c] = sc[c];
  st.start = M, st.index = a;
  st.anchor = (sc[0] + sc[1] + sc[2] + sc[3]) * 0.25;
  // Shift matters only on a corner, where it turns the corner drag into a rescale about the mean
  // of the corners.
  const int32_t mode = hit == PLN_PART_SEARCH          ? PLNM_SEARCH
                       : hit == PLN_PART_SEARCH_ROTATE ? PLNM_SEARCH_ROTATE
                       : (mods & kPlnShift)            ? PLNM_SEARCH_RESCALE
                                                       : PLNM_SEARCH_CORNER;
  StartDrag(mode);
  host_.ShowCursor(false);
  return true;
}

// A press on the tracker's body, a corner, the centre or the rotation handle.
void PlanarOverlayCore::PressBody(const PlnOvlView& v, int32_t x, int32_t y, int32_t t, int32_t hit, int32_t a,
                                  const Point& M, int32_t mods) {
  doc_.BeginUndo();
  st.t = t, st.index = a, st.start = M;
  Vector hom[4];
  bool is3D = false;
  GetPlnCorners(Trk(doc_), t, v.frame, hom, &is3D, st.at);
  // The middle of the plane, not the mean of the corners; under perspective the two differ in the
  // image.
  st.anchor = PlnPlanePoint(hom, is3D, Point(0.5, 0.5));
  // 3-D rescales and rotations work on the pose at the press.
  if (is3D) st.posed = PlnPoseFromCorners(st.at, AspectOf(doc_, v.trk.shot), &st.pose) != 0;
  int32_t mode = PLNM_MOVE;
  if (hit == PLN_PART_CORNER) mode = (mods & kPlnShift) ? PLNM_RESCALE : PLNM_CORNER;
  if (hit == PLN_PART_CENTRE) mode = PLNM_CENTER;
  if (hit == PLN_PART_ROTATE) mode = PLNM_ROTATE;
  if (mode == PLNM_CORNER && v.geom) {
    v.geom->DragStart(x, y, v.panToFollow);
    // The press may miss the corner by as much as the handle's reach, so the drag is based on the
    // corner and not on the pressed point.
    v.geom->dragBase = st.at[a];
    // The gear of the keys held at the press.
    if (mods & kPlnCtrl) v.geom->dragGain = v.panToFollow == 1 ? -CAMDRAG_FINE : CAMDRAG_FINE;
  }
  st.lastX = x, st.lastY = y;
  StartDrag(mode);
  // The pointer stays visible for rescaling and for turning a 3-D tracker; the other drags hide
  // it.
  if (mode != PLNM_RESCALE && !(Pln3D(doc_, t) && mode == PLNM_ROTATE)) host_.ShowCursor(false);
}

// A press on a 3-D tracker's apex: a drag when its pose can be had.
void PlanarOverlayCore::PressApex(const PlnOvlView& v, int32_t t, const Point& M) {
  Point pos[4];
  GetPlnCorners(Trk(doc_), t, v.frame, nullptr, nullptr, pos);
  PlnPose pose;
  // Returns before the undo group opens, so the mode stays idle and the release has nothing to
  // close.
  if (PlnPoseFromCorners(pos, AspectOf(doc_, v.trk.shot), &pose) == 0) return;
  doc_.BeginUndo();
  st.t = t, st.index = -1, st.start = M, st.pose = pose, st.posed = true;
  for (int32_t k = 0; k < 4; ++k) st.at[k] = pos[k];
  StartDrag(PLNM_APEX);
}

// A press on a mask's outline (a: the segment, b: the mask's first point) or
// on one of its points; Shift on the outline inserts a point there.
void PlanarOverlayCore::PressMask(const PlnOvlView& v, int32_t t, int32_t hit, int32_t a, int32_t b,
                                  const Point& M, int32_t mods) {
  TrkAxs& axs = Trk(doc_);
  doc_.BeginUndo();
  st.t = t;
  // Kept in plane coordinates, unlike the image position the other presses store, because mask
  // points live in the plane. PlaneAt needs the st.t set just above.
  st.start = PlaneAt(v, M);
  SetCurPlnMask(axs, t, b);
  int32_t mode = PLNM_MASK_POINT;
  st.index = b + a;
  if (hit == PLN_PART_SPLINE) {
    mode = PLNM_MASK_MOVE, st.index = b;
    // The new point goes right after the one that begins the pressed stretch: in a mask whose
    // first index is 4, stretch 2 gives index 7. If the insertion is refused, the gesture stays a
    // move of the whole mask.
    const int32_t at = b + a + 1;
    if ((mods & kPlnShift) && a >= 0 && at <= PlnMaskCount(axs, t) &&
        InsertPlnMaskPoint(axs, t, at, st.start, (mods & kPlnCtrl) ? 0 : PLNMASK_SHARP))
      mode = PLNM_MASK_INSERT, st.index = at;
  }
  StartDrag(mode);
  if (mode == PLNM_MASK_INSERT) SetPlnMaskPoint(axs, t, st.index, st.start);
  host_.ShowCursor(false);
}

namespace {

// Turns the corners about A by the pointer's turn from S to M (heights over the aspect h).
void RotateCorners(Point* c, const Point& A, const Point& S, const Point& M, double h) {
  // Heights are divided by the aspect so that both angles are measured in a frame with equal units
  // on the two axes.
  const double ang = std::atan2((M.y - A.y) / h, M.x - A.x) - std::atan2((S.y - A.y) / h, S.x - A.x);
  const double cs = std::cos(ang), sn = std::sin(ang);
  for (int32_t k = 0; k < 4; ++k) {
    const double du = c[k].x - A.x, dv = c[k].y - A.y;
    // The turn is taken back to image units here. With an aspect of 2, a corner 0.1 to the right
    // of A turned by 90 degrees lands 0.2 away in y, which is the same distance in the picture.
    c[k] = Point(A.x + du * cs - dv * sn / h, A.y + du * sn * h + dv * cs);
  }
}

}  // namespace

void PlanarOverlayCore::Apply(const PlnOvlView& v, int32_t x, int32_t y, int32_t mods, bool leftDown) {
  TrkAxs& axs = Trk(doc_);
  const int32_t t = st.t;
  // The tracker may have been removed while the drag was open, so its index is checked on each
  // move.
  if (t < 0 || t >= axs.TNTracker()) return;
  const DragAt a{v, x, y, mods, leftDown, Norm(v, x, y), AspectOf(doc_, v.trk.shot), t, v.frame};
  switch (st.mode) {
    case PLNM_CREATE:
      return ApplyCreate(a);
    case PLNM_MOVE:
      return ApplyMove(a);
    case PLNM_CORNER:
      return ApplyCorner(a);
    case PLNM_RESCALE:
      return ApplyRescale(a);
    case PLNM_ROTATE:
      return ApplyRotate(a);
    case PLNM_CENTER: {
      Vector hom[4];
      Point pos[4];
      bool is3D = false;
      GetPlnCorners(axs, t, a.f, hom, &is3D, pos);
      // The corners are read after the rollback, and the pointer is mapped back through them to
      // give the new reference point in plane coordinates.
      SetPlnCenter(axs, t, PlnImageToPlane(hom, is3D, a.M));
      return;
    }
    case PLNM_APEX:
      return ApplyApex(a);
    case PLNM_MASK_CREATE:
    case PLNM_MASK_POINT:
    case PLNM_MASK_INSERT:
    case PLNM_MASK_MOVE:
      return ApplyMask(a);
    case PLNM_SEARCH:
    case PLNM_SEARCH_CORNER:
    case PLNM_SEARCH_RESCALE:
    case PLNM_SEARCH_ROTATE:
      return ApplySearch(a);
    default:
      return;
  }
}

// The geared drag applies only with the left button down and a view geometry present. Between the
// clicks of a creation the button is up, and the corner follows the bare pointer.
Point PlanarOverlayCore::Fine(const DragAt& a) {
  const int32_t keys = ((a.mods & kPlnShift) ? CAMDRAG_SHIFT : 0) | ((a.mods & kPlnCtrl) ? CAMDRAG_CONTROL : 0);
  return a.v.geom && a.leftDown ? a.v.geom->DragPoint(a.x, a.y, keys, false, a.v.panToFollow, st.lastX, st.lastY)
                                : a.M;
}

void PlanarOverlayCore::KeyAll(const DragAt& a, const Point* c) {
  TrkAxs& axs = Trk(doc_);
  for (int32_t k = 0; k < 4; ++k) SetPlnKey(axs, a.t, k, a.f, c[k]);
}

void PlanarOverlayCore::ApplyCreate(const DragAt& a) {
  TrkAxs& axs = Trk(doc_);
  const int32_t t = a.t, f = a.f;
  const Point p = Fine(a);
  // Until the first release the four corners travel together, still without any size.
  if (st.clicks == 0) {
    for (int32_t k = 0; k < 4; ++k) SetPlnKey(axs, t, k, f, p);
  } else {
    // The clicks go round the quad as 0, 1, 3, 2, matching the outline's loop, so the growing
    // shape does not cross itself.
    const int32_t k = st.clicks == 1 ? 1 : st.clicks == 2 ? 3 : 2;
    Point c[4];
    // The stored keys are used rather than the tracked corners, so corners placed by earlier
    // clicks stay where they were put.
    for (int32_t i = 0; i < 4; ++i) c[i] = GetPlnKey(axs, t, i, f);
    if (k == 2 && Pln3D(doc_, t)) {
      if (!Corner3D(a.v, c, 2, p, a.mods)) return;
      KeyAll(a, c);
    } else {
      c[k] = p;
      SetPlnKey(axs, t, k, f, c[k]);
    }
  }
  Retrack(a.v);
  CalculatePlanarGridCounts(axs, t, f);
}

void PlanarOverlayCore::ApplyMove(const DragAt& a) {
  TrkAxs& axs = Trk(doc_);
  Vector hom[4];
  Point pos[4];
  bool is3D = false;
  GetPlnCorners(axs, a.t, a.f, hom, &is3D, pos);
  // The offset is the pointer's whole travel since the press. It does not add up from move to
  // move, because the rollback has already restored the starting keys: from 0.10 to 0.13 always
  // adds 0.03.
  const Point target = PlnPlanePoint(hom, is3D, GetPlnCenter(axs, a.t)) + (a.M - st.start);
  if (a.mods & kPlnShift) {
    // Only the search position changes here, so the tracker is not run again during the drag.
    SetPlanarSearch(axs, a.t, a.f, target);
  } else {
    SetPlanarKey(axs, a.t, a.f, target);
    Retrack(a.v);
  }
  host_.Status("Hold down SHIFT to reposition the *search* window of the planar tracker, to avoid changing "
               "the keyed position.");
}

void PlanarOverlayCore::ApplyCorner(const DragAt& a) {
  // Starts from the corners saved at the press, so a corner move that is refused once does not
  // affect the next one.
  Point c[4] = {st.at[0], st.at[1], st.at[2], st.at[3]};
  const int32_t k = std::clamp(st.index, 0, 3);
  const Point p = Fine(a);
  if (Pln3D(doc_, a.t)) {
    if (!Corner3D(a.v, c, k, p, a.mods)) return;
  } else {
    c[k] = p;
  }
  KeyAll(a, c);
  Retrack(a.v);
  CalculatePlanarGridCounts(Trk(doc_), a.t, a.f);
}

void PlanarOverlayCore::ApplyRescale(const DragAt& a) {
  Point c[4] = {st.at[0], st.at[1], st.at[2], st.at[3]};
  const bool pose3D = Pln3D(doc_, a.t);
  // No pose could be had at the press, so there is nothing to scale and the tracker stays as it
  // is.
  if (pose3D && !st.posed) return;
  if (!RescaleCorners(a, pose3D, c)) return;
  KeyAll(a, c);
  Retrack(a.v);
  CalculatePlanarGridCounts(Trk(doc_), a.t, a.f);
}

// The rescaled corners; false when the pointer gives no scale.
bool PlanarOverlayCore::RescaleCorners(const DragAt& a, bool pose3D, Point* c) {
  TrkAxs& axs = Trk(doc_);
  const Point A = st.anchor, M = a.M;
  const double h = a.h;
  Vector hom[4];
  bool is3D = false;
  double rectAspect = 0.0;
  GetPlnFovAspect(axs, a.t, a.f, h, nullptr, &rectAspect);
  PlnPose pose = st.pose;
  // The distance from the anchor, v over the shot aspect.
  auto d = [&](const Point& p) { return std::hypot(p.x - A.x, (p.y - A.y) / h); };
  // With Shift or a known rectangle aspect, only the size may change. The pointer's distance from
  // the anchor sets the factor: from 0.10 to 0.15 it is 1.5.
  if (pose3D && ((a.mods & kPlnShift) || rectAspect > 0.0)) {
    double ds = d(st.start);
    // A press exactly on the anchor gives a distance of 0; using 1 instead avoids the division by
    // zero.
    if (ds == 0.0) ds = 1.0;
    pose.v[PLNPOSE_SIZE] *= d(M) / ds;
    PlnCornersFromPose(pose, h, hom, c);
  } else if (pose3D) {
    GetPlnCorners(axs, a.t, a.f, hom, &is3D, nullptr);
    const Point p = PlnImageToPlane(hom, is3D, M);
    // A corner lies 0.5 from the middle on both axes. A pointer at plane point (0.9, 0.75) gives
    // 0.4 and 0.25, so the aspect is multiplied by 1.6 and the size by 0.5.
    const double u = std::abs(p.x - 0.5), w = std::abs(p.y - 0.5);
    // A pointer level with the middle would divide by zero below, so this move changes nothing.
    if (w == 0.0) return false;
    pose.v[PLNPOSE_ASPECT] *= u / w;
    pose.v[PLNPOSE_SIZE] *= 2.0 * w;
    PlnCornersFromPose(pose, h, hom, c);
  } else if (a.mods & kPlnShift) {
    // Uniform: the distance from the centre.
    double ds = d(st.start);
    if (ds == 0.0) ds = 1.0;
    const double s = d(M) / ds;
    for (int32_t k = 0; k < 4; ++k) c[k] = A + (c[k] - A) * s;
  } else {
    // Free: the pointer's plane point gives the half extents about the middle.
    Vector at[4];
    // A weight of 1 turns the press corners into plain 2-D ones. The pointer is then measured
    // against the quad as it was pressed.
    for (int32_t k = 0; k < 4; ++k) at[k] = Vector(st.at[k].x, st.at[k].y, 1.0);
    const Point p = PlnImageToPlane(at, false, M);
    const double u = std::abs(p.x - 0.5), w = std::abs(p.y - 0.5);
    // The corner in the pointer's quadrant lands under the pointer and the other three mirror it
    // about the middle: (0.9, 0.75) gives u at 0.1 and 0.9 and v at 0.25 and 0.75.
    const Point q[4] = {{0.5 - u, 0.5 - w}, {0.5 + u, 0.5 - w}, {0.5 - u, 0.5 + w}, {0.5 + u, 0.5 + w}};
    for (int32_t k = 0; k < 4; ++k) c[k] = PlnPlanePoint(at, false, q[k]);
  }
  return true;
}

void PlanarOverlayCore::ApplyRotate(const DragAt& a) {
  Point c[4] = {st.at[0], st.at[1], st.at[2], st.at[3]};
  if (Pln3D(doc_, a.t)) {
    if (!st.posed) return;
    // About the plane's normal: the turn first, then the pose's own rotation.
    const Point A = st.anchor, S = st.start, M = a.M;
    const double ang = std::atan2((M.y - A.y) / a.h, M.x - A.x) - std::atan2((S.y - A.y) / a.h, S.x - A.x);
    Transform turn, rot;
    turn.RotFromAnglesXYZ(Vector(0.0, 0.0, ang));
    rot.RotFromAnglesXYZ(Vector(st.pose.v[PLNPOSE_RX], st.pose.v[PLNPOSE_RY], st.pose.v[PLNPOSE_RZ]));
    const Vector e = AnglesXYZ(turn * rot);
    // The pose saved at the press is copied, not changed, so each move turns it by the full angle
    // since the press.
    PlnPose pose = st.pose;
    pose.v[PLNPOSE_RX] = e.x, pose.v[PLNPOSE_RY] = e.y, pose.v[PLNPOSE_RZ] = e.z;
    Vector hom[4];
    PlnCornersFromPose(pose, a.h, hom, c);
  } else {
    RotateCorners(c, st.anchor, st.start, a.M, a.h);
  }
  KeyAll(a, c);
  Retrack(a.v);
}

void PlanarOverlayCore::ApplyApex(const DragAt& a) {
  double fov = 0.0, rectAspect = 0.0;
  GetPlnFovAspect(Trk(doc_), a.t, a.f, a.h, &fov, &rectAspect);
  // Alt takes precedence over the tracker's own field of view. Without Alt, a value that is not
  // positive goes in as -1, which keeps it apart from Alt's 0.
  const double fovTarget = (a.mods & kPlnAlt) ? 0.0 : fov > 0.0 ? fov : -1.0;
  Point c[4] = {st.at[0], st.at[1], st.at[2], st.at[3]};
  PlnPose pose = st.pose;
  ZMoveApexNonLin fit;
  // A failed fit keys nothing. The corners and pose it worked on are copies, so the next move
  // starts again from the press.
  if (FitPlnPoseApex(&fit, a.M, 1, fovTarget, rectAspect, c, a.h, &pose) < 0.0) return;
  KeyAll(a, c);
  Retrack(a.v);
}

void PlanarOverlayCore::ApplyMask(const DragAt& a) {
  TrkAxs& axs = Trk(doc_);
  const int32_t t = a.t;
  if (st.mode == PLNM_MASK_CREATE) {
    // One trailing point follows the pointer; a release keeps it.
    const int32_t n = PlnMaskCount(axs, t);
    // The flags of the new point are taken from the last one, so an empty list gives nothing to
    // extend.
    if (n <= 0) return;
    // Every appended point belongs to the mask being made.
    const int32_t flags = (GetPlnMaskFlags(axs, t, n - 1) & ~(PLNMASK_FIRST | PLNMASK_EXCLUDE | PLNMASK_SHARP)) |
                          ((a.mods & kPlnCtrl) ? 0 : PLNMASK_SHARP);
    // Each move adds this point again after the rollback has removed the one from the move before,
    // so only one point follows the pointer.
    InsertPlnMaskPoint(axs, t, n, PlaneAt(a.v, a.M), flags);
  } else if (st.mode == PLNM_MASK_MOVE) {
    const Point d = PlaneAt(a.v, a.M) - st.start;
    const int32_t len = PlnMaskLength(axs, t, st.index);
    // Adding the full offset is right only because the rollback has put the points back where they
    // were at the press.
    for (int32_t i = st.index; i < st.index + len; ++i) SetPlnMaskPoint(axs, t, i, GetPlnMaskPoint(axs, t, i) + d);
  } else if (st.index < PlnMaskCount(axs, t)) {
    // A point moved or inserted; the lists may have shrunk under the drag (an undo or a script).
    SetPlnMaskPoint(axs, t, st.index, PlaneAt(a.v, a.M));
  }
}

void PlanarOverlayCore::ApplySearch(const DragAt& a) {
  TrkAxs& axs = Trk(doc_);
  const int32_t t = a.t, f = a.f;
  const Point M = a.M;
  if (st.mode == PLNM_SEARCH) {
    for (int32_t k = 0; k < 4; ++k) SetPlnSearchKey(axs, t, k, f, st.at[k] + (M - st.start));
  } else if (st.mode == PLNM_SEARCH_CORNER) {
    // The other three corners keep the keys that PressSearch wrote.
    SetPlnSearchKey(axs, t, std::clamp(st.index, 0, 3), f, M);
  } else if (st.mode == PLNM_SEARCH_RESCALE) {
    const Point A = st.anchor;
    double ds = std::hypot(st.start.x - A.x, st.start.y - A.y);
    if (ds == 0.0) ds = 1.0;
    const double s = std::hypot(M.x - A.x, M.y - A.y) / ds;
    for (int32_t k = 0; k < 4; ++k) SetPlnSearchKey(axs, t, k, f, A + (st.at[k] - A) * s);
  } else {
    Point c[4] = {st.at[0], st.at[1], st.at[2], st.at[3]};
    RotateCorners(c, st.anchor, st.start, M, a.h);
    for (int32_t k = 0; k < 4; ++k) SetPlnSearchKey(axs, t, k, f, c[k]);
  }
}

int32_t PlanarOverlayCore::Move(const PlnOvlView& v, int32_t x, int32_t y, int32_t mods, bool leftDown) {
  if (st.mode == PLNM_IDLE) return 0;
  // The comparison depends on the order of the mode values. Creations, mask edits and moves of the
  // reference point follow the pointer at once; the other drags wait for a clear movement.
  const bool waits = st.mode >= PLNM_MOVE && st.mode != PLNM_CENTER;
  if (waits && !st.moved) {
    // An offset of 4 pixels on both axes still counts as a click, and 5 on either starts the drag.
    // Once started, it goes on even if the pointer returns to the press point.
    if (std::abs(x - st.pressX) <= 4 && std::abs(y - st.pressY) <= 4) return 1;
    st.moved = true;
  }
  // Every move is computed from the state at the mark. Without this rollback, ApplyMove would add
  // its offset again and again, and mask creation would leave a point behind at each mouse move.
  doc_.RollbackSubUndo();
  Apply(v, x, y, mods, leftDown);
  host_.Refresh();
  // A move of the whole tracker answers 2, so the caller can tell it from the other gestures.
  return st.mode == PLNM_MOVE ? 2 : 1;
}

int32_t PlanarOverlayCore::LeftUp(const PlnOvlView& v, int32_t x, int32_t y, int32_t mods) {
  (void)x, (void)y, (void)mods;
  const int32_t mode = st.mode;
  if (mode == PLNM_IDLE) return 0;
  if (mode == PLNM_CREATE) {
    ++st.clicks;
    // Moves the mark forward, so the corner just placed survives the next rollback.
    doc_.MarkSubUndo();
    if (st.clicks < 4) {
      if (v.geom) v.geom->DragStart(x, y, v.panToFollow);
      return 1;
    }
    Vector hom[4];
    Point pos[4];
    bool is3D = false;
    GetPlnCorners(Trk(doc_), st.t, v.frame, hom, &is3D, pos);
    // Corners 0 and 2 are neighbours on one side of the quad. If they coincide after the fourth
    // click, as when all clicks fall on one spot, the tracker is dropped.
    bool differ = hom[0].x != hom[2].x || hom[0].y != hom[2].y || hom[0].z != hom[2].z;
    // Without a tracked record the keys tell.
    if (!(Trk(doc_).GetTrkFlags(st.t, v.frame) & kValid)) {
      const Point k0 = GetPlnKey(Trk(doc_), st.t, 0, v.frame), k2 = GetPlnKey(Trk(doc_), st.t, 2, v.frame);
      differ = !(k0.x == k2.x && k0.y == k2.y);
    }
    if (differ) {
      doc_.AcceptUndo(PlnModeUndoName(mode));
      // The latched creation is switched off only when a tracker was made, so after a collapsed
      // one the next press can start again.
      UiState(doc_).create_trk_mode = 0;
    } else {
      doc_.AbandonUndo();
    }
    End();
    return 1;
  }
  if (mode == PLNM_MASK_CREATE) {
    ++st.clicks;
      doc_.MarkSubUndo();
    return 1;
  }
  if (mode == PLNM_CENTER) {
    // Done before the group is accepted, so it is undone in one step with the new reference point.
    // This mode never sets st.moved, so it cannot rely on the test further down.
    RecenterPlnHist(Trk(doc_), st.t);
    doc_.AcceptUndo(PlnModeUndoName(mode));
  } else if (mode >= PLNM_MASK_POINT && mode <= PLNM_MASK_INSERT) {
    doc_.AcceptUndo(PlnModeUndoName(mode));
  } else if (st.moved) {
    // Search drags do not track while they move, so the tracker is run once here, inside the same
    // undo step.
    if (mode >= PLNM_SEARCH) Retrack(v);
    doc_.AcceptUndo(PlnModeUndoName(mode));
  } else {
    // A press that never became a drag is undone in full, including the search keys written when
    // it began.
    doc_.AbandonUndo();
  }
  End();
  return 1;
}

int32_t PlanarOverlayCore::Cancel() {
  if (st.mode == PLNM_IDLE) return 0;
  // Cancelling a mask creation ends it by EndMask's rule: with three or more clicks the mask is
  // kept, not thrown away.
  if (st.mode == PLNM_MASK_CREATE) return EndMask();
  st.mode = PLNM_IDLE;
  doc_.AbandonUndo();
  End();
  return 1;
}

int32_t PlanarOverlayCore::DoubleClick(const PlnOvlView& v, int32_t x, int32_t y, int32_t mods) {
  (void)mods;
  if (st.mode != PLNM_IDLE) return 0;
  const int32_t t = Single();
  if (t < 0 || !v.mapper) return 0;
  TrkAxs& axs = Trk(doc_);
  int32_t a = -1, b = -1;
  const int32_t hit = PickPlanarTracker(doc_, v.trk, *v.mapper, t, v.frame, x, y, &a, &b);
  if (hit == PLN_PART_SPLINE_CP) {
    doc_.BeginUndo();
    const int32_t i = b + a;
    // Flips the lowest flag bit of the point and leaves the others. The index is the mask's first
    // point plus the point's place in that mask.
    SetPlnMaskFlags(axs, t, i, GetPlnMaskFlags(axs, t, i) ^ 1);
    doc_.AcceptUndo("Change in-plane mask handle type");
    host_.Refresh();
    return 1;
  }
  if (hit != PLNHIT_BODY) return 0;
  doc_.BeginUndo();
  Vector hom[4];
  Point pos[4];
  bool is3D = false;
  GetPlnCorners(axs, t, v.frame, hom, &is3D, pos);
  // Writes the corners as they stand at this frame as keys, so a frame that was only tracked
  // becomes a keyed one in the same place.
  for (int32_t k = 0; k < 4; ++k) SetPlnKey(axs, t, k, v.frame, pos[k]);
  st.t = t;
  Retrack(v);
  doc_.AcceptUndo("Add keys @ tracker location");
  host_.Refresh();
  return 1;
}

int32_t PlanarOverlayCore::RightDown(const PlnOvlView& v, int32_t x, int32_t y, int32_t mods) {
  // While a gesture is open, the right button ends it through Cancel and deletes nothing.
  if (st.mode != PLNM_IDLE) return Cancel();
  const int32_t t = Single();
  if (t < 0 || !v.mapper) return 0;
  TrkAxs& axs = Trk(doc_);
  int32_t a = -1, b = -1;
  const int32_t hit = PickPlanarTracker(doc_, v.trk, *v.mapper, t, v.frame, x, y, &a, &b);
  const bool deletable = hit == PLN_PART_SEARCH || hit == PLN_PART_SEARCH_CORNER || hit == PLNHIT_BODY ||
                         hit == PLN_PART_CORNER || hit == PLN_PART_CENTRE || hit == PLN_PART_SPLINE ||
                         hit == PLN_PART_SPLINE_CP;
  if (!deletable) return 0;
  // Without Shift nothing is deleted, but the press still counts as used because it landed on a
  // deletable part.
  if (!(mods & kPlnShift)) return 1;
  const bool all = (mods & kPlnCtrl) != 0;
  const char* name = "";
  bool mainMoved = false;
  doc_.BeginUndo();
  switch (hit) {
    case PLN_PART_SEARCH:
    case PLN_PART_SEARCH_CORNER:
      UnkeyPlnSearch(axs, t, v.frame, all ? kDelKeysAll : 0);
      name = "Delete planar search keys";
      break;
    case PLNHIT_BODY:
    case PLN_PART_CORNER: {
      const int32_t before = GetPlnRefFrame(axs, t);
      UnkeyPln(axs, t, v.frame, all ? kDelKeysAll : 0);
      // Removing a key can change the reference frame, so it is compared before and after. The
      // warning waits until the undo step is closed and the view refreshed.
      mainMoved = GetPlnRefFrame(axs, t) != before;
      name = "Delete planar tracker key";
      break;
    }
    case PLN_PART_CENTRE:
      SetPlnCenter(axs, t, Point(0.5, 0.5));
      name = "Reset planar center point";
      break;
    case PLN_PART_SPLINE:
      DeletePlnMask(axs, t, b);
      SetCurPlnMask(axs, t, -1);
      name = "Delete planar in-plane mask";
      break;
    default:
      // A mask keeps at least three points: deleting one of four leaves three, while deleting one
      // of three removes the whole mask.
      if (PlnMaskLength(axs, t, b) > 3) {
        DeletePlnMaskPoint(axs, t, b + a);
      } else {
        DeletePlnMask(axs, t, b);
        // The current mask is known by its first index, which may belong to another mask after the
        // deletion, so the choice is cleared.
        SetCurPlnMask(axs, t, -1);
      }
      name = "Delete planar in-plane mask point";
      break;
  }
  // Retrack works on st.t, which no press has set on this path.
  st.t = t;
  Retrack(v);
  doc_.AcceptUndo(name);
  host_.Refresh();
  if (mainMoved) host_.Warn(kPlnMainFrameWarning, kPlnWarningCaption);
  return 1;
}
