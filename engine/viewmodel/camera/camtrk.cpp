/*
 * Turns one tracker at one frame into drawable shapes and tests client points against those same
 * shapes, so that clicks land on what is displayed. GatherCamTrkState copies the needed values
 * from the document into a CamTrkState, BuildCamTrkShapes converts that state into shapes tagged
 * with part and handle bits, and HitCamShapes or CamHitTrackerHandles collects the bits near the
 * point. CamPickTracker repeats this over the selected trackers and then the object's others. A
 * CamTrkView must be filled first, since it carries the geometry, sizes and flags for both steps.
 * The remaining functions cover tracker linking, safe areas and note boxes.
 */
#include "viewmodel/camera/camtrk.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "bundle/projderiv.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include "viewmodel/base/pick.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/plnview.h"

namespace {

// Bits of the per-frame flags kept in st.S. Without kValid the tracked position is not drawn;
// kKeyed adds the key mark to the pattern box.
constexpr uint32_t kValid = 0x4, kKeyed = 0x8;

// Client point of a normalised point; false when it does not fit the painters' range.
bool ToClient(const CamGeom& g, const Point& n, int32_t& x, int32_t& y) {
  const Point c = g.NormToClient(n);
  // If y fails, x may already have been written, so the outputs count only on true.
  return CamClientInt(c.x, x) && CamClientInt(c.y, y);
}

CamShape Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const CamPen& pen, uint32_t part, uint32_t handle = 0) {
  // Base form for the other shapes: Rect and Dot adjust its fields, and the circles store their
  // radius in x1. A part of 0 keeps the shape out of HitCamShapes.
  CamShape s;
  s.kind = CAMSH_LINE;
  s.x0 = x0, s.y0 = y0, s.x1 = x1, s.y1 = y1;
  s.pen = pen;
  s.part = part;
  s.handle = handle;
  return s;
}

CamShape Rect(int32_t l, int32_t t, int32_t r, int32_t b, const CamPen& pen, uint32_t part) {
  CamShape s = Line(std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b), pen, part);
  s.kind = CAMSH_RECT;
  return s;
}

// A handle square on (x, y) of half size hh: [x - hh - 1, x + hh) x [y - hh - 1, y + hh).
CamShape Handle(int32_t x, int32_t y, int32_t hh, int32_t brush, uint32_t part, uint32_t handle) {
  CamShape s;
  s.kind = CAMSH_FILL;
  // With x = 100 and hh = 3 the square covers pixels 96 to 102. Hit tests measure from cx, cy, so
  // the clickable size follows the tolerance and not hh.
  s.x0 = x - hh - 1, s.y0 = y - hh - 1, s.x1 = x + hh, s.y1 = y + hh;
  s.pen.entry = brush;
  s.part = part;
  s.handle = handle;
  s.cx = x, s.cy = y;
  return s;
}

// A 2-pixel dot at (x, y): a vertical stroke from y - 1 (y with a hairline) to y + 1.
CamShape Dot(int32_t x, int32_t y, const CamPen& pen, uint32_t part) {
  CamShape s = Line(x, pen.width == 0 ? y : y - 1, x, y + 1, pen, part);
  s.dot = true;
  s.cx = x, s.cy = y;
  return s;
}

void Push(std::vector<CamShape>& v, const CamShape& s) { v.push_back(s); }

bool InFlashList(const CamTrkView& view, int32_t t) {
  return view.flashPhase >= 0 && std::find(view.flashList.begin(), view.flashList.end(), t) != view.flashList.end();
}

}  // namespace

bool CamClientInt(double v, int32_t& out) {
  // The limits are those of a signed 16-bit coordinate, and NaN and infinity fail too. On false,
  // out is left as it was. With the default rounding mode halves go to the even neighbour: 2.5
  // becomes 2 and 3.5 becomes 4.
  if (!std::isfinite(v) || v < -32768.0 || v > 32767.0) return false;
  out = static_cast<int32_t>(std::nearbyint(v));
  return true;
}

int32_t CamRadarRadius(double e, int32_t s, int32_t imgW, double E) {
  if (!std::isfinite(E) || E <= 0.0 || !std::isfinite(e) || e < 0.0) return -1;
  // The radius is the pixel error times 8 (16 at high DPI), divided by E. With e = 0.001, s = 0,
  // imgW = 2000 and E = 2 it is 0.001 * 8 * 0.5 * 2000 / 2 = 4 pixels.
  const double r = e * (s + 1) * 8 * 0.5 * imgW / E;
  if (!std::isfinite(r) || r > 32767.0) return -1;
  return static_cast<int32_t>(std::nearbyint(r));
}

Vector CamDirection360(const Point& q) {
  double d[3];
  VRKeyDirection(q.x, q.y, d);
  return Vector(d[0], d[1], d[2]);
}

double CamRadarError360(const Point& q, const Vector& cam) {
  constexpr double pi = 3.14159265358979323846;
  const Vector d = CamDirection360(q);
  const double len = std::sqrt(cam.x * cam.x + cam.y * cam.y + cam.z * cam.z);
  // Written as !(len > 0.0) so that NaN fails as well. The NaN returned here makes GatherRadar's
  // isfinite test turn the radar off.
  if (!(len > 0.0) || !std::isfinite(len)) return std::numeric_limits<double>::quiet_NaN();
  const double cx = d.y * cam.z - d.z * cam.y, cy = d.z * cam.x - d.x * cam.z, cz = d.x * cam.y - d.y * cam.x;
  const double dot = d.x * cam.x + d.y * cam.y + d.z * cam.z;
  // Taking the angle from the cross product's length and the dot product stays accurate for tiny
  // angles, and cam need not have unit length. The same direction gives 0, a right angle 0.5, the
  // opposite direction 1.
  return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot) / pi;
}

CamTrkView CamTrkViewFor(SceneDoc& doc, const CamGeom& geom, int32_t obj, int32_t highDpi) {
  // selFlags and trackerPanelOpen are not set here; a caller that wants cross marks or drawn
  // handles fills them in afterwards.
  CamTrkView v;
  v.geom = geom;
  v.obj = obj;
  v.shot = ObjAttrInt(doc, obj, OBJ_SHOT, -1);
  v.partnerObj = obj >= 0 ? StereoPartnerObject(doc, obj) : -1;
  v.s = highDpi ? 1 : 0;
  v.w = std::max(0, PrefInt(v.s ? PREF_thicker_2x : PREF_thicker));
  // Handle size doubles at high DPI through the shift, 3 becoming 6, while the line width w comes
  // from a separate preference for each DPI. Negative preferences count as 0.
  v.h = std::max(0, PrefInt(PREF_handleSize)) << v.s;
  v.slop = std::max(0, PrefInt(PREF_handleSlop));
  v.trail = std::max(0, PrefInt(PREF_trail));
  v.viewFlags = UiState(doc).view_flags;
  v.taffyFlags = UiState(doc).taffy_flags;
  v.editOffsets = UiState(doc).edit_offsets != 0;
  v.flashPhase = UiState(doc).flash_phase;
  v.flashList = UiState(doc).flash_list;
  return v;
}

namespace {

bool HasHist(const SceneDoc& doc, int32_t t, int32_t f) {
  return f >= 0 && f < TrackerRow(doc, t).HistCount();
}

// The tracker's flags, position, sizes, crosshairs and predicted position at f.
void GatherTrkFrame(SceneDoc& doc, TrkAxs& axs, const CamTrkView& view, int32_t t, int32_t f, int32_t o,
                    CamTrkState& st) {
  st.own = o == view.obj;
  st.inShot = o >= 0 && ObjAttrInt(doc, o, OBJ_SHOT, -1) == view.shot;
  st.selected = st.own && axs.IsTrkSelected(t);
  // cross marks a tracker flagged in selFlags that does not already count as selected in this
  // view. The size test lets a short or empty selFlags mean unmarked.
  st.cross = !st.selected && t < static_cast<int32_t>(view.selFlags.size()) && view.selFlags[static_cast<size_t>(t)];
  st.flashing = InFlashList(view, t);
  st.locked = axs.IsTrkLocked(t);
  st.supervised = TrackerRow(doc, t).Blip() < 0;
  st.zwt = axs.IsTrkZWT(t);
  st.planar = axs.GetTrkType(t) == TRK_TYPE_PLANAR;
  st.colour =
      TrackerRow(doc, t).Int((view.taffyFlags & CAMTAF_ALT_COLOURS) ? TRACKER_ALTCOLOR : TRACKER_COLOR, CAM_PREF_COLOUR);
  st.S = axs.GetTrkFlags(t, f);
  st.P = axs.GetTrkPos(t, f, true);
  st.offsetOn = axs.IsTrkOffsetActive(t, f);
  st.editOffset = view.editOffsets && st.offsetOn;
  st.Q = st.P;
  // P remains the centre of the pattern and Q becomes the point that is displayed, offset
  // included. At an invalid frame the offset is not added and Q equals P.
  if (st.offsetOn && (st.S & kValid)) st.Q = st.P + axs.GetTrkOffset(t, f);
  st.z = axs.GetTrkSizeUV(t, f);
  st.m = axs.GetTrkSearch(t, f);
  st.offsetKey = axs.FindTrkOffsetKey(t, f) >= 0;
  // The drawn handles belong to a single selected tracker; with two selected, neither is given
  // them.
  if (st.selected && !st.locked && view.trackerPanelOpen && axs.NSelected() == 1) st.handles = true;
  for (int32_t c = 0; c < 2; ++c) {
    if (!axs.HasTrkCrosshair(c, t)) continue;
    st.crossExt[c] = axs.GetTrkCrosshair(c, t, f);
    st.crossKeyed[c] = axs.IsTrkCrosshairKeyed(c, t, f);
  }
  if (st.supervised && !st.locked && st.own && !st.editOffset && !axs.IsTrkHandAnimated(t, f)) {
    Point p;
    if (PredictTrkPos(axs, t, f, p)) {
      st.predicted = true;
      // The offset is taken off so that pred lies on the pattern, as P does; the search box is
      // centred on it.
      st.pred = st.offsetOn ? p - axs.GetTrkOffset(t, f) : p;
    }
  }
}

// The axis mark and the line to the linked tracker; sw is the solved
// position when hasSolved.
void GatherAxisAndLink(SceneDoc& doc, TrkAxs& axs, const CamTrkView& view, int32_t t, int32_t f, int32_t o,
                       Map3DCamView& mapper, bool hasSolved, const Vector& sw, CamTrkState& st) {
  const int32_t L = TrackerRow(doc, t).Link();
  const int32_t OL = L >= 0 && L < axs.TNTracker() ? axs.GetTrkObj(L) : -1;
  if ((view.viewFlags & CAMVU_SHOW_3D_SEEDS) && (TrackerRow(doc, t).AxisLocks() & 0xF) && OL != o) {
    Point n;
    bool has = false;
    if (hasSolved) has = mapper.ProjectNdc(sw, n);
    else if (st.S & kValid) n = st.Q, has = true;
    if (has && (OL < 0 || OL != view.partnerObj || (view.taffyFlags & CAMTAF_STEREO_AXES)))
      st.axisMark = true, st.axisNdc = n;
  }
  if (OL >= 0 && OL == o) {
    bool a = false, b = false;
    if (hasSolved) a = mapper.Project(sw, st.linkA);
    else if (st.S & kValid) a = ToClient(view.geom, st.Q, st.linkA.x, st.linkA.y);
    Vector lw;
    // The linked end prefers its solved point and uses the tracked position when there is none;
    // HasHist comes first there because the linked tracker may lack a record at f.
    if (TrackerRow(doc, L).SolvedState() && axs.GetTrkSolvedWorld(L, f, lw)) b = mapper.Project(lw, st.linkB);
    else if (HasHist(doc, L, f) && (axs.GetTrkFlags(L, f) & kValid)) b = ToClient(view.geom, axs.GetTrkPos(L, f, false), st.linkB.x, st.linkB.y);
    st.linkLine = a && b;
  }
}

// Radar: the solved point against the displayed one. Flat shots: the
// distance in image-width units (the vertical difference divided by the
// aspect); 360-degree shots: the angle between the tracked direction and the
// direction to the solved point, over pi.
void GatherRadar(SceneDoc& doc, TrkAxs& axs, int32_t t, int32_t o, Map3DCamView& mapper, const Vector& sw,
                 CamTrkState& st) {
  Point n;
  if (!mapper.ProjectNdc(sw, n)) return;
  if (mapper.Is360()) {
    st.radarError = CamRadarError360(st.Q, sw * mapper.WorldToCamera());
  } else {
    const double aspect = axs.GetTrkShotAspect(t);
    // With dx = 0.03, a vertical difference of 0.08 and an aspect of 2, dy is 0.04 and the error
    // 0.05. An aspect that is not positive counts as 1.
    const double dx = st.Q.x - n.x, dy = (st.Q.y - n.y) / (aspect > 0 ? aspect : 1.0);
    st.radarError = std::sqrt(dx * dx + dy * dy);
  }
  st.radar = std::isfinite(st.radarError);
  st.radarNdc = n;
  // An object without OBJ_SCNERR gets 0.0, for which CamRadarRadius returns -1 and no circle
  // appears.
  st.solveError = ObjectRow(doc, o).Dbl(OBJ_SCNERR, 0.0);
}

// Trails: forward to the shot's end, backward to its start, each stopping at the first invalid frame.
void GatherTrails(SceneDoc& doc, TrkAxs& axs, const CamTrkView& view, int32_t t, int32_t f, CamTrkState& st) {
  const int32_t shot = view.shot;
  const int32_t first = ShotRow(doc, shot).Start(), last = ShotRow(doc, shot).End();
  const int32_t N = std::max(0, view.trail);
  Point p;
  double fom;
  for (int32_t k = 1; k <= N && f + k <= last; ++k) {
    // Stopping at the first gap keeps the points consecutive and nearest first, which lets Trail
    // join them to the current point one after another. HasHist guards the record that GetTrkFrame
    // reads.
    if (!HasHist(doc, t, f + k) || !(axs.GetTrkFrame(t, f + k, p, fom, false) & kValid)) break;
    st.trailFwd.push_back(p);
  }
  for (int32_t k = 1; k <= N && f - k >= first; ++k) {
    if (!HasHist(doc, t, f - k) || !(axs.GetTrkFrame(t, f - k, p, fom, false) & kValid)) break;
    st.trailBack.push_back(p);
  }
}

}  // namespace

void GatherCamTrkState(SceneDoc& doc, const CamTrkView& view, int32_t t, int32_t f, Map3DCamView& mapper,
                       CamTrkState& st) {
  st = CamTrkState();
  TrkAxs& axs = Trk(doc);
  st.t = t, st.frame = f;
  if (t < 0 || t >= axs.TNTracker()) return;
  st.shown = axs.IsTrkShown(t);
  if (!st.shown) return;
  // A tracker without a record at the frame (scene rows from files need not
  // have one per frame) shows nothing there.
  if (!HasHist(doc, t, f)) {
    st.shown = false;
    return;
  }
  const int32_t o = axs.GetTrkObj(t);
  // Must run before the steps below: they read the own, inShot, S and Q values it fills in.
  GatherTrkFrame(doc, axs, view, t, f, o, st);
  const bool solved = TrackerRow(doc, t).SolvedState() != 0;
  Vector w;
  if (st.own && (view.viewFlags & CAMVU_SHOW_3D_SEEDS) && TrackerRow(doc, t).IsSeed() &&
      axs.GetTrkSeedWorld(t, f, w))
    st.seedShown = mapper.Project(w, st.seedPx);
  const bool wantSolved = (view.viewFlags & CAMVU_SHOW_3D_POINTS) && solved &&
                          (!(view.taffyFlags & CAMTAF_3D_IF_VISIBLE) || (st.S & kValid));
  Vector sw;
  // Fetched whatever the 3-D point flag says, because the axis mark, link line and radar use the
  // solved position even when the X itself is hidden.
  const bool hasSolved = solved && axs.GetTrkSolvedWorld(t, f, sw);
  if (wantSolved && hasSolved) st.solvedShown = mapper.Project(sw, st.solvedPx);
  if (st.inShot && (view.viewFlags & CAMVU_SHOW_TRACKERS))
    GatherAxisAndLink(doc, axs, view, t, f, o, mapper, hasSolved, sw, st);
  if ((view.taffyFlags & CAMTAF_RADAR) && (st.S & kValid) && st.own && hasSolved)
    GatherRadar(doc, axs, t, o, mapper, sw, st);
  if (st.inShot && (view.viewFlags & CAMVU_SHOW_TRAILS) && (st.S & kValid)) GatherTrails(doc, axs, view, t, f, st);
  st.name = TrackerRow(doc, t).Name();
  if (st.planar) {
    PlnGeom g;
    BuildPlnGeom(doc, view, st, g);
    PlnGeomShapes(g, st.planarShapes);
  }
}

CamPen CamTrackerPen(const CamTrkState& st, const CamTrkView& view, bool dotsOrAuto) {
  // The first matching case wins, so flashing hides the selection colour and selection hides the
  // tracker's own. An entry of -1 goes with the colour in the second field.
  const int32_t w = view.w;
  if (st.flashing) return {view.flashPhase != 0 ? 78 : 79, 0, w};
  if (st.selected) return {9, 0, w};
  if (st.cross) return {288, 0, w};
  if (!st.own) return {24, 0, 0};
  if (st.supervised && !st.locked && !(st.S & kValid)) return {11, 0, 0};
  if (st.colour == CAM_PREF_COLOUR) return {st.zwt ? 114 : dotsOrAuto ? 115 : 10, 0, w};
  return {-1, st.colour, w};
}

int32_t CamLabelEntry(const CamTrkState& st) {
  if (st.selected) return 9;
  if (st.cross) return 288;
  if (!st.own) return 24;
  if (st.colour != CAM_PREF_COLOUR) return -1;
  return st.zwt ? 114 : st.supervised ? 10 : 115;
}

namespace {

// The GDI shapes of one tracker, step by step.
struct ShapeBuilder {
  ShapeBuilder(const CamTrkState& st, const CamTrkView& view, CamTrkShapes& out)
      : st(st), view(view), out(out), v(out.shapes), g(view.geom), s(view.s), w(view.w), h(view.h),
        valid((st.S & kValid) != 0) {
    qOk = ToClient(g, st.Q, qx, qy);
  }
  const CamTrkState& st;
  const CamTrkView& view;
  CamTrkShapes& out;
  std::vector<CamShape>& v;
  const CamGeom& g;
  const int32_t s, w, h;
  const bool valid;
  bool qOk = false;
  int32_t qx = 0, qy = 0;

  void SetAnchor(int32_t x, int32_t y) {
    // -9999 means not set yet and the first caller wins, so drawing order decides where the label
    // goes: a search box comes before the pattern box, and the body before the solved X.
    if (out.ax == -9999) out.ax = x, out.ay = y;
  }
  void Trail();
  void AxisMark();
  void Body(bool withHandles);
  void LockedBox(const CamPen& pen, bool zOk);
  void Supervised(const CamPen& pen, bool zOk, bool showHandles);
  void PatternBox(const CamPen& pen, bool zOk, bool showHandles, int32_t px, int32_t py);
  void OffsetCross(const CamPen& pen);
  void Crosshairs(const CamPen& pen, bool showHandles);
  void Diamond(const CamPen& pen, int32_t rx, int32_t ry);
  void Seed();
  void Solved();
  void Radar();
  void Label();
  void FlashRing();
};

// 1. Trail.
void ShapeBuilder::Trail() {
  const bool squares = g.zoom > 4.0 * (s + 1);
  for (int32_t dir = 0; dir < 2; ++dir) {
    const std::vector<Point>& pts = dir == 0 ? st.trailFwd : st.trailBack;
    const int32_t entry = dir == 0 ? 48 : 49;
    int32_t px = qx, py = qy;
    if (squares) {
      CamShape q = Handle(px, py, h, entry, 0, 0);
      if (dir == 0) q.x0 += 1, q.y0 += 1, q.x1 += 1, q.y1 += 1;
      Push(v, q);
    }
    for (const Point& p : pts) {
      int32_t x, y;
      if (!ToClient(g, p, x, y)) break;
      Push(v, Line(px, py, x, y, {entry, 0, 0}, 0));
      if (squares) {
        CamShape q = Handle(x, y, h, entry, 0, 0);
        // Forward squares sit one pixel down and right of backward ones.
        if (dir == 0) q.x0 += 1, q.y0 += 1, q.x1 += 1, q.y1 += 1;
        Push(v, q);
      }
      px = x, py = y;
    }
  }
}

// 2. Axis mark.
void ShapeBuilder::AxisMark() {
  int32_t x, y;
  if (!ToClient(g, st.axisNdc, x, y)) return;
  const CamPen pen{76, 0, w};
  // Three strokes, one vertical, one horizontal and one diagonal, reach 8, 8 and 6 pixels from the
  // centre, doubled at high DPI. Their part is 0, so the mark cannot be picked.
  const int32_t a = 8 << s, d = 6 << s;
  Push(v, Line(x, y + a, x, y - a, pen, 0));
  Push(v, Line(x - a, y, x + a, y, pen, 0));
  Push(v, Line(x - d, y + d, x + d, y - d, pen, 0));
}

// 3. The body of a tracker that is not planar.
void ShapeBuilder::Body(bool withHandles) {
  const bool dots = (view.taffyFlags & CAMTAF_ONLY_DOTS) && st.locked;
  // Normalised positions span 2 across the image, hence the half: z.x = 0.1 with imgW = 2000 and
  // scaleX = 1 gives 100 pixels.
  const double sx = 0.5 * g.imgW * g.scaleX, sy = 0.5 * g.imgH * g.scaleY;
  const CamPen pen = CamTrackerPen(st, view, dots || !st.supervised);
  const int32_t zx = static_cast<int32_t>(std::nearbyint(std::clamp(st.z.x * sx, -32767.0, 32767.0)));
  const int32_t zy = static_cast<int32_t>(std::nearbyint(std::clamp(st.z.y * sy, -32767.0, 32767.0)));
  const bool zOk = std::isfinite(st.z.x * sx) && std::isfinite(st.z.y * sy);
  if (dots) {
    if (valid && qOk) {
      Push(v, Dot(qx, qy, pen, CAMTRK_BODY));
      SetAnchor(qx, qy);
    }
  } else if (st.supervised && st.locked) {
    LockedBox(pen, zOk);
  } else if (st.supervised) {
    Supervised(pen, zOk, st.handles || withHandles);
  } else if (valid && qOk && zOk) {
    Diamond(pen, zx, zy);
  }
}

void ShapeBuilder::LockedBox(const CamPen& pen, bool zOk) {
  int32_t l, t, r, b;
  if (!valid || !zOk || !ToClient(g, st.Q - st.z, l, t) || !ToClient(g, st.Q + st.z, r, b)) return;
  Push(v, Rect(l, t, r, b, pen, CAMTRK_BODY));
  // Ticks of 4 pixels, 8 at high DPI, point outwards from the middle of each side.
  const int32_t k = 4 << s, mx = (l + r) / 2, my = (t + b) / 2;
  Push(v, Line(mx, t, mx, t - k, pen, CAMTRK_BODY));
  Push(v, Line(mx, b, mx, b + k, pen, CAMTRK_BODY));
  Push(v, Line(l, my, l - k, my, pen, CAMTRK_BODY));
  Push(v, Line(r, my, r + k, my, pen, CAMTRK_BODY));
  if ((view.taffyFlags & CAMTAF_CENTRAL_DOT) != 0 && qOk) Push(v, Dot(qx, qy, pen, CAMTRK_BODY));
  SetAnchor(mx, b + (3 << s));
}

void ShapeBuilder::Supervised(const CamPen& pen, bool zOk, bool showHandles) {
  // a. Search area.
  if (st.predicted) {
    // The box reaches the pattern's half size plus the search margin from the prediction: 0.02 +
    // 0.05 gives 0.07 each way. Being first, it also claims the label anchor.
    const Point e = st.z + st.m;
    int32_t l, t, r, b;
    if (ToClient(g, st.pred - e, l, t) && ToClient(g, st.pred + e, r, b)) {
      Push(v, Rect(l, t, r, b, pen, CAMTRK_BODY | CAMTRK_SEARCH));
      SetAnchor((l + r) / 2, b);
      if (showHandles) Push(v, Handle(r, b, h, 9, CAMTRK_BODY | CAMTRK_SEARCH, CAMHDL_SEARCH));
    }
  }
  int32_t px = 0, py = 0;
  if (!valid || !ToClient(g, st.P, px, py)) return;
  PatternBox(pen, zOk, showHandles, px, py);
  if (st.offsetOn && qOk) OffsetCross(pen);
  if ((view.taffyFlags & CAMTAF_CROSSHAIRS) && !st.editOffset && qOk) Crosshairs(pen, showHandles);
}

// b. Pattern box and its dot.
void ShapeBuilder::PatternBox(const CamPen& pen, bool zOk, bool showHandles, int32_t px, int32_t py) {
  int32_t l, t, r, b;
  // Centred on P, not Q, because the pattern stays where it was tracked when an offset is active.
  // While the offset is edited the box is left out.
  if (st.editOffset || !zOk || !ToClient(g, st.P - st.z, l, t) || !ToClient(g, st.P + st.z, r, b)) return;
  Push(v, Rect(l, t, r, b, pen, CAMTRK_BODY));
  Push(v, Dot(px, py, pen, CAMTRK_BODY));
  SetAnchor((l + r) / 2, b);
  // d. Key mark and size handle.
  if (showHandles) {
    if (st.S & kKeyed) Push(v, Line(l + (8 << s), t, l, t + (8 << s), pen, CAMTRK_BODY));
    Push(v, Handle(r, b, h, 9, CAMTRK_BODY, CAMHDL_SIZE));
  }
}

// c. Offset cross.
void ShapeBuilder::OffsetCross(const CamPen& pen) {
  // The arms run from 4 to 8 pixels out, or to 16 while the offset is edited, leaving the middle
  // clear; high DPI doubles these. Each arm carries CAMHDL_OFFSET and so acts as a handle.
  const int32_t gap = 4 << s, e = st.editOffset ? gap * 4 : gap * 2;
  Push(v, Line(qx + gap, qy, qx + e, qy, pen, CAMTRK_BODY, CAMHDL_OFFSET));
  Push(v, Line(qx - gap, qy, qx - e, qy, pen, CAMTRK_BODY, CAMHDL_OFFSET));
  Push(v, Line(qx, qy + gap, qx, qy + e, pen, CAMTRK_BODY, CAMHDL_OFFSET));
  Push(v, Line(qx, qy - gap, qx, qy - e, pen, CAMTRK_BODY, CAMHDL_OFFSET));
  // No search area or pattern box is drawn in this mode, so the cross supplies the label anchor.
  if (st.editOffset) SetAnchor(qx, qy + e);
  if (st.selected && st.offsetKey) {
    Push(v, Line(qx + e, qy - gap, qx + e, qy + gap, pen, CAMTRK_BODY));
    Push(v, Line(qx - e, qy - gap, qx - e, qy + gap, pen, CAMTRK_BODY));
  }
}

// Reference crosshairs.
void ShapeBuilder::Crosshairs(const CamPen& pen, bool showHandles) {
  for (int32_t c = 0; c < 2; ++c) {
    if (st.crossExt[c].x == 0 && st.crossExt[c].y == 0) continue;
    int32_t x0, y0, x1, y1;
    if (!ToClient(g, st.Q + st.crossExt[c], x0, y0) || !ToClient(g, st.Q - st.crossExt[c], x1, y1)) continue;
    Push(v, Line(x0, y0, x1, y1, pen, CAMTRK_BODY));
    if (showHandles) {
      // A keyed crosshair gets larger handles: half size 3 becomes 4, so 7 pixels become 9.
      const int32_t hh = h + (st.crossKeyed[c] ? 1 : 0);
      Push(v, Handle(x0, y0, hh, 9, CAMTRK_BODY, c == 0 ? CAMHDL_CROSS0_POS : CAMHDL_CROSS1_POS));
      Push(v, Handle(x1, y1, hh, 9, CAMTRK_BODY, c == 0 ? CAMHDL_CROSS0_NEG : CAMHDL_CROSS1_NEG));
    }
  }
}

// Automatic: a diamond.
void ShapeBuilder::Diamond(const CamPen& pen, int32_t rx, int32_t ry) {
  // Each stroke begins where the last one ended, so the outline closes even if the pen leaves out
  // a line's end pixel.
  Push(v, Line(qx, qy + ry, qx - rx, qy, pen, CAMTRK_BODY));
  Push(v, Line(qx - rx, qy, qx, qy - ry, pen, CAMTRK_BODY));
  Push(v, Line(qx, qy - ry, qx + rx, qy, pen, CAMTRK_BODY));
  Push(v, Line(qx + rx, qy, qx, qy + ry, pen, CAMTRK_BODY));
  if ((view.taffyFlags & CAMTAF_CENTRAL_DOT) != 0) Push(v, Dot(qx, qy, pen, CAMTRK_BODY));
  SetAnchor(qx, qy + ry);
}

// 4. Seed plus.
void ShapeBuilder::Seed() {
  const int32_t x = st.seedPx.x, y = st.seedPx.y, P = 4 << s;
  const CamPen pen = st.selected ? CamPen{23, 0, w}
                     : st.colour == CAM_PREF_COLOUR ? CamPen{22, 0, w}
                                                    : CamPen{-1, st.colour, w};
  // GDI leaves out the end pixel of a hairline, so at x = 100 with P = 4 the hairline runs from 96
  // to 105 and lights 96 to 104, evenly about the centre. Wider pens reach one pixel further back
  // instead.
  if (w != 0) {
    Push(v, Line(x - P - 1, y, x + P, y, pen, CAMTRK_SEED));
    Push(v, Line(x, y - P - 1, x, y + P, pen, CAMTRK_SEED));
  } else {
    Push(v, Line(x - P, y, x + P + 1, y, pen, CAMTRK_SEED));
    Push(v, Line(x, y - P, x, y + P + 1, pen, CAMTRK_SEED));
  }
}

// 5. Solved X.
void ShapeBuilder::Solved() {
  const int32_t x = st.solvedPx.x, y = st.solvedPx.y, P = 4 << s, e = w == 0 ? 1 : 0;
  CamPen pen;
  if (st.selected) pen = {26, 0, w};
  else if (st.cross) pen = {289, 0, w};
  else if (st.own) pen = st.colour == CAM_PREF_COLOUR ? CamPen{25, 0, w} : CamPen{-1, st.colour, w};
  else pen = {27, 0, 0};
  Push(v, Line(x - P, y - P, x + P + e, y + P + e, pen, CAMTRK_SOLVED));
  Push(v, Line(x + P, y - P, x - P - e, y + P + e, pen, CAMTRK_SOLVED));
  SetAnchor(x, y + P);
}

// 6. Radar.
void ShapeBuilder::Radar() {
  int32_t x, y;
  const int32_t r = CamRadarRadius(st.radarError, s, g.imgW, st.solveError);
  if (r < 0 || !ToClient(g, st.radarNdc, x, y)) return;
  CamShape c = Line(x, y, r, 0, {238, 0, 2 << s}, 0);
  c.kind = CAMSH_CIRCLE;
  Push(v, c);
}

// 7. Label.
void ShapeBuilder::Label() {
  const uint32_t tf = view.taffyFlags;
  out.label = (tf & CAMTAF_ALL_NAMES) || ((tf & CAMTAF_SELECTED_NAMES) && (st.selected || st.cross)) ||
              ((tf & CAMTAF_SUPERVISED_NAMES) && st.supervised);
  const int32_t e = CamLabelEntry(st);
  out.labelPen = e >= 0 ? CamPen{e, 0, 0} : CamPen{-1, st.colour, 0};
}

// 8. Flash ring.
void ShapeBuilder::FlashRing() {
  int32_t x = 0, y = 0;
  bool has = false;
  // At a valid frame only the tracked point counts, and if it is out of the client range no ring
  // is drawn; the solved point serves invalid frames.
  if (valid) has = qOk, x = qx, y = qy;
  else if (st.solvedShown) has = true, x = st.solvedPx.x, y = st.solvedPx.y;
  if (!has) return;
  CamShape c = Line(x, y, 20 << s, 0, {199, 0, 5 << s}, 0);
  c.kind = CAMSH_CIRCLE;
  Push(v, c);
}

}  // namespace

void BuildCamTrkShapes(const CamTrkState& st, const CamTrkView& view, CamTrkShapes& out, bool withHandles,
                       bool noTrails) {
  out = CamTrkShapes();
  if (!st.shown) return;
  ShapeBuilder b(st, view, out);
  if (!noTrails && st.inShot && (view.viewFlags & CAMVU_SHOW_TRAILS) && b.valid && b.qOk) b.Trail();
  if (st.inShot && (view.viewFlags & CAMVU_SHOW_TRACKERS)) {
    if (st.axisMark) b.AxisMark();
    if (st.linkLine) Push(out.shapes, Line(st.linkA.x, st.linkA.y, st.linkB.x, st.linkB.y, {77, 0, 0}, 0));
    if (st.planar) out.shapes.insert(out.shapes.end(), st.planarShapes.begin(), st.planarShapes.end());
    else b.Body(withHandles);
  }
  if (st.seedShown) b.Seed();
  if (st.solvedShown) b.Solved();
  if (st.radar) b.Radar();
  // Checked after every step that can set the anchor: without one the label has no place.
  if (out.ax != -9999) b.Label();
  if (st.inShot && st.flashing) b.FlashRing();
}

uint32_t HitCamShapes(const CamTrkShapes& s, int32_t x, int32_t y, int32_t T) {
  uint32_t bits = 0;
  const int32_t R = PickRadius.load();
  const PickPoint p{x, y};
  // Every shape with a part is tested and the bits are combined, so a caller sees that body and
  // seed were both hit and can rank them.
  for (const CamShape& c : s.shapes) {
    if (!c.part) continue;
    bool hit = false;
    switch (c.kind) {
      case CAMSH_LINE:
        // Dots use the shared pick radius with a strict comparison, while the handle squares below
        // accept a distance equal to T.
        if (c.dot) hit = std::abs(x - c.cx) < R && std::abs(y - c.cy) < R;
        else hit = PickNearSegment({c.x0, c.y0}, {c.x1, c.y1}, p) != 0;
        break;
      case CAMSH_RECT:
        hit = PickNearRectEdge(p, {c.x0, c.y0, c.x1, c.y1}) != 0;
        break;
      case CAMSH_FILL:
        hit = std::abs(x - c.cx) <= T && std::abs(y - c.cy) <= T;
        break;
      case CAMSH_CIRCLE:
        break;
    }
    if (hit) bits |= c.part;
  }
  return bits;
}

uint32_t CamHitTracker(SceneDoc& doc, const CamTrkView& view, int32_t t, int32_t f, Map3DCamView& mapper, int32_t x,
                       int32_t y) {
  CamTrkState st;
  GatherCamTrkState(doc, view, t, f, mapper, st);
  if (!st.shown) return 0;
  // Planar trackers answer through their own hit test.
  if (st.planar) {
    PlnGeom g;
    BuildPlnGeom(doc, view, st, g);
    const int32_t code = PickPlanarGeom(g, x, y, nullptr, nullptr);
    if (code == PLNHIT_SOLVED) return CAMTRK_SOLVED;
    if (code == PLNHIT_SEED) return CAMTRK_SEED;
    return code ? CAMTRK_BODY : 0u;
  }
  CamTrkShapes sh;
  // Trails have part 0 and could not be hit, so they are not built.
  BuildCamTrkShapes(st, view, sh, false, true);
  return HitCamShapes(sh, x, y, view.T());
}

uint32_t CamHitTrackerHandles(SceneDoc& doc, const CamTrkView& view, int32_t t, int32_t f, Map3DCamView& mapper,
                              int32_t x, int32_t y) {
  CamTrkState st;
  GatherCamTrkState(doc, view, t, f, mapper, st);
  if (!st.shown || st.planar || !st.supervised || st.locked || !(st.S & kValid)) return 0;
  // BuildCamTrkShapes makes a body only for a tracker in the shot with CAMVU_SHOW_TRACKERS set.
  // Both are forced on local copies, so the handles answer regardless and the caller's view is
  // unchanged.
  CamTrkView v = view;
  v.viewFlags |= CAMVU_SHOW_TRACKERS;
  st.inShot = true;
  CamTrkShapes sh;
  BuildCamTrkShapes(st, v, sh, true, true);
  const int32_t T = view.T();
  uint32_t bits = 0;
  for (const CamShape& c : sh.shapes) {
    if (!c.handle) continue;
    if (c.kind == CAMSH_FILL) {
      if (std::abs(x - c.cx) <= T && std::abs(y - c.cy) <= T) bits |= c.handle;
    } else if (PickNearSegment({c.x0, c.y0}, {c.x1, c.y1}, {x, y})) {
      bits |= c.handle;
    }
  }
  return bits;
}

int32_t CamPickTracker(SceneDoc& doc, const CamTrkView& view, const std::vector<int32_t>& shownSel, int32_t f,
                       Map3DCamView& mapper, int32_t x, int32_t y) {
  if (!(view.viewFlags & (CAMVU_SHOW_3D_POINTS | CAMVU_SHOW_3D_SEEDS | CAMVU_SHOW_TRACKERS))) return -1;
  for (int32_t t : shownSel)
    if (CamHitTracker(doc, view, t, f, mapper, x, y)) return t;
  if (view.taffyFlags & CAMVU_ONLY_SELECTED) return -1;
  TrkAxs& axs = Trk(doc);
  const int32_t n = view.obj >= 0 ? axs.NTrkInObj(view.obj) : 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = axs.NthObjTrk(view.obj, i);
    // Marked trackers are left to the shownSel pass above and are not tested a second time.
    if (t >= 0 && t < static_cast<int32_t>(view.selFlags.size()) && view.selFlags[static_cast<size_t>(t)]) continue;
    if (CamHitTracker(doc, view, t, f, mapper, x, y)) return t;
  }
  return -1;
}

int32_t CamStereoLinkSource(SceneDoc& doc, int32_t shownObj) {
  const int32_t active = doc.activeObject;
  // Applies only when the view shows the stereo partner of the active object, not the active
  // object itself.
  if (shownObj == active || shownObj < 0 || StereoPartnerObject(doc, shownObj) != active) return -1;
  TrkAxs& axs = Trk(doc);
  if (axs.NSelected() != 1) return -1;
  const int32_t t = axs.NthSelected(0);
  // The source must belong to the active object and have no opposite tracker yet; one that is
  // already paired gives -1.
  if (t < 0 || axs.GetTrkObj(t) != active || axs.GetTrkOpposite(t) >= 0) return -1;
  return t;
}

bool CamCanLinkTo(SceneDoc& doc, int32_t t, bool anyViewShowsActiveShot) {
  if (t < 0 || !anyViewShowsActiveShot) return false;
  TrkAxs& axs = Trk(doc);
  if (t >= axs.TNTracker() || axs.NSelected() != 1) return false;
  const int32_t sel = axs.NthSelected(0);
  if (sel == t || sel < 0) return false;
  const int32_t o = axs.GetTrkObj(sel), ot = axs.GetTrkObj(t);
  // The target may lie in the selected tracker's own object or in that object's stereo partner.
  return ot == o || (o >= 0 && ot == StereoPartnerObject(doc, o));
}

std::vector<PickRect> CamSafeAreaRects(const CamGeom& g, uint32_t mask, const std::vector<CamSafeRect>& areas) {
  std::vector<PickRect> out;
  if (mask == 0) return out;
  // The mask has 32 bits, and shifting by more than 31 is undefined, so later areas are ignored.
  const size_t n = std::min<size_t>(areas.size(), 32);
  for (size_t i = 0; i < n; ++i) {
    if (!(mask & (1u << i))) continue;
    const CamSafeRect& a = areas[i];
    PickRect r;
    // Percentages map to the range -1 to 1: 10 becomes -0.8 and 90 becomes 0.8. A rectangle with a
    // corner out of range is dropped, so positions in out need not match mask bits.
    if (!ToClient(g, Point(0.02 * a.left - 1, 0.02 * a.top - 1), r.left, r.top) ||
        !ToClient(g, Point(0.02 * a.right - 1, 0.02 * a.bottom - 1), r.right, r.bottom))
      continue;
    out.push_back(r);
  }
  return out;
}

CamNoteBox CamNoteLayout(int32_t ax, int32_t ay, int32_t textW, int32_t textH, int32_t s, int32_t clientRight,
                         int32_t clientBottom) {
  CamNoteBox b;
  b.ax = ax, b.ay = ay;
  const int32_t m = 2 * (6 << s);
  const int32_t width = std::max(0, textW) + m, height = std::max(0, textH) + m;
  // The box opens towards the middle of the client area. With text 100 wide, s = 0, an anchor at
  // 600 and clientRight = 800, width is 124 and right is true, so the box runs from 476 to 600.
  b.right = !(ax < clientRight / 2);
  b.below = !(ay < clientBottom / 2);
  b.box.left = b.right ? ax - width : ax;
  b.box.right = b.box.left + width;
  b.box.top = b.below ? ay - height : ay;
  b.box.bottom = b.box.top + height;
  return b;
}

bool CamNoteAnchor(const SceneDoc& doc, int32_t row, const CamGeom& g, int32_t& ax, int32_t& ay) {
  Point p;
  if (doc.GetSafeType(A_NOTE, row, NOTE_POS) == DT_POINT) doc.GetValue(DT_POINT, &p, sizeof p, A_NOTE, row, NOTE_POS);
  // A stationary note is placed by the client size alone, without the image geometry: p.x = 0 with
  // cliW = 801 gives 400.
  if (TableRow(doc, A_NOTE, row).Int(NOTE_STATIONARY, 0)) {
    return CamClientInt((1 + p.x) * 0.5 * g.cliW - 0.5, ax) && CamClientInt((1 + p.y) * 0.5 * g.cliH - 0.5, ay);
  }
  return ToClient(g, p, ax, ay);
}

bool CamNoteVisible(const SceneDoc& doc, int32_t row, int32_t shot, int32_t f) {
  if (!TableRow(doc, A_NOTE, row).Int(NOTE_SHOWN, 1)) return false;
  int64_t id = 0;
  if (doc.GetSafeType(A_NOTE, row, NOTE_SHOT) == DT_LONGID) doc.GetValue(DT_LONGID, &id, sizeof id, A_NOTE, row, NOTE_SHOT);
  // A note whose shot is not found gets -1, like one with no shot, and is not tied to any shot.
  const int32_t ns = id ? FindRowByRuid(doc, id, A_SHOT, SHOT_RUID) : -1;
  if (ns >= 0 && ns != shot) return false;
  const RowRead note(doc, A_NOTE, row);
  return f >= note.Int(NOTE_BEGIN, INT32_MIN) && f <= note.Int(NOTE_END, INT32_MAX);
}

int32_t CamNoteHitTest(const SceneDoc& doc, int32_t shot, int32_t f, int32_t x, int32_t y,
                       const std::function<bool(int32_t row, CamNoteBox& box)>& boxOf) {
  // Runs from the last row down, so of overlapping notes the highest row wins.
  for (int32_t i = std::max(0, doc.GetSafeCount(A_NOTE)) - 1; i >= 0; --i) {
    if (!CamNoteVisible(doc, i, shot, f)) continue;
    CamNoteBox b;
    // Right and bottom edges are outside: for a box from 476 to 600, x = 599 hits and 600 does
    // not.
    if (boxOf(i, b) && x >= b.box.left && x < b.box.right && y >= b.box.top && y < b.box.bottom) return i;
  }
  return -1;
}
