// The camera view's lens and feature overlays as client vertex lists.
#include "viewmodel/camera/camoverlay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "features/blip.h"
#include "foundation/str.h"
#include "lens/lensparms.h"
#include "numeric/cuspline.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "prep/prepwarp.h"
#include "planar/zplnaxs.h"
#include "tracking/trkaxs.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/camera/flexdraw.h"
#include "viewmodel/base/pick.h"
#include "viewmodel/camera/plnview.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thingrows.h"
#include "viewmodel/base/uistate.h"

using namespace thingrows;

// ---------------------------------------------------------------- the frame

Point CamOvlFrame::ToClient(const Point& n) const {
  // Maps -1..1 across the image, then applies zoom and pan. With a width of 1920, scale 0.5 and
  // pan 10, x = 0 lands at 960 * 0.5 + 10 = 490.
  return Point((1.0 + n.x) * 0.5 * imgW * scaleX + panX, (1.0 + n.y) * 0.5 * imgH * scaleY + panY);
}

bool CamOvlFrame::ToClientInt(const Point& n, int32_t& x, int32_t& y) const {
  const Point c = ToClient(n);
  // The limit keeps the rounded value well inside 32 bits, and the difference of two such values
  // still fits. On failure x and y are left unset, so callers must check the result before reading
  // them.
  if (!std::isfinite(c.x) || !std::isfinite(c.y) || std::fabs(c.x) > 1e9 || std::fabs(c.y) > 1e9) return false;
  x = static_cast<int32_t>(std::nearbyint(c.x));
  y = static_cast<int32_t>(std::nearbyint(c.y));
  return true;
}

CamOvlFrame CamOvlFrameOf(const CamGeom& g) {
  CamOvlFrame f;
  f.imgW = g.imgW, f.imgH = g.imgH;
  f.scaleX = g.scaleX, f.scaleY = g.scaleY;
  f.panX = g.panX, f.panY = g.panY;
  return f;
}

// The pick hooks build their frame from the mapper this way, so hits are tested in the client
// space the mapper projects to.
CamOvlFrame CamOvlFrameOf(const Map3D& m) {
  CamOvlFrame f;
  f.imgW = m.ImageWidth(), f.imgH = m.ImageHeight();
  f.scaleX = m.ScaleX(), f.scaleY = m.ScaleY();
  f.panX = m.OffsetX(), f.panY = m.OffsetY();
  return f;
}

// ---------------------------------------------------------------- the lens

namespace {

bool Finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

int32_t ObjShotOf(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Shot(); }

// Falls back to 1 for a missing, non-finite or non-positive aspect, because the spline code
// divides by this value.
double ShotAspect(const SceneDoc& doc, int32_t shot) {
  const double a = ShotRow(doc, shot).Aspect(1.0);
  return std::isfinite(a) && a > 0 ? a : 1.0;
}

// Turns any non-zero flag into a shift of 1, which doubles pixel sizes: a handle of 2 becomes 4.
int32_t HighShift(int32_t highDpi) { return highDpi ? 1 : 0; }

}  // namespace

// Resets the engine and root before the first check, so a failed setup does not keep the lens of
// an earlier object. The lens, field of view and aspect are taken from the root object, not from
// the one asked for.
bool CamLensMap::Setup(const SceneDoc& doc, int32_t object, int32_t frame) {
  eng_.InitUndistorted(1.0);
  root = -1;
  if (!RowExists(doc, A_OBJECT, object)) return false;
  root = GetObjRoot(doc, object);
  // An object without a valid root stands for itself.
  if (!RowExists(doc, A_OBJECT, root)) root = object;
  SolverLensParms lens;
  GetObjLensModel(doc, root, frame, lens);
  double fov = 0.0;
  // The field of view comes from the history when there is one, else from the seed value.
  if (ObjectRow(doc, root).FovCount() > 0)
    GetObjFovHistKey(doc, root, frame, fov);
  else
    GetObjFovSeedKey(doc, root, frame, fov);
  // The angle is in radians. A 90 degree view has tan 45 = 1, so focal is 1; a zero or unusable
  // angle also gives 1 rather than a division by zero.
  const double t = std::tan(fov / 2.0);
  focal = std::isfinite(t) && t != 0.0 ? 1.0 / t : 1.0;
  aspect = ShotAspect(doc, ObjShotOf(doc, root));
  eng_.Setup(lens, aspect);
  return true;
}

// The output is written even when the result is false, so it may then hold non-finite numbers.
bool CamLensMap::Distort(const Point& ideal, Point& out) const {
  out = eng_.Distort(ideal, focal);
  return Finite(out);
}

bool CamLensMap::Undistort(const Point& image, Point& out) const {
  out = eng_.Undistort(image, focal);
  return Finite(out);
}

// ---------------------------------------------------------------- checklines

namespace {

// Stands in when no hooks are set, so the pointer below is never null and can be used without a
// test.
PrepViewWarpHooks gHeadlessPrepWarp;
std::atomic<PrepViewWarpHooks*> gPrepWarp{&gHeadlessPrepWarp};

}  // namespace

PrepViewWarpHooks* SetPrepViewWarpHooks(PrepViewWarpHooks* hooks) {
  PrepViewWarpHooks* prev = gPrepWarp.exchange(hooks ? hooks : &gHeadlessPrepWarp);
  // The built-in default is reported as null; passing that null back to this function installs the
  // default again.
  return prev == &gHeadlessPrepWarp ? nullptr : prev;
}

PrepViewWarpHooks& CurrentPrepViewWarpHooks() { return *gPrepWarp.load(); }

PrepViewWarp::PrepViewWarp(SceneDoc& d, int32_t o, PrepViewWarpHooks& source) : doc(&d), object(o) {
  source.Fill(*this);
  // Without a plan the lines and selection mean nothing, so they are cleared and plan is the one
  // thing a reader has to test.
  if (!plan) lines.clear(), selCode = -1;
}

PrepViewWarp::~PrepViewWarp() = default;

int32_t CamAxisMode(const SceneDoc& doc) {
  const int32_t m = SceneRow(doc).Int(SCENE_AXES, 0);
  return m >= 0 && m <= 2 ? m : 0;
}

// Gives either a colour entry (entry 0 or above) or, with entry -1, a direct colour with red in
// the low byte. Axis modes 0 and 1 swap green and blue between types 2 and 3, while mode 2 uses
// entry 42 for both.
void CamCheckLineColour(int32_t type, int32_t axisMode, int32_t& entry, int32_t& colour) {
  constexpr int32_t kRed = 0x2020FF, kGreen = 0x20FF20, kBlue = 0xFF2020;
  entry = -1, colour = 0;
  switch (type & CKL_AXIS_MASK) {
    case 1: colour = kRed; return;
    case 2:
      if (axisMode == 0) colour = kGreen;
      else if (axisMode == 1) colour = kBlue;
      else entry = 42;
      return;
    case 3:
      if (axisMode == 1) colour = kGreen;
      else if (axisMode == 0) colour = kBlue;
      else entry = 42;
      return;
    default: entry = 42; return;
  }
}

void BuildCamCheckLines(SceneDoc& doc, int32_t object, int32_t frame, const CamOvlFrame& fr, int32_t highDpi,
                        CamCheckLines& out) {
  CamLensMap lens;
  // The result needs no test here: setup fails only for a missing object row, and for that the
  // call below returns an empty list by itself.
  lens.Setup(doc, object, frame);
  BuildCamCheckLines(doc, object, fr, highDpi, lens, out);
}

namespace {

// The object's check lines, or the preprocessor's working list (mapped into
// this image) while it shows the shot; selLine and selPart: the selected
// line and end (-1 the whole line, -2 none).
void CheckLineSources(SceneDoc& doc, int32_t object, std::vector<CamCheckLineSrc>& src, int32_t& selLine,
                      int32_t& selPart) {
  // While the preprocessor supplies a plan, its lines replace the stored ones completely, even if
  // its list is empty.
  PrepViewWarp warp(doc, object, CurrentPrepViewWarpHooks());
  if (warp.plan) {
    // A point the plan cannot map has no place in this image: it gets no
    // square and its line is not drawn.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN serves as the mark for "no place in this image"; the builder tests both ends with
    // Finite.
    auto mapped = [&](const Point& p) {
      double in[2] = {p.x, p.y}, o[2] = {0, 0};
      if (!Finite(p) || !warp.plan->MapPoint(14, in, o)) return Point(nan, nan);
      return Point(o[0], o[1]);
    };
    for (const CamCheckLineSrc& l : warp.lines) {
      CamCheckLineSrc m = l;
      m.a = mapped(l.a);
      m.b = mapped(l.b);
      src.push_back(m);
    }
    if (warp.selCode >= 0) selLine = warp.selCode >> 2, selPart = (warp.selCode & 3) - 1;
  } else {
    // Two points are stored for each line, so an odd point left at the end is ignored.
    const int32_t n = ObjectRow(doc, object).ListCount(OBJ_CKLINE) / 2;
    for (int32_t i = 0; i < n; ++i) {
      CamCheckLineSrc l;
      l.a = GetObjCkline(doc, object, i, 0);
      l.b = GetObjCkline(doc, object, i, 1);
      l.type = ListInt(doc, A_OBJECT, object, OBJ_CKLTYPE, i, 0);
      src.push_back(l);
    }
    const std::unique_ptr<Thing> cur(CurrentThing(doc));
    if (cur && cur->Kind() == TK_CHECKLINE) {
      int32_t owner = -1;
      cur->OwnerObject(&owner);
      // The selection counts only when it belongs to this object; otherwise a line with the same
      // number here would light up. LightIndex carries the line number for this kind of thing.
      if (owner == object) selLine = cur->LightIndex(), selPart = cur->PartIndex();
    }
  }
}

}  // namespace

void BuildCamCheckLines(SceneDoc& doc, int32_t object, const CamOvlFrame& fr, int32_t highDpi, const CamLensMap& lens,
                        CamCheckLines& out) {
  // Cleared before any check, so an early return leaves an empty result instead of the last one.
  out = CamCheckLines();
  if (!RowExists(doc, A_OBJECT, object)) return;
  const int32_t s = HighShift(highDpi);
  out.half = std::max(0, PrefInt(PREF_handleSize, 2)) << s;
  std::vector<CamCheckLineSrc> src;
  int32_t selLine = -1, selPart = -2;
  CheckLineSources(doc, object, src, selLine, selPart);
  if (src.empty()) return;
  const int32_t axisMode = CamAxisMode(doc);
  for (int32_t i = 0; i < static_cast<int32_t>(src.size()); ++i) {
    const CamCheckLineSrc& l = src[size_t(i)];
    // An entry is kept even for a line that cannot be drawn, with flags telling which ends have a
    // position. The index therefore stays the source line number, which the pick code is built
    // from.
    CamCheckLines::Ends e{i, 0, 0, 0, 0, false, false};
    e.a = Finite(l.a) && fr.ToClientInt(l.a, e.ax, e.ay);
    e.b = Finite(l.b) && fr.ToClientInt(l.b, e.bx, e.by);
    out.ends.push_back(e);
    for (int32_t end = 0; end < 2; ++end) {
      const Point& p = end == 0 ? l.a : l.b;
      CamCheckSquare q;
      if (!Finite(p) || !fr.ToClientInt(p, q.x, q.y)) continue;
      // A whole-line selection (part -1) marks both ends; an end selection marks only that end.
      q.entry = selLine == i && (selPart == -1 || selPart == end) ? 9 : 43;
      out.squares.push_back(q);
    }
    // Checked after the squares, so a line with one mapped end still shows that end.
    if (!Finite(l.a) || !Finite(l.b)) continue;
    CamCheckLineGeo g;
    g.index = i;
    g.solid = (l.type & CKL_SOLID) != 0;
    // Only a whole-line selection recolours the line; with one end selected it keeps its axis
    // colour.
    if (selLine == i && selPart == -1)
      g.entry = 9;
    else
      CamCheckLineColour(l.type, axisMode, g.entry, g.colour);
    Point A, B;
    // The line is straight in the undistorted image. Its ends are undistorted, points are spaced
    // evenly between them, and those are distorted again, so the drawn curve follows the lens.
    if (!lens.Undistort(l.a, A) || !lens.Undistort(l.b, B)) continue;
    // Reverses the direction of the drawn line, which puts the arrow at the other end. The squares
    // and pick ends above keep their stored order.
    if (axisMode == 1 && (l.type & CKL_AXIS_MASK) == 2 && g.solid) std::swap(A, B);
    for (int32_t j = 0; j <= 16; ++j) {
      // Gives up to 17 points, j = 8 being the middle of the undistorted line.
      const Point ideal(A.x + (B.x - A.x) * j / 16.0, A.y + (B.y - A.y) * j / 16.0);
      Point d;
      if (!lens.Distort(ideal, d)) break;  // the line ends at its last good point
      const Point c = fr.ToClient(d);
      if (!Finite(c)) break;
      g.pts.push_back(c);
    }
    if (g.pts.size() < 2) continue;
    if (g.solid) {
      // The arrow sits at the last point actually reached and takes its direction from the last
      // segment, so it follows the curve there.
      const Point E = g.pts.back(), F = g.pts[g.pts.size() - 2];
      const double L = std::hypot(F.x - E.x, F.y - E.y);
      // Two equal last points give no direction, so the line is kept without an arrow.
      if (L > 0) {
        const double q = static_cast<double>(5 << s);
        const double dx = (F.x - E.x) * q / L, dy = (F.y - E.y) * q / L;
        g.arrow = true;
        // The tips lie three units back and one unit to either side. With E = (100,50), F =
        // (90,50) and q = 5, dx is -5 and dy 0, giving (85,45) and (85,55).
        g.tip1 = Point(std::nearbyint(E.x + 3 * dx - dy), std::nearbyint(E.y + 3 * dy + dx));
        g.tip2 = Point(std::nearbyint(E.x + 3 * dx + dy), std::nearbyint(E.y + 3 * dy - dx));
      }
    }
    out.lines.push_back(std::move(g));
  }
}

// Tests the lines in list order, and within a line both ends before the body, since the body also
// passes through its ends. The body is the straight segment between the ends, not the curved
// drawing. Returns 4 * line plus 0, 1 or 2, or -1 for a miss.
int32_t PickCamCheckLine(const CamCheckLines& cl, int32_t highDpi, int32_t x, int32_t y) {
  // Only the handle size grows with high DPI, not the slop: with both at 2 the tolerance is 4, or
  // 6 on high DPI.
  const int32_t T = (std::max(0, PrefInt(PREF_handleSize, 2)) << HighShift(highDpi)) + PrefInt(PREF_handleSlop, 2);
  for (const CamCheckLines::Ends& e : cl.ends) {
    if (e.a && std::abs(x - e.ax) <= T && std::abs(y - e.ay) <= T) return 4 * e.index + 1;
    if (e.b && std::abs(x - e.bx) <= T && std::abs(y - e.by) <= T) return 4 * e.index + 2;
    if (e.a && e.b && PickNearSegment(PickPoint{e.ax, e.ay}, PickPoint{e.bx, e.by}, PickPoint{x, y}))
      return 4 * e.index;
  }
  return -1;
}

// ---------------------------------------------------------------- the lens grid

std::vector<Point> CamLensGridIdeal(int32_t line) {
  std::vector<Point> pts;
  for (int32_t j = 0; j <= 100; ++j) {
    const double t = j * 0.02 - 1.0;
    if (line < 11)
      pts.emplace_back(t, line * 0.2 - 1.0);
    else
      pts.emplace_back((line - 11) / 6.0 - 1.0, t);
  }
  return pts;
}

// Type 1 stores its centre as a point of its own. Other types in the valid range keep it as two
// consecutive lens parameters, x then y; a type without a centre parameter gives a default point.
Point CamLensCentre(const SceneDoc& doc, int32_t root, int32_t frame) {
  const int32_t model = GetObjAdvLensType(doc, root);
  if (model == 1) {
    Point c;
    c = ObjectRow(doc, root).Value<Point>(OBJ_LENSCENTER, DT_POINT, c);
    return c;
  }
  if (model < LENS_TYPE_MIN || model > LENS_TYPE_MAX) return Point();
  const int32_t e = LensModelCenterIndex(model);
  if (e < 0) return Point();
  return Point(GetObjAdvParm(doc, e, root, frame), GetObjAdvParm(doc, e + 1, root, frame));
}

void BuildCamLensGrid(const SceneDoc& doc, int32_t object, int32_t frame, const CamOvlFrame& fr, int32_t highDpi,
                      CamLensGrid& out) {
  out = CamLensGrid();
  CamLensMap lens;
  // A failed setup leaves the grid empty.
  if (!lens.Setup(doc, object, frame)) return;
  BuildCamLensGrid(doc, frame, fr, highDpi, lens, out);
}

void BuildCamLensGrid(const SceneDoc& doc, int32_t frame, const CamOvlFrame& fr, int32_t highDpi,
                      const CamLensMap& lens, CamLensGrid& out) {
  out = CamLensGrid();
  for (int32_t i = 0; i < 24; ++i) {
    std::vector<Point> line;
    for (const Point& p : CamLensGridIdeal(i)) {
      Point d;
      // The first point that cannot be distorted ends the line, and later points are dropped even
      // if they would work. Going on would join across the gap.
      if (!lens.Distort(p, d)) break;
      const Point c = fr.ToClient(d);
      if (!Finite(c)) break;
      line.push_back(c);
    }
    // Pushed even when empty, so a line's position in the list stays its grid number.
    out.lines.push_back(std::move(line));
  }
  const int32_t s = HighShift(highDpi);
  out.cross = (8 << s) << s;
  // The caller may hand in a map whose setup failed, with root still -1; the grid is kept and only
  // the centre is left out.
  if (!RowExists(doc, A_OBJECT, lens.root)) return;
  const Point c = CamLensCentre(doc, lens.root, frame);
  int32_t x, y;
  if (Finite(c) && fr.ToClientInt(c, x, y)) {
    out.centre = Point(x, y);
    out.hasCentre = true;
  }
}

// ---------------------------------------------------------------- blips

CamBlipFilter CamBlipFilterFromPrefs() {
  CamBlipFilter f;
  f.onlyUnassigned = PrefInt(PREF_onlyunass, 1) != 0;
  f.type = PrefInt(PREF_showbltype, 0);
  // The minimum counts only while it is enforced; 0 switches the length test off.
  f.minTrail = PrefInt(PREF_enforceBlipTrail, 0) != 0 ? PrefInt(PREF_minbliptrail, 0) : 0;
  f.trails = PrefInt(PREF_showbliptrails, 1) != 0;
  f.trail = std::max(0, PrefInt(PREF_trail, 15));
  return f;
}

// A tracker number of 0 or above means the blip is assigned. Type 1 hides corners, type 2 shows
// only corners, and other values let both through.
bool CamBlipPassesType(const CamBlipFilter& f, int64_t trk, int32_t type) {
  if (f.onlyUnassigned && trk >= 0) return false;
  const bool corner = (type & BLIP_CORNER) != 0;
  if (f.type == 1 && corner) return false;
  if (f.type == 2 && !corner) return false;
  return true;
}

namespace {

// The default runs from 0 to -1, an empty range, so a walk over it finds no frame.
struct ShotRange {
  int32_t start = 0, end = -1;
};
ShotRange RangeOf(const SceneDoc& doc, int32_t shot) {
  ShotRange r;
  r.start = ShotRow(doc, shot).Start();
  r.end = ShotRow(doc, shot).Int(SHOT_END, -1);
  return r;
}

// The next (dir 1) or previous (-1) frame not skipped; outside the range: -1.
int32_t Step(const SceneDoc& doc, int32_t shot, const ShotRange& r, int32_t f, int32_t dir) {
  for (f += dir; f >= r.start && f <= r.end; f += dir)
    if (!IsShotFrameSkipped(doc, shot, f)) return f;
  return -1;
}

// The blip a link names in frame g, or false when the link leaves the list.
bool Linked(const SceneDoc& doc, int32_t shot, int32_t g, int32_t index, Blip& out) {
  // The output blip changes only on success, so a failed link leaves the walk's current blip as it
  // was.
  if (g < 0 || index < 0 || index >= BlipCount(doc, shot, g)) return false;
  out = GetBlip(doc, shot, g, index);
  return true;
}

}  // namespace

int32_t CamBlipTrailLength(const SceneDoc& doc, int32_t shot, int32_t frame, int32_t blip, int32_t minimum) {
  // A minimum of 0 or 1 is met by the blip alone, so the answer comes before the blip index is
  // even looked at. A minimum of 2 or more gives 1 or 0, and a negative one asks for the length
  // itself.
  if (minimum >= 0 && minimum < 2) return 1;
  if (blip < 0 || blip >= BlipCount(doc, shot, frame)) return minimum < 0 ? 0 : 0;
  const ShotRange r = RangeOf(doc, shot);
  const Blip first = GetBlip(doc, shot, frame, blip);
  int64_t count = 1;
  constexpr int64_t kCap = int64_t(1) << 30;
  for (int32_t dir = 1; dir >= -1; dir -= 2) {
    // Both directions start from the same blip, which is counted once. Two followers and one
    // predecessor give a length of 4.
    Blip b = first;
    // Frames move strictly one way, so a link back ends the walk.
    for (int32_t f = frame;;) {
      const int32_t link = dir > 0 ? b.following : b.previous;
      if (link < 0) break;
      // A link holds an index into the nearest unskipped frame, not into the frame next door, so
      // the step has to come before the lookup.
      const int32_t g = Step(doc, shot, r, f, dir);
      if (g < 0 || (dir > 0 ? g <= f : g >= f)) break;
      if (!Linked(doc, shot, g, link, b)) break;
      f = g;
      ++count;
      // Leaves as soon as the minimum is met: with two followers and a minimum of 3, the earlier
      // frames are not walked at all.
      if (minimum > 0 && count >= minimum) return 1;
      if (count >= kCap) return 1;
    }
  }
  if (minimum < 0) return static_cast<int32_t>(count);
  return 0;
}

// For a skipped frame, an earlier unskipped frame is preferred to a later one: with 10 and 11
// skipped, frame 11 gives 9 if that is in the shot. If no frame qualifies, the given one comes
// back.
int32_t CamBlipTrailFrame(const SceneDoc& doc, int32_t shot, int32_t frame) {
  if (!IsShotFrameSkipped(doc, shot, frame)) return frame;
  const ShotRange r = RangeOf(doc, shot);
  for (int32_t f = frame - 1; f >= r.start; --f)
    if (!IsShotFrameSkipped(doc, shot, f)) return f;
  for (int32_t f = frame + 1; f <= r.end; ++f)
    if (!IsShotFrameSkipped(doc, shot, f)) return f;
  return frame;
}

namespace {

bool PassesAll(const SceneDoc& doc, int32_t shot, int32_t frame, int32_t i, const Blip& b, const CamBlipFilter& f,
               bool withMin) {
  if (b.type < 0) return false;
  if (!CamBlipPassesType(f, b.trk, b.type)) return false;
  // The trail walk is the costly test, so it comes after the cheap ones; below 2 it would pass any
  // blip and is left out.
  if (withMin && f.minTrail >= 2 && !CamBlipTrailLength(doc, shot, frame, i, f.minTrail)) return false;
  return true;
}

void Trail(const SceneDoc& doc, int32_t shot, int32_t g, const Blip& start, int32_t frame, int32_t dir,
           const CamBlipFilter& filter, const CamOvlFrame& fr, std::vector<Point>& out) {
  const ShotRange r = RangeOf(doc, shot);
  out.push_back(fr.ToClient(Point(start.u, start.v)));
  Blip b = start;
  for (int32_t f = g;;) {
    const int32_t link = dir > 0 ? b.following : b.previous;
    if (link < 0) break;
    const int32_t n = Step(doc, shot, r, f, dir);
    // The reach is measured from the displayed frame, not from the one the trail starts in. Shown
    // at 11, starting at 9 with a trail of 3, it runs from 8 up to 14.
    if (n < 0 || (dir > 0 ? n <= f || n > frame + filter.trail : n >= f || n < frame - filter.trail)) break;
    if (!Linked(doc, shot, n, link, b)) break;
    f = n;
    out.push_back(fr.ToClient(Point(b.u, b.v)));
  }
}

}  // namespace

void BuildCamBlips(const SceneDoc& doc, int32_t shot, int32_t frame, const CamOvlFrame& fr, int32_t highDpi,
                   const CamBlipFilter& filter, CamBlips& out) {
  out = CamBlips();
  if (shot < 0 || !RowExists(doc, A_SHOT, shot)) return;
  const int32_t s = HighShift(highDpi);
  const int32_t h = std::max(0, PrefInt(PREF_handleSize, 2)) << s;
  if (filter.trails) {
    // On a skipped frame the trails start from a nearby unskipped one, so they stay visible while
    // the squares below are left out.
    const int32_t g = CamBlipTrailFrame(doc, shot, frame);
    if (HasBlipList(doc, shot, g)) {
      const int32_t n = BlipCount(doc, shot, g);
      for (int32_t i = 0; i < n; ++i) {
        const Blip b = GetBlip(doc, shot, g, i);
        if (!PassesAll(doc, shot, g, i, b, filter, true)) continue;
        std::vector<Point> fut, pri;
        Trail(doc, shot, g, b, frame, 1, filter, fr, fut);
        Trail(doc, shot, g, b, frame, -1, filter, fr, pri);
        // A single point is no line, so a blip without a link in that direction adds nothing
        // there.
        if (fut.size() >= 2) out.future.push_back(std::move(fut));
        if (pri.size() >= 2) out.prior.push_back(std::move(pri));
      }
    }
  }
  if (!HasBlipList(doc, shot, frame) || IsShotFrameSkipped(doc, shot, frame)) return;
  const int32_t n = BlipCount(doc, shot, frame);
  for (int32_t i = 0; i < n; ++i) {
    const Blip b = GetBlip(doc, shot, frame, i);
    // The minimum trail length hides squares only while trails are shown.
    if (!PassesAll(doc, shot, frame, i, b, filter, filter.trails)) continue;
    CamBlipSquare q;
    if (!fr.ToClientInt(Point(b.u, b.v), q.x, q.y)) continue;
    q.blip = i;
    q.r = h + ((b.type & BLIP_BIG) ? (2 << s) : 0);
    // The corner bit wins over the white bit when both are set.
    q.entry = (b.type & BLIP_CORNER) ? 239 : (b.type & BLIP_WHITE) ? 46 : 47;
    out.squares.push_back(q);
  }
}

int32_t PickCamBlip(const SceneDoc& doc, int32_t shot, int32_t frame, const CamOvlFrame& fr, int32_t highDpi,
                    const CamBlipFilter& filter, int32_t x, int32_t y) {
  if (shot < 0 || !HasBlipList(doc, shot, frame)) return -1;
  const int32_t s = HighShift(highDpi);
  const int32_t T = (std::max(0, PrefInt(PREF_handleSize, 2)) << s) + PrefInt(PREF_handleSlop, 2);
  const int32_t n = BlipCount(doc, shot, frame);
  for (int32_t i = 0; i < n; ++i) {
    const Blip b = GetBlip(doc, shot, frame, i);
    if (!PassesAll(doc, shot, frame, i, b, filter, true)) continue;
    int32_t bx, by;
    if (!fr.ToClientInt(Point(b.u, b.v), bx, by)) continue;
    // A big blip is drawn larger by the same amount, so its tolerance grows with its square. The
    // first blip in list order that matches is returned.
    const int32_t t = T + ((b.type & BLIP_BIG) ? (2 << s) : 0);
    if (std::abs(x - bx) <= t && std::abs(y - by) <= t) return i;
  }
  return -1;
}

// ---------------------------------------------------------------- lights

void BuildCamLight(SceneDoc& doc, int32_t light, int32_t frame, Map3D& map, int32_t highDpi, CamLightGeo& out) {
  // An empty result has shown false, which the pick function reads as nothing to hit.
  out = CamLightGeo();
  if (!RowExists(doc, A_LITE, light) || LiteRow(doc, light).Int(LITE_SHOWN, 1) == 0) return;
  // -2 means not selected, -1 the light itself, and 0 or above the number of the selected ray.
  int32_t sel = -2;
  {
    const std::unique_ptr<Thing> cur(CurrentThing(doc));
    if (cur && cur->Kind() == TK_LIGHT && cur->LightIndex() == light) sel = cur->PartIndex();
  }
  const int32_t sf = highDpi ? 2 : 1;
  Transform at;
  if (LightThing* t = LightThing::Make(doc, light, -1)) {
    t->GetLocalTransform(frame, at);
    // The thing is made only to ask for the transform and is owned here; if none is made, the
    // default transform stays.
    delete t;
  }
  Pixel c;
  // Kind 1 has its origin projected as a direction instead of a position.
  if (LiteRow(doc, light).Int(LITE_KIND, 0) == 1)
    map.ProjectDir(at.Origin(), c);
  else
    map.Project(at.Origin(), c);
  out.shown = true;
  out.entry = sel == -1 ? 45 : 44;
  out.cx = c.x, out.cy = c.y;
  const double r = 8.0 * sf;
  // Runs to 360 inclusive, so the last of the 19 points closes the circle.
  for (int32_t a = 0; a <= 360; a += 20) {
    const double t = a * 3.14159265358979323846 / 180.0;
    out.circle.emplace_back(c.x + r * std::cos(t), c.y + r * std::sin(t));
  }
  TrkAxs& axs = Trk(doc);
  // The rays are pairs from two lists, so the shorter list sets the count.
  const int32_t rays = std::min(LiteRow(doc, light).ListCount(LITE_RAYSRC), LiteRow(doc, light).ListCount(LITE_RAYDST));
  auto solved = [&](int32_t t) {
    return t >= 0 && t < axs.TNTracker() && TrackerRow(doc, t).SolvedState() != 0;
  };
  for (int32_t i = 0; i < rays; ++i) {
    const int32_t a = ListInt(doc, A_LITE, light, LITE_RAYSRC, i, -1);
    const int32_t b = ListInt(doc, A_LITE, light, LITE_RAYDST, i, -1);
    if (!solved(a) || !solved(b)) continue;  // rays to unsolved trackers are left out
    Vector pa, pb;
    if (!axs.GetTrkSolvedWorld(a, frame, pa) || !axs.GetTrkSolvedWorld(b, frame, pb)) continue;
    Pixel P, Q;
    map.Project(pa, P);
    map.Project(pb, Q);
    const double dx = Q.x - P.x, dy = Q.y - P.y, L = std::hypot(dx, dy);
    // A vector along the ray of 7 pixels, or 14 on high DPI. It is zero when both trackers land on
    // one pixel, which avoids dividing by zero.
    const int32_t kx = L > 0 ? static_cast<int32_t>(std::nearbyint(dx * 7 * sf / L)) : 0;
    const int32_t ky = L > 0 ? static_cast<int32_t>(std::nearbyint(dy * 7 * sf / L)) : 0;
    CamLightRay ray;
    ray.ray = i;
    ray.entry = sel == i ? 45 : 44;
    // The ray is drawn from beyond its first tracker, by a fifth of its length: from (100,100) to
    // (200,100) it starts at x = 80.
    ray.sx = P.x - static_cast<int32_t>(std::nearbyint(0.2 * dx));
    ray.sy = P.y - static_cast<int32_t>(std::nearbyint(0.2 * dy));
    ray.qx = Q.x, ray.qy = Q.y;
    const int32_t mx = static_cast<int32_t>(std::nearbyint(0.3 * ray.sx)) + static_cast<int32_t>(std::nearbyint(0.7 * Q.x));
    const int32_t my = static_cast<int32_t>(std::nearbyint(0.3 * ray.sy)) + static_cast<int32_t>(std::nearbyint(0.7 * Q.y));
    const int32_t px = -ky, py = kx;
    // Four points: one 70 percent along the drawn ray, the two barbs, and the tip. For a ray from
    // (80,100) to (200,100) they are (164,100), (193,107), (193,93) and (200,100).
    const int32_t h[8] = {mx, my, Q.x - kx + px, Q.y - ky + py, Q.x - kx - px, Q.y - ky - py, Q.x, Q.y};
    std::copy(h, h + 8, ray.head);
    out.rays.push_back(ray);
  }
}

int32_t PickCamLight(const CamLightGeo& g, int32_t highDpi, int32_t x, int32_t y) {
  if (!g.shown) return -1;
  const double r = 8 * (highDpi ? 2 : 1), R = PickRadius.load();
  const double d = std::hypot(x - g.cx, y - g.cy);
  // Only the ring is hit, not its inside: at radius 8 with a pick radius of 3, distances of 5 to
  // 11 count. The value 0xFFFF stands for the light itself, apart from the ray numbers.
  if (d >= r - R && d <= r + R) return 0xFFFF;
  const PickPoint p{x, y};
  for (const CamLightRay& ray : g.rays) {
    if (PickNearSegment(PickPoint{ray.sx, ray.sy}, PickPoint{ray.qx, ray.qy}, p)) return ray.ray;
    // The four head points form three segments, so k steps over point pairs and stops before the
    // last.
    for (int32_t k = 0; k < 6; k += 2)
      if (PickNearSegment(PickPoint{ray.head[k], ray.head[k + 1]}, PickPoint{ray.head[k + 2], ray.head[k + 3]}, p))
        return ray.ray;
  }
  return -1;
}

// ---------------------------------------------------------------- roto splines

namespace {

CamRotoSource gHeadlessRoto;
std::atomic<CamRotoSource*> gRoto{&gHeadlessRoto};

}  // namespace

CamRotoSource* SetCamRotoSource(CamRotoSource* source) {
  // Returns the built-in source itself when that was in place, not null, and passing it back
  // restores it.
  return gRoto.exchange(source ? source : &gHeadlessRoto);
}

CamRotoSource& CurrentCamRotoSource() { return *gRoto.load(); }

double CamSplineShotAspect(const SceneDoc& doc, int32_t spline) {
  const int32_t shot = TableRow(doc, A_SPLINE, spline).Int(SPLINE_SHOT, -1);
  return RowExists(doc, A_SHOT, shot) ? ShotAspect(doc, shot) : 1.0;
}

int32_t CamSelectedSpline(const SceneDoc& doc) {
  // A stored selection whose row no longer exists reads as no selection.
  const int32_t s = SceneRow(doc).Int(SCENE_SELSPLINE, -1);
  return RowExists(doc, A_SPLINE, s) ? s : -1;
}

namespace {

// A spline holding exactly this colour, or none, has no colour of its own and is coloured by its
// owner.
constexpr int32_t kPrefColour = 0x818283;
constexpr int32_t kSplineBrush[4] = {53, 379, 376, 377};  // plain, keyed, selected, selected and keyed

// The shot's splines in order that the view shows.
std::vector<int32_t> ShownSplines(const SceneDoc& doc, int32_t shot, uint32_t viewFlags) {
  std::vector<int32_t> out;
  if (!RowExists(doc, A_SHOT, shot)) return out;
  const int32_t sel = CamSelectedSpline(doc);
  const int32_t n = ShotRow(doc, shot).ListCount(SHOT_SPLINES);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t b = ListInt(doc, A_SHOT, shot, SHOT_SPLINES, i, -1);
    if (!RowExists(doc, A_SPLINE, b)) continue;
    // The flag replaces the shown test instead of adding to it, so the selected spline appears
    // even when it is marked hidden.
    if ((viewFlags & CAMOVL_ONLY_SEL_SPLINES) ? b != sel : TableRow(doc, A_SPLINE, b).Int(SPLINE_SHOW, 1) == 0) continue;
    out.push_back(b);
  }
  return out;
}

// A track's client point: the stored x divided by the aspect.
bool TrackClient(SceneDoc& doc, int32_t b, int32_t track, int32_t frame, double aspect, const CamOvlFrame& fr,
                 int32_t& x, int32_t& y) {
  Point p;
  if (!CurrentCamRotoSource().GetSplineTrackPos(doc, b, track, frame, p) || !Finite(p)) return false;
  return fr.ToClientInt(Point(p.x / aspect, p.y), x, y);
}

// The outline's client points, or false.
bool OutlineClient(SceneDoc& doc, int32_t b, int32_t frame, double aspect, const CamOvlFrame& fr, SplineOutline& o,
                   std::vector<Point>& out) {
  // All or nothing: one bad point empties the list. Dropping just that point would shift the rest
  // against the outline's params, which the pick reads by the same index.
  out.clear();
  if (!CurrentCamRotoSource().EvalSplineOutline(doc, b, frame, CAMOVL_SPLINE_TOLERANCE, o)) return false;
  for (const Point& p : o.points) {
    const Point c = fr.ToClient(Point(p.x / aspect, p.y));
    if (!Finite(c)) {
      out.clear();
      return false;
    }
    out.push_back(c);
  }
  return true;
}

// Track 0 is the origin, 1 the handle, and the control points start at 2, so 5 corner entries make
// 7 tracks. Per-point lists are therefore read at track - 2.
int32_t Tracks(const SceneDoc& doc, int32_t b) { return 2 + TableRow(doc, A_SPLINE, b).ListCount(SPLINE_CORNER); }

bool Locked(const SceneDoc& doc, int32_t b) { return TableRow(doc, A_SPLINE, b).Int(SPLINE_LOCK, 0) != 0; }

// The database copies its record straight into this struct, so field order and size must match the
// stored key.
struct RawSplineKey {
  int32_t isKey;
  float x, y;
};
static_assert(sizeof(RawSplineKey) == 12, "roto keys are stored as 12 bytes");

// The origin's stored record at the frame (the last one past the end).
bool RawOrigin(const SceneDoc& doc, int32_t b, int32_t frame, Point& out) {
  // The types are checked before the read, so a record of another kind is not copied into the key.
  // A frame before the start takes the first record.
  if (doc.GetSafeType(A_SPLINK, b, 0) != DT_LIS) return false;
  const int32_t n = doc.GetCount(A_SPLINK, b, 0);
  if (n <= 0) return false;
  const int32_t f = std::clamp(frame, 0, n - 1);
  if (doc.GetSafeType(A_SPLINK, b, 0, f) != DT_ROTOKEY) return false;
  RawSplineKey k{};
  doc.GetValue(DT_ROTOKEY, &k, sizeof k, A_SPLINK, b, 0, f);
  out = Point(k.x, k.y);
  return Finite(out);
}

}  // namespace

void BuildCamSplines(SceneDoc& doc, int32_t shot, int32_t frame, const CamSplineView& view,
                     std::vector<CamSplineGeo>& out) {
  out.clear();
  CamRotoSource& roto = CurrentCamRotoSource();
  const int32_t s = HighShift(view.highDpi);
  const int32_t h = std::max(0, PrefInt(PREF_handleSize, 2)) << s;
  const int32_t sel = CamSelectedSpline(doc);
  // Control points show only in the view of the active object while the roto panel is open.
  const bool points = view.object == doc.activeObject && doc.currentPanel == CAMPICK_ROTO_PANEL;
  for (const int32_t b : ShownSplines(doc, shot, view.viewFlags)) {
    CamSplineGeo g;
    g.spline = b;
    const int32_t own = TableRow(doc, A_SPLINE, b).Int(SPLINE_COLOR, kPrefColour);
    const int32_t owner = TableRow(doc, A_SPLINE, b).Int(SPLINE_OBJ, -1);
    // The first match wins: selected, then ignored or disabled, then the spline's own colour, then
    // by owner. A disabled spline that is selected still looks selected.
    if (b == sel) {
      g.entry = 378, g.width = 2;
    } else if (TableRow(doc, A_SPLINE, b).Int(SPLINE_IGNORE, 0) != 0 || !roto.IsSplineEnabled(doc, b, frame)) {
      g.entry = 402;
    } else if (own != kPrefColour) {
      g.entry = -1, g.colour = own & 0xFFFFFF;
    } else {
      // 50 is for a spline of this view's object, 380 for one without an object, and 51 for
      // another object's.
      g.entry = owner == view.object ? 50 : owner < 0 ? 380 : 51;
    }
    const double aspect = CamSplineShotAspect(doc, b);
    SplineOutline o;
    // A failure just leaves the outline empty; the spline is still listed with its points and
    // name.
    OutlineClient(doc, b, frame, aspect, view.fr, o, g.outline);
    if (points && !Locked(doc, b)) {
      const int32_t n = Tracks(doc, b);
      for (int32_t i = 0; i < n; ++i) {
        if (i == 1) continue;  // the handle
        CamOvlMark m;
        if (!TrackClient(doc, b, i, frame, aspect, view.fr, m.x, m.y)) continue;
        m.part = i;
        m.r = h + (i == 0 ? 2 << s : 0);
        const bool keyed = roto.IsSplineTrackKey(doc, b, i, frame);
        const bool picked = b == sel && i >= 2 && ListInt(doc, A_SPLINE, b, SPLINE_CPSEL, i - 2, 0) != 0;
        // Selected adds 2 and keyed adds 1: a selected point without a key takes index 2, which is
        // 376.
        m.entry = kSplineBrush[(picked ? 2 : 0) + (keyed ? 1 : 0)];
        m.circle = i >= 2 && ListInt(doc, A_SPLINE, b, SPLINE_CORNER, i - 2, 0) == 0;
        m.grow = m.circle ? 1 << s : 0;
        g.points.push_back(m);
      }
    }
    Point origin;
    // The conditions run in order, so the name position is set only when names are wanted and the
    // origin can be read.
    if (view.names && RawOrigin(doc, b, frame, origin) &&
        view.fr.ToClientInt(Point(origin.x / aspect, origin.y), g.nameX, g.nameY)) {
      Str name;
      if (doc.GetSafeType(A_SPLINE, b, SPLINE_NAME) == DT_STR) doc.GetString(name, A_SPLINE, b, SPLINE_NAME);
      g.name = name.Text();
      g.named = !g.name.empty();
      g.nameY += 6 << s;
    }
    out.push_back(std::move(g));
  }
}

int32_t PickCamSpline(SceneDoc& doc, int32_t shot, int32_t frame, const CamSplineView& view, int32_t x, int32_t y,
                      int32_t& spline, int32_t* track, double* frac) {
  spline = -1;
  if (track) *track = -1;
  if (frac) *frac = -1.0;
  const int32_t s = HighShift(view.highDpi);
  const int32_t T = (std::max(0, PrefInt(PREF_handleSize, 2)) << s) + PrefInt(PREF_handleSlop, 2);
  int32_t hit = -1;
  double hitFrac = -1.0;
  // A control point ends the search at once, while an outline hit is only remembered. So a point
  // on a later spline beats the outline of an earlier one, and among outlines the last spline hit
  // wins.
  for (const int32_t b : ShownSplines(doc, shot, view.viewFlags)) {
    const double aspect = CamSplineShotAspect(doc, b);
    if (!Locked(doc, b)) {
      const int32_t n = Tracks(doc, b);
      for (int32_t i = 0; i < n; ++i) {
        if (i == 1) continue;
        int32_t px, py;
        if (!TrackClient(doc, b, i, frame, aspect, view.fr, px, py)) continue;
        const int32_t t = T + (i == 0 ? 2 << s : 0);
        if (std::abs(x - px) <= t && std::abs(y - py) <= t) {
          if (track) *track = i;
          return spline = b;
        }
      }
    }
    // Without a place to put the fraction, only the control points are tested.
    if (!frac) continue;
    SplineOutline o;
    std::vector<Point> c;
    // The lookup below reads params at both ends of a segment, so there must be at least as many
    // as points.
    if (!OutlineClient(doc, b, frame, aspect, view.fr, o, c) || o.params.size() < c.size()) continue;
    double best = -1.0;
    size_t seg = 0;
    for (size_t k = 1; k < c.size(); ++k) {
      const double d2 = PickSegmentDistance(PickPointD{c[k - 1].x, c[k - 1].y}, PickPointD{c[k].x, c[k].y},
                                            PickPointD{double(x), double(y)});
      // A negative distance means the segment was missed; of the others the nearest is kept.
      if (d2 >= 0 && (best < 0 || d2 < best)) best = d2, seg = k;
    }
    if (best < 0) continue;
    // The distance from the segment's start over its length places the point
    // between the perimeters at the segment's ends.
    const Point& a = c[seg - 1];
    const Point& e = c[seg];
    const double len = std::hypot(e.x - a.x, e.y - a.y);
    // On a segment from (100,100) to (110,100), a click at (104,100) gives t = 0.4; between
    // perimeters 20 and 30 that is 24. A segment of no length uses its start.
    const double t = len > 0 ? std::hypot(x - a.x, y - a.y) / len : 0.0;
    hit = b;
    hitFrac = o.CPFracAtPerimeter(o.params[seg - 1] + t * (o.params[seg] - o.params[seg - 1]));
  }
  if (hit >= 0 && frac) *frac = hitFrac;
  return spline = hit;
}

// ---------------------------------------------------------------- 2-D curves

namespace {

struct CurveSel {
  int32_t flex = -1, curve = -1, point = -1;
};
// A selected curve also yields the flex it belongs to, so its sibling curves can be marked; a
// selected flex yields only itself. Without either, the fields stay -1.
CurveSel CurrentCurveSel(SceneDoc& doc) {
  CurveSel c;
  const std::unique_ptr<Thing> cur(CurrentThing(doc));
  if (!cur) return c;
  if (cur->Kind() == TK_CURVE) {
    c.curve = cur->CurveIndex(), c.point = cur->PartIndex();
    c.flex = TableRow(doc, A_CURVE, c.curve).Int(CURVE_FLEX, -1);
  } else if (cur->Kind() == TK_FLEX) {
    c.flex = cur->FlexIndex();
  }
  return c;
}

constexpr int32_t kCurveShownAttr = 3;

}  // namespace

void BuildCamCurves(SceneDoc& doc, int32_t object, int32_t frame, const CamOvlFrame& fr, int32_t highDpi,
                    std::vector<CamCurveGeo>& out) {
  out.clear();
  // With curves switched off the list is empty, and since picking works from this list, hidden
  // curves cannot be picked either.
  if (!(UiState(doc).view_flags & CAMOVL_SHOW_CURVES)) return;
  CamRotoSource& roto = CurrentCamRotoSource();
  const CurveSel sel = CurrentCurveSel(doc);
  const int32_t s = HighShift(highDpi);
  const int32_t h = std::max(0, PrefInt(PREF_handleSize, 2)) << s;
  const int32_t n = TableRows(doc, A_CURVE);
  for (int32_t j = 0; j < n; ++j) {
    if (!RowExists(doc, A_CURVE, j) || TableRow(doc, A_CURVE, j).Int(CURVE_CAMERA, -1) != object ||
        TableRow(doc, A_CURVE, j).Int(kCurveShownAttr, 1) == 0 || !roto.IsCurveEnabled(doc, j, frame))
      continue;
    CamCurveSpline sp;
    // The arrays are checked before they are evaluated by raw pointer below.
    if (!roto.NewCurvePoints(doc, j, frame, sp) || !CuSplineArraysUsable(sp)) continue;
    CamCurveGeo g;
    g.curve = j;
    // 103 is the selected curve, 104 another curve on the same flex, and 102 the rest. The test on
    // sel.flex keeps curves without a flex from matching an empty selection.
    g.entry = j == sel.curve ? 103 : (sel.flex >= 0 && TableRow(doc, A_CURVE, j).Int(CURVE_FLEX, -1) == sel.flex) ? 104 : 102;
    const int32_t c = static_cast<int32_t>(sp.x.size());
    const int32_t N = CAMOVL_SAMPLES_PER_POINT * c;
    for (int32_t k = 0; k <= N; ++k) {
      // The parameter runs from 0 to 1 inclusive, so both end points are drawn.
      const Point p = fr.ToClient(CuSplineEval2(sp.x.data(), sp.y.data(), sp.y2.data(), c, double(k) / N));
      if (!Finite(p)) break;
      g.pts.push_back(p);
    }
    // Point marks are made for the selected curve alone, so a click on another curve picks the
    // curve as a whole.
    if (j == sel.curve)
      for (int32_t k = 0; k < c; ++k) {
        CamOvlMark m;
        if (!Finite(sp.y[size_t(k)]) || !fr.ToClientInt(sp.y[size_t(k)], m.x, m.y)) continue;
        m.part = k;
        m.r = h + (roto.IsCurveKey(doc, j, k, frame) ? 2 << s : 0);
        m.entry = k == sel.point ? 106 : 105;
        g.marks.push_back(m);
      }
    out.push_back(std::move(g));
  }
}

Thing* PickCamCurve(SceneDoc& doc, int32_t object, int32_t frame, const CamOvlFrame& fr, int32_t highDpi, int32_t x,
                    int32_t y, double* param) {
  std::vector<CamCurveGeo> curves;
  // Picks from the same geometry the view draws, so both agree on which curves are there and
  // where.
  BuildCamCurves(doc, object, frame, fr, highDpi, curves);
  const int32_t T = (std::max(0, PrefInt(PREF_handleSize, 2)) << HighShift(highDpi)) + PrefInt(PREF_handleSlop, 2);
  const int32_t h = std::max(0, PrefInt(PREF_handleSize, 2)) << HighShift(highDpi);
  const PickPoint p{x, y};
  for (const CamCurveGeo& g : curves) {
    for (const CamOvlMark& m : g.marks) {
      // With handle size and slop at 2 and normal DPI, a plain point allows 5 pixels and a keyed
      // one 7.
      const int32_t t = T + 1 + (m.r - h);  // plus 2 << s when keyed, as the square grows
      if (std::abs(x - m.x) <= t && std::abs(y - m.y) <= t) return CurveThing::Make(doc, g.curve, m.part);
    }
    const int32_t N = static_cast<int32_t>(g.pts.size()) - 1;
    for (int32_t k = 1; k <= N; ++k) {
      const Point& a = g.pts[size_t(k - 1)];
      const Point& b = g.pts[size_t(k)];
      const PickPoint pa{static_cast<int32_t>(std::nearbyint(a.x)), static_cast<int32_t>(std::nearbyint(a.y))};
      const PickPoint pb{static_cast<int32_t>(std::nearbyint(b.x)), static_cast<int32_t>(std::nearbyint(b.y))};
      if (!PickNearSegment(pa, pb, p)) continue;
      // Reports the middle of the segment hit, not the exact spot: segment 3 of 20 gives 2.5 / 20
      // = 0.125.
      if (param) *param = (k - 0.5) / N;
      return CurveThing::Make(doc, g.curve, -1);
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- the pick hooks

namespace {

// Builds the overlay geometry afresh for a pick and tests against it. Check lines, lights, planar
// parts and blips are answered here alone; curves, flexes and splines go on to the hooks below
// after a miss, and markers and meshes go straight there. The reference is kept, so those hooks
// must outlive this object.
class OverlayCamPickHooks final : public CamPickHooks {
 public:
  explicit OverlayCamPickHooks(CamPickHooks& below) : below_(below) {}
  int32_t PickCheckLine(SceneDoc& doc, int32_t object, Map3DCamView& mapper, int32_t highDpi, int32_t x,
                        int32_t y) override {
    CamCheckLines cl;
    // The call carries no frame, so the document's current one is used; the same goes for lights.
    BuildCamCheckLines(doc, object, doc.currentFrame, CamOvlFrameOf(mapper), highDpi, cl);
    return PickCamCheckLine(cl, highDpi, x, y);
  }
  int32_t PickLight(SceneDoc& doc, int32_t light, Map3DCamView& mapper, int32_t highDpi, int32_t x,
                    int32_t y) override {
    CamLightGeo g;
    BuildCamLight(doc, light, doc.currentFrame, mapper, highDpi, g);
    return PickCamLight(g, highDpi, x, y);
  }
  bool PickObjectMarker(SceneDoc& doc, int32_t object, Map3DCamView& mapper, int32_t frame, int32_t x,
                        int32_t y) override {
    return below_.PickObjectMarker(doc, object, mapper, frame, x, y);
  }
  int32_t HitTestMeshes(SceneDoc& doc, Map3DCamView& mapper, int32_t frame, int32_t x, int32_t y) override {
    return below_.HitTestMeshes(doc, mapper, frame, x, y);
  }
  Thing* PickCurve(SceneDoc& doc, int32_t root, Map3DCamView& mapper, int32_t highDpi, int32_t frame, int32_t x,
                   int32_t y) override {
    if (Thing* t = PickCamCurve(doc, root, frame, CamOvlFrameOf(mapper), highDpi, x, y, nullptr)) return t;
    return below_.PickCurve(doc, root, mapper, highDpi, frame, x, y);
  }
  Thing* PickFlex(SceneDoc& doc, Map3DCamView& mapper, int32_t highDpi, int32_t frame, int32_t x, int32_t y) override {
    if (Thing* t = PickFlexes(doc, frame, mapper, HighShift(highDpi), x, y)) return t;
    return below_.PickFlex(doc, mapper, highDpi, frame, x, y);
  }
  // The planar hit test over the geometry the view draws; masks by ordinal.
  int32_t PickPlanarPart(SceneDoc& doc, const CamTrkView& view, int32_t tracker, Map3DCamView& mapper, int32_t frame,
                         int32_t x, int32_t y, int32_t& index, int32_t& spline) override {
    int32_t a = -1, b = -1;
    const int32_t code = PickPlanarTracker(doc, view, mapper, tracker, frame, x, y, &a, &b);
    index = a;
    // The hit test gives a mask's own number, which is turned into its ordinal for the caller; -1
    // stays -1.
    spline = b >= 0 ? PlnMaskOrdinal(Trk(doc), tracker, b) : -1;
    return code;
  }
  // Tracks first, then the outline (part -1), as the camera view picks.
  int32_t PickSpline(SceneDoc& doc, int32_t shot, Map3DCamView& mapper, int32_t highDpi, int32_t frame, int32_t x,
                     int32_t y, int32_t& part) override {
    CamSplineView v;
    v.fr = CamOvlFrameOf(mapper);
    v.viewFlags = UiState(doc).view_flags;
    v.highDpi = highDpi;
    int32_t spline = -1;
    double frac = -1;
    // A control point leaves its track number in part and an outline hit leaves -1. Passing a
    // place for the fraction is what turns the outline test on.
    if (PickCamSpline(doc, shot, frame, v, x, y, spline, &part, &frac) >= 0) return spline;
    return below_.PickSpline(doc, shot, mapper, highDpi, frame, x, y, part);
  }
  int32_t BlipTrailAt(SceneDoc& doc, int32_t shot, int32_t frame, Map3DCamView& mapper, int32_t highDpi, int32_t x,
                      int32_t y) override {
    const int32_t b = PickCamBlip(doc, shot, frame, CamOvlFrameOf(mapper), highDpi, CamBlipFilterFromPrefs(), x, y);
    // The minimum of -1 asks for the trail's real length, which is at least 1 for a blip that was
    // hit, so -1 is free to mean a miss.
    return b < 0 ? -1 : CamBlipTrailLength(doc, shot, frame, b, -1);
  }

 private:
  CamPickHooks& below_;
};

}  // namespace

CamPickHooks& OverlayCamPickForm(CamPickHooks& below) {
  // Built on the first call and bound to the hooks given then; a later call returns the same
  // object and ignores its argument.
  static OverlayCamPickHooks hooks(below);
  return hooks;
}
