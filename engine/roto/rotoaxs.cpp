/*
 * Creates, copies, deletes and edits splines kept as two parallel rows of the same index:
 * attributes in A_SPLINE and key tracks in A_SPLINK. Track 0 holds the origin, track 1 a handle
 * relative to it, and tracks from 2 on hold control points in the frame the handle spans, so
 * reading a position composes three tracks and writing one undoes that. The editing methods check
 * the row and the lock first, write keys or flags, raise the scene's spline-changed value and then
 * interpolate the track. Shots list their splines by row index, so deleting a row also means
 * renumbering those lists.
 */
#include "roto/rotoaxs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "roto/curverows.h"
#include "roto/outline.h"
#include "roto/rowcopy.h"
#include "roto/splinerows.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scenedb/binkeys.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

namespace {

RotoHooks gHeadless;
// Never null: SetRotoHooks puts gHeadless in place of a null argument, so CurrentRotoHooks can
// dereference without a test. The pointer does not own the hooks, which must outlive their
// installation.
std::atomic<RotoHooks*> gHooks{&gHeadless};

// The type and range are tested before the read, so a missing list and an index past its end both
// give dflt.
int32_t ListIntOr(const SceneDb& db, int32_t t, int32_t r, int32_t a, int32_t i, int32_t dflt) {
  if (db.GetSafeType(t, r, a) != DT_LIS || i < 0 || i >= db.GetCount(t, r, a)) return dflt;
  return db.GetInt(t, r, a, i);
}

}  // namespace

// Returns the hooks that were installed before, which a caller can pass back in to restore them.
RotoHooks* SetRotoHooks(RotoHooks* hooks) { return gHooks.exchange(hooks ? hooks : &gHeadless); }
RotoHooks& CurrentRotoHooks() { return *gHooks.load(); }

// ---------------------------------------------------------------- helpers

bool RotoAxs::Row(int32_t spline) const { return spline >= 0 && spline < doc_.GetSafeCount(A_SPLINE); }

// True means the caller must stop. A row that does not exist is refused silently; only a locked
// spline raises the complaint.
bool RotoAxs::Refused(int32_t spline) {
  if (!Row(spline)) return true;
  if (!IsSplineLocked(doc_, spline)) return false;
  ComplainLocked();
  return true;
}

bool RotoAxs::TrackOf(int32_t spline, int32_t track) const {
  return Row(spline) && track >= 0 && track < SplineTrackCount(spline);
}

int32_t RotoAxs::TrackLength(int32_t spline, int32_t track) const {
  return ::SplineTrackLength(doc_, spline, track);
}

// A stored shot outside the shot table reads as -1, so a result >= 0 can be used as a row index.
int32_t RotoAxs::SplineShot(int32_t spline) const {
  if (!Row(spline)) return -1;
  const int32_t s = RowRead(doc_, A_SPLINE, spline).Int(SPLINE_SHOT, -1);
  return s >= 0 && s < TableRows(doc_, A_SHOT) ? s : -1;
}

// The list has to exist before a value can be set in it. The defaults differ: -1 for corner flags,
// which IsSplineCorner reads as a corner, and 0 for the selection.
void RotoAxs::SetFlag(int32_t attr, int32_t spline, int32_t track, int32_t value) {
  if (doc_.GetSafeType(A_SPLINE, spline, attr) != DT_LIS) {
    const int32_t dflt = attr == SPLINE_CORNER ? -1 : 0;
    doc_.MakeList(DT_INT, &dflt, 4, A_SPLINE, spline, attr);
  }
  doc_.SetValue(DT_INT, &value, 4, A_SPLINE, spline, attr, track);
}

// Writes only when the stored value differs, so a run of edits does not set the same value again
// and again.
void RotoAxs::MarkSplinesChanged(int32_t value) {
  if (doc_.GetSafeType(A_SCENE, SCENE_SPLCHG) != DT_INT || doc_.GetInt(A_SCENE, SCENE_SPLCHG) != value)
    doc_.SetInt(value, A_SCENE, SCENE_SPLCHG);
}

// ---------------------------------------------------------------- splines

namespace {

// "Spline%d" with the smallest number no spline of the scene carries.
std::string FreeSplineName(const SceneDb& db) {
  std::vector<std::string> names;
  const int32_t n = db.GetSafeCount(A_SPLINE);
  for (int32_t s = 0; s < n; ++s)
    if (db.GetSafeType(A_SPLINE, s, SPLINE_NAME) == DT_STR) {
      Str name;
      db.GetString(name, A_SPLINE, s, SPLINE_NAME);
      names.emplace_back(name.Text());
    }
  // Ends after at most one more try than there are names. With Spline1 and Spline3 taken it
  // returns Spline2.
  for (int32_t k = 1;; ++k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Spline%d", k);
    if (std::find(names.begin(), names.end(), buf) == names.end()) return buf;
  }
}

// RotoStack paints a shot's list from first to last, so a spline added at the end lies in front of
// the others. A shot that does not exist is skipped.
void AppendToShot(SceneDb& db, int32_t shot, int32_t spline) {
  if (RowExists(db, A_SHOT, shot)) ShotEdit(db, shot).AppendSpline(spline);
}

}  // namespace

// Adds row n to both tables, fills the attributes, writes the starting shape as keys at frame 0
// and lists the spline in its shot last, once it is complete. An invalid shot still gives a
// spline, with aspect 1 and no shot listing it.
int32_t RotoAxs::NewSpline(int32_t shot, int32_t kind, Point p1, Point p2) {
  const int32_t n = GetSplineCount();
  const bool onShot = shot >= 0 && shot < TableRows(doc_, A_SHOT);
  const double aspect =
      onShot ? ShotRow(doc_, shot).Aspect(1.0) : 1.0;
  if (doc_.GetSafeType(A_SPLINE) != DT_NOD) doc_.MakeNode(A_SPLINE);
  if (doc_.GetSafeType(A_SPLINK) != DT_NOD) doc_.MakeNode(A_SPLINK);
  const std::string name = FreeSplineName(doc_);
  doc_.MakeNode(A_SPLINE, n);
  doc_.SetLongId(NewRuid(), A_SPLINE, n, SPLINE_RUID);
  const int32_t cornerDflt = -1, selDflt = 0;
  doc_.MakeList(DT_INT, &cornerDflt, 4, A_SPLINE, n, SPLINE_CORNER);
  doc_.MakeList(DT_INT, &selDflt, 4, A_SPLINE, n, SPLINE_CPSEL);
  doc_.SetInt(-1, A_SPLINE, n, SPLINE_OBJ);
  doc_.SetInt(shot, A_SPLINE, n, SPLINE_SHOT);
  doc_.SetInt(1, A_SPLINE, n, SPLINE_SHOW);
  doc_.SetInt(0, A_SPLINE, n, SPLINE_INVERT);
  doc_.SetInt(0, A_SPLINE, n, SPLINE_IGNORE);
  doc_.SetInt(0, A_SPLINE, n, SPLINE_LOCK);
  doc_.SetInt(kSplineDefaultColor, A_SPLINE, n, SPLINE_COLOR);
  doc_.SetString(name.c_str(), A_SPLINE, n, SPLINE_NAME);
  // A single enable key at frame 0, switched on. IsFullFrameSpline relies on an untouched spline
  // having exactly one.
  const int32_t on = EnaKey(0, true);
  const int32_t enaDflt = -1;
  doc_.MakeList(DT_ENAKEY, &enaDflt, 4, A_SPLINE, n, SPLINE_ENA);
  doc_.SetValue(DT_ENAKEY, &on, 4, A_SPLINE, n, SPLINE_ENA, 0);
  doc_.MakeNode(A_SPLINE, n, SPLINE_UATTR);
  doc_.MakeNode(A_SPLINK, n);
  // An empty spline has just the origin and the handle; the other kinds add four control points as
  // tracks 2 to 5.
  const int32_t tracks = kind == kSplineEmpty ? 2 : 6;
  const RotoKey none;
  for (int32_t t = 0; t < tracks; ++t) {
    doc_.MakeList(DT_ROTOKEY, &none, 12, A_SPLINK, n, t);
    SetFlag(SPLINE_CORNER, n, t, 0);
    SetFlag(SPLINE_CPSEL, n, t, 0);
  }
  // Writes values as stored, in the track's own frame, without the conversion SetSplineTrackKey
  // makes. The shapes below therefore give control points in units of the handle.
  auto key = [&](int32_t track, double x, double y) {
    RotoKey k;
    k.flag = 1;
    k.x = static_cast<float>(x);
    k.y = static_cast<float>(y);
    doc_.SetValue(DT_ROTOKEY, &k, 12, A_SPLINK, n, track, 0);
  };
  switch (kind) {
    // Origin (0, 0) and handle (1, 0) change nothing, so these control points are plain shot
    // coordinates. IsFullFrameSpline expects this same order: top right, bottom right, bottom
    // left, top left.
    case kSplineFullFrame: {
      key(0, 0, 0);
      key(1, 1, 0);
      const double cp[4][2] = {{aspect, -1}, {aspect, 1}, {-aspect, 1}, {-aspect, -1}};
      for (int32_t i = 0; i < 4; ++i) key(2 + i, cp[i][0], cp[i][1]);
      break;
    }
    case kSplineBox: {
      // Single precision, as drawn.
      const float cx = (static_cast<float>(p1.x) + static_cast<float>(p2.x)) * 0.5f;
      const float cy = (static_cast<float>(p1.y) + static_cast<float>(p2.y)) * 0.5f;
      const float hx = std::max(static_cast<float>(p1.x), static_cast<float>(p2.x)) - cx;
      const float dy = std::max(static_cast<float>(p1.y), static_cast<float>(p2.y)) - cy;
      // The handle scales both axes by hx, so the half height is stored divided by it. For corners
      // (0, 0) and (0.4, 0.2) the centre is (0.2, 0.1), hx is 0.2, dy is 0.1 and C is 0.5; the
      // point (1, C) lands on (0.4, 0.2). A zero width skips the division.
      const float C = hx != 0.0f ? dy / hx : dy;
      key(0, cx, cy);
      key(1, hx, 0);
      const float cp[4][2] = {{-1, -C}, {1, -C}, {1, C}, {-1, C}};
      for (int32_t i = 0; i < 4; ++i) key(2 + i, cp[i][0], cp[i][1]);
      break;
    }
    // p1 and p2 are opposite ends of a diameter. The handle reaches 0.8 of the way from the centre
    // to p1 and the points sit at 1.25 handles, and 0.8 * 1.25 = 1, so track 2 falls on p1 and
    // track 4 on p2.
    case kSplineCircle: {
      const float cx = (static_cast<float>(p1.x) + static_cast<float>(p2.x)) * 0.5f;
      const float cy = (static_cast<float>(p1.y) + static_cast<float>(p2.y)) * 0.5f;
      key(0, cx, cy);
      key(1, 0.8f * (static_cast<float>(p1.x) - cx), 0.8f * (static_cast<float>(p1.y) - cy));
      const float cp[4][2] = {{1.25f, 0}, {0, 1.25f}, {-1.25f, 0}, {0, -1.25f}};
      for (int32_t i = 0; i < 4; ++i) key(2 + i, cp[i][0], cp[i][1]);
      break;
    }
    default:
      key(0, 0, 0);
      key(1, aspect / 2, 0);
      break;
  }
  // Replaces the zeros set above for the control points: corners for straight-sided shapes, smooth
  // for the circle, whose outline then becomes one periodic curve.
  for (int32_t t = 2; t < tracks; ++t) SetFlag(SPLINE_CORNER, n, t, kind == kSplineCircle ? 0 : 1);
  for (int32_t t = 0; t < tracks; ++t) InterpolateSplineTrack(n, t);
  if (onShot) AppendToShot(doc_, shot, n);
  return n;
}

// The copy goes to a new last row in both tables under a fresh name, and joins the list of the
// source's shot if that has one.
int32_t RotoAxs::DuplicateSpline(int32_t spline) {
  if (!Row(spline)) return -1;
  const int32_t n = GetSplineCount();
  CopyRowPair(doc_, A_SPLINE, A_SPLINK, spline, n, SPLINE_RUID, SPLINE_NAME, FreeSplineName(doc_));
  AppendToShot(doc_, SplineShot(spline), n);
  MarkSplinesChanged(1);
  return n;
}

// Removing row d moves every later spline down by one, so the lists of all shots are corrected,
// not just the owner's. With d = 2 a list of 0, 2, 4 becomes 0, 3.
void RotoAxs::DeleteSpline(int32_t d) {
  if (!Row(d)) return;
  MarkSplinesChanged(1);
  doc_.DeleteItems(1, A_SPLINE, d);
  if (d < doc_.GetSafeCount(A_SPLINK)) doc_.DeleteItems(1, A_SPLINK, d);
  const int32_t shots = TableRows(doc_, A_SHOT);
  for (int32_t s = 0; s < shots; ++s) {
    // Walks backwards because removing an entry shifts those after it, which have already been
    // handled.
    for (int32_t i = ShotRow(doc_, s).SplineCount() - 1; i >= 0; --i) {
      const int32_t v = ShotRow(doc_, s).SplineAt(i);
      if (v == d)
        ShotEdit(doc_, s).RemoveSplineAt(i);
      else if (v > d)
        ShotEdit(doc_, s).SetSplineAt(i, v - 1);
    }
  }
  // The key selection is emptied as a whole rather than renumbered.
  const int32_t keys = doc_.GetSafeCount(A_SCENE, SCENE_KEYSEL);
  if (keys > 0) doc_.DeleteItems(keys, A_SCENE, SCENE_KEYSEL, 0);
}

int32_t RotoAxs::GetSplineCount() const { return doc_.GetSafeCount(A_SPLINE); }

// A stored selection that no longer names a row reads as -1.
int32_t RotoAxs::GetSelectedSpline() const {
  const int32_t s = SceneRow(doc_).Int(SCENE_SELSPLINE, -1);
  return s >= 0 && s < GetSplineCount() ? s : -1;
}

// A negative value clears the selection, and then the hook that drops the current thing is not
// called.
void RotoAxs::SetSelectedSpline(int32_t spline) {
  doc_.SetInt(spline, A_SCENE, SCENE_SELSPLINE);
  if (spline >= 0) CurrentRotoHooks().ClearCurrentThing(doc_);
}

// ---------------------------------------------------------------- enable keys

bool RotoAxs::IsSplineEnabled(int32_t spline, int32_t frame) const { return ::IsSplineEnabled(doc_, spline, frame); }

bool RotoAxs::SetSplineEnable(int32_t spline, int32_t frame, bool on) {
  // The leading :: reaches the free function; the bare name would find this member instead.
  return ::SetSplineEnable(doc_, spline, frame, on);
}

int32_t RotoAxs::FindSplineEnableKey(int32_t spline, int32_t frame) const {
  return ::FindSplineEnableKey(doc_, spline, frame);
}

bool RotoAxs::RemoveSplineEnableKeys(int32_t spline, int32_t frame, int32_t flags) {
  return ::DeleteSplineEnableKeys(doc_, spline, frame, flags) != 0;
}

// A key on any track counts, the origin and handle included, as does an enable key.
bool RotoAxs::SplineHasKeyAt(int32_t spline, int32_t frame) const {
  if (FindSplineEnableKey(spline, frame) >= 0) return true;
  const int32_t n = SplineTrackCount(spline);
  for (int32_t t = 0; t < n; ++t)
    if (IsSplineTrackKey(spline, t, frame)) return true;
  return false;
}

// ---------------------------------------------------------------- key tracks

int32_t RotoAxs::SplineTrackCount(int32_t spline) const { return Row(spline) ? ::SplineTrackCount(doc_, spline) : 0; }

namespace {

// The list is indexed by frame, and frames outside it take the nearest end: with 10 entries, frame
// 50 reads entry 9. An empty track gives a default key.
RotoKey ReadKey(const SceneDb& db, int32_t spline, int32_t track, int32_t frame, int32_t len) {
  RotoKey k;
  if (len <= 0) return k;
  db.GetValue(DT_ROTOKEY, &k, 12, A_SPLINK, spline, track, std::clamp(frame, 0, len - 1));
  return k;
}

}  // namespace

// With raw the stored value comes back unconverted. Otherwise the handle is added to the origin,
// and a control point is multiplied by the handle as a complex number, which rotates and scales
// it. Origin (0.2, 0.1), handle (0, 0.5) and stored (1, 0) give (0.2, 0.6). Moving the origin or
// handle thus carries all control points along.
Point RotoAxs::GetSplineTrackPos(int32_t spline, int32_t track, int32_t frame, bool raw) const {
  if (!TrackOf(spline, track)) return Point();
  const RotoKey k = ReadKey(doc_, spline, track, frame, TrackLength(spline, track));
  if (raw || track == 0) return Point(k.x, k.y);
  const RotoKey o = ReadKey(doc_, spline, 0, frame, TrackLength(spline, 0));
  if (track == 1) return Point(static_cast<double>(o.x) + k.x, static_cast<double>(o.y) + k.y);
  const RotoKey h = ReadKey(doc_, spline, 1, frame, TrackLength(spline, 1));
  const double hx = h.x, hy = h.y;
  return Point(o.x + k.x * hx - k.y * hy, o.y + k.x * hy + k.y * hx);
}

// The inverse of GetSplineTrackPos: unless raw, p is in shot coordinates and is converted against
// the origin and handle of that frame. When keying several tracks at one frame, set track 0 first,
// then 1, then the points, or the later changes will move what was already placed. Without
// interpolate the caller must run InterpolateSplineTrack after its last key.
bool RotoAxs::SetSplineTrackKey(int32_t spline, int32_t track, int32_t frame, Point p, bool interpolate, bool raw) {
  if (Refused(spline) || !TrackOf(spline, track) || frame < 0) return false;
  Point v = p;
  if (!raw && track >= 1) {
    const Point o = GetSplineTrackPos(spline, 0, frame, true);
    if (track == 1) {
      v = Point(p.x - o.x, p.y - o.y);
    } else {
      const Point h = GetSplineTrackPos(spline, 1, frame, true);
      // Complex division by the handle: multiply by its conjugate, divide by its squared length.
      // An offset of (0, 0.5) with handle (0, 0.5) gives (1, 0).
      const double h2 = h.x * h.x + h.y * h.y;
      const double dx = p.x - o.x, dy = p.y - o.y;
      // A zero handle puts every point on the origin.
      v = h2 > 0 ? Point((dx * h.x + dy * h.y) / h2, (h.x * dy - h.y * dx) / h2) : Point();
    }
  }
  if (doc_.GetSafeType(A_SPLINK, spline, track) != DT_LIS) {
    const RotoKey none;
    doc_.MakeList(DT_ROTOKEY, &none, 12, A_SPLINK, spline, track);
  }
  RotoKey k;
  k.flag = 1;
  k.x = static_cast<float>(v.x);
  k.y = static_cast<float>(v.y);
  doc_.SetValue(DT_ROTOKEY, &k, 12, A_SPLINK, spline, track, frame);
  MarkSplinesChanged(1);
  if (interpolate) InterpolateSplineTrack(spline, track);
  return true;
}

bool RotoAxs::UnkeySplineTrack(int32_t spline, int32_t track, int32_t frame) {
  if (Refused(spline) || !TrackOf(spline, track)) return false;
  return ClearSplineTrackKey(doc_, spline, track, frame);
}

bool RotoAxs::IsSplineTrackKey(int32_t spline, int32_t track, int32_t frame) const {
  return Row(spline) && ::IsSplineTrackKey(doc_, spline, track, frame);
}

void RotoAxs::InterpolateSplineTrack(int32_t spline, int32_t track) {
  if (Row(spline)) ::InterpolateSplineTrack(doc_, spline, track);
}

// ---------------------------------------------------------------- control points

bool RotoAxs::IsSplineCorner(int32_t spline, int32_t track) const {
  // A spline without the list, or a track past its end, counts as a corner because the fallback is
  // -1.
  return ListIntOr(doc_, A_SPLINE, spline, SPLINE_CORNER, track, -1) != 0;
}

bool RotoAxs::SetSplineCorner(int32_t spline, int32_t track, bool corner) {
  if (Refused(spline) || track < 0) return false;
  MarkSplinesChanged(1);
  SetFlag(SPLINE_CORNER, spline, track, corner ? 1 : 0);
  return true;
}

// The new point goes right after track floor(x). With six tracks, x = 3.25 makes it track 4 and
// moves the old 4 and 5 up; x = 5.5 lies on the closing stretch back to the first point and
// appends track 6.
bool RotoAxs::InsertSplineCP(int32_t spline, double x) {
  if (Refused(spline) || !std::isfinite(x) || x < 1 || x >= SplineTrackCount(spline)) return false;
  const int32_t b = static_cast<int32_t>(std::floor(x));
  const int32_t c = b + 1;
  struct At {
    int32_t frame;
    Point p;
  };
  std::vector<At> keyed;
  // Curve positions are sampled before anything is inserted, while the outline still has its old
  // shape, at each frame where the preceding point is keyed. For x below 2 that track is the
  // handle, which lies on no curve, so the new point starts without keys.
  if (b >= 2) {
    const int32_t len = TrackLength(spline, b);
    SplineOutline o;
    for (int32_t f = 0; f < len; ++f) {
      if (!IsSplineTrackKey(spline, b, f)) continue;
      EvalSplineOutline(o, doc_, spline, f, kSplineOutlineTolerance);
      keyed.push_back({f, o.UVAtCPFrac(x)});
    }
  }
  // Both flag lists are indexed by track and must shift together with the tracks, or later points
  // would take their neighbours' flags. A list that ends before c needs no shift.
  for (const int32_t attr : {SPLINE_CORNER, SPLINE_CPSEL}) {
    if (doc_.GetSafeType(A_SPLINE, spline, attr) != DT_LIS) SetFlag(attr, spline, 0, 0);
    const int32_t cnt = doc_.GetCount(A_SPLINE, spline, attr);
    if (c < cnt) doc_.InsertItem5(A_SPLINE, spline, attr, c, -1);
    SetFlag(attr, spline, c, 0);
  }
  doc_.InsertItem5(A_SPLINK, spline, c, -1, -1);
  const RotoKey none;
  doc_.MakeList(DT_ROTOKEY, &none, 12, A_SPLINK, spline, c);
  // The samples are shot coordinates, so raw is false. Interpolation waits until all keys are in,
  // and then runs once.
  for (const At& a : keyed) SetSplineTrackKey(spline, c, a.frame, a.p, false, false);
  if (!keyed.empty()) InterpolateSplineTrack(spline, c);
  MarkSplinesChanged(1);
  return true;
}

// Tracks 0 and 1 cannot be removed, since every control point is stored relative to them. The
// flags go with the track to keep the lists aligned.
bool RotoAxs::DeleteSplineCP(int32_t spline, int32_t track) {
  if (Refused(spline) || track < 2 || track >= SplineTrackCount(spline)) return false;
  for (const int32_t attr : {SPLINE_CORNER, SPLINE_CPSEL})
    if (doc_.GetSafeType(A_SPLINE, spline, attr) == DT_LIS && track < doc_.GetCount(A_SPLINE, spline, attr))
      doc_.DeleteItems(1, A_SPLINE, spline, attr, track);
  doc_.DeleteItems(1, A_SPLINK, spline, track);
  MarkSplinesChanged(1);
  return true;
}

// ---------------------------------------------------------------- scene and shots

double RotoAxs::GetSplineShotAspect(int32_t spline) const {
  const int32_t s = SplineShot(spline);
  return ShotRow(doc_, s).Aspect(1.0);
}

// Call it after the shot has its new aspect, passing the old one. Control points keep their place
// relative to the image edges: from 1.5 to 1.8 the scale is 1.2 and a point at x = 1.5 moves to
// 1.8, while y stays. A zero or non-finite previous aspect is ignored.
void RotoAxs::RescaleSplinesForAspect(int32_t shot, double previous) {
  const ShotRow row(doc_, shot);
  if (!row.HasAspect()) return;
  const double now = row.Aspect(0.0);
  if (now == previous || !(previous != 0.0) || !std::isfinite(previous)) return;
  const double scale = now / previous;
  const int32_t n = GetSplineCount();
  for (int32_t s = 0; s < n; ++s) {
    if (RowRead(doc_, A_SPLINE, s).Int(SPLINE_SHOT, -1) != shot) continue;
    const int32_t tracks = SplineTrackCount(s);
    // Only control points are re-keyed; the origin and handle stay as they are, and the scaled
    // positions are expressed against them again.
    for (int32_t t = 2; t < tracks; ++t) {
      const int32_t len = TrackLength(s, t);
      bool any = false;
      for (int32_t f = 0; f < len; ++f) {
        if (!IsSplineTrackKey(s, t, f)) continue;
        Point p = GetSplineTrackPos(s, t, f);
        p.x *= scale;
        // Keyed without the lock check: the shot's shape changed, not the spline.
        const Point o = GetSplineTrackPos(s, 0, f, true), h = GetSplineTrackPos(s, 1, f, true);
        const double h2 = h.x * h.x + h.y * h.y, dx = p.x - o.x, dy = p.y - o.y;
        RotoKey k;
        k.flag = 1;
        k.x = static_cast<float>(h2 > 0 ? (dx * h.x + dy * h.y) / h2 : 0.0);
        k.y = static_cast<float>(h2 > 0 ? (h.x * dy - h.y * dx) / h2 : 0.0);
        doc_.SetValue(DT_ROTOKEY, &k, 12, A_SPLINK, s, t, f);
        any = true;
      }
      if (any) InterpolateSplineTrack(s, t);
    }
  }
}

// For a camera the target is the camera of the shot in SPLINE_SHOT, so that attribute must be up
// to date before the call. Garbage splines, with a negative object, keep their value.
void RotoAxs::RetargetSplineObject(int32_t spline) {
  if (!Row(spline)) return;
  const int32_t o = RowRead(doc_, A_SPLINE, spline).Int(SPLINE_OBJ, -1);
  if (o >= 0) {
    const int32_t shot = RowRead(doc_, A_SPLINE, spline).Int(SPLINE_SHOT, -1);
    const int32_t to = o < TableRows(doc_, A_OBJECT) && IsCamera(doc_, o) ? ShotCameraObject(doc_, shot)
                                                                            : StereoPartnerObject(doc_, o);
    doc_.SetInt(to, A_SPLINE, spline, SPLINE_OBJ);
  }
  MarkSplinesChanged(1);
}

// True only for a lone, enabled, plain camera spline that covers the image at every frame of the
// shot. The cheap attribute tests come first, the per-frame positions last.
bool RotoAxs::IsFullFrameSpline(int32_t shot) {
  if (shot < 0 || shot >= TableRows(doc_, A_SHOT)) return false;
  if (ShotRow(doc_, shot).SplineCount() != 1) return false;
  const int32_t s = ShotRow(doc_, shot).SplineAt(0);
  if (!Row(s)) return false;
  const int32_t start = ShotRow(doc_, shot).Start(), end = ShotRow(doc_, shot).End();
  if (RowRead(doc_, A_SPLINE, s).Int(SPLINE_OBJ, -1) != ShotCameraObject(doc_, shot)) return false;
  if (!IsSplineEnabled(s, start)) return false;
  const RowRead spline(doc_, A_SPLINE, s);
  if (spline.Int(SPLINE_IGNORE, 0) != 0 || spline.Int(SPLINE_INVERT, 0) != 0) return false;
  // One enable key means no second key can switch the spline later in the shot; six tracks are
  // origin, handle and four corners.
  if (doc_.GetSafeCount(A_SPLINE, s, SPLINE_ENA) != 1 || SplineTrackCount(s) != 6) return false;
  for (int32_t t = 2; t < 6; ++t)
    if (!IsSplineCorner(s, t)) return false;
  const double a = GetSplineShotAspect(s);
  int32_t W = 0, H = 0;
  ShotImageSizeAt(DocShotCacheTable(doc_), shot, W, H);
  if (W <= 0 || H <= 0) return false;
  // Half a pixel of slack: the image is 2a wide over W pixels and 2 high over H. With a = 2 and W
  // = 2000, ex is 0.001 and x >= 1.999 passes as the right edge.
  const double ex = a / W, ey = 1.0 / H;
  for (int32_t f = start; f <= end; ++f) {
    const Point p2 = GetSplineTrackPos(s, 2, f), p3 = GetSplineTrackPos(s, 3, f);
    const Point p4 = GetSplineTrackPos(s, 4, f), p5 = GetSplineTrackPos(s, 5, f);
    // The corners must come in NewSpline's order; the same rectangle starting at another corner is
    // not recognised. The negated form also rejects NaN positions.
    if (!(p2.x >= a - ex && p2.y <= -1 + ey)) return false;
    if (!(p3.x >= a - ex && p3.y >= 1 - ey)) return false;
    if (!(p4.x <= -a + ex && p4.y >= 1 - ey)) return false;
    if (!(p5.x <= -a + ex && p5.y <= -1 + ey)) return false;
  }
  return true;
}
