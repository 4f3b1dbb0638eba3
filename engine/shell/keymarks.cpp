/*
 * Works out what the time bar shows for a range of frames: strips, key triangles, background
 * colours and marker shapes, given as colour preference ids. What depends on trackers and shot
 * caches goes through the replaceable KeyMarkHooks, for which TrackerKeyMarks is the engine's
 * form; TimeBarBackground calls whichever form is installed. The object, spline, curve and mesh
 * marks are free functions that read the document directly. Frame ranges include both ends, and
 * the mark functions add to the caller's lists without clearing them.
 */
#include "shell/keymarks.h"

#include <algorithm>
#include <cmath>

#include "mesh/meshaxs.h"
#include "roto/flexaxs.h"
#include "roto/rotoaxs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/objpath.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shell/timebar.h"
#include "shots/fetcher.h"
#include "shots/shotcache.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "viewmodel/base/objsel.h"
#include "viewmodel/panels/texpanel.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {
KeyMarkHooks g_default;
KeyMarkHooks* g_hooks = &g_default;

constexpr uint32_t VIEW_SEED_PATHS = 0x20000;
constexpr int32_t kHoldRegion = 0x100;

}  // namespace

// Null stands for the default form in both directions: passing it restores the default, and
// getting it back means the default was in place. A caller can therefore hand the result to a
// later call to restore the earlier state.
KeyMarkHooks* SetKeyMarkHooks(KeyMarkHooks* hooks) {
  KeyMarkHooks* prev = g_hooks;
  g_hooks = hooks ? hooks : &g_default;
  return prev == &g_default ? nullptr : prev;
}
KeyMarkHooks& CurrentKeyMarkHooks() { return *g_hooks; }

void TrackerKeyMarks::Marks(SceneDoc& doc, int32_t a, int32_t b, std::vector<Strip>& strip,
                            std::vector<Triangle>& tri) {
  if (doc.currentPanel == TBP_ROTO || TableRows(doc, A_TRACKER) <= 0) return;
  TrkAxs& axs = Trk(doc);
  if (axs.NSelected() <= 0) return;
  // Only the first selected tracker is marked, however many are selected.
  const int32_t t = axs.NthSelected(0);
  if (t < 0 || t >= axs.TNTracker()) return;
  const int32_t frames = TrackerRow(doc, t).HistCount();
  const bool locked = axs.IsTrkLocked(t);
  for (int32_t f = std::max(a, 0); f <= b; ++f) {
    // Frames past the end of the history count as flags 0. An enabled, unlocked tracker then gets
    // flags 2, which KeyStateColor turns into the enabled colour.
    const int32_t hist = f < frames ? static_cast<int32_t>(axs.GetTrkFlags(t, f)) : 0;
    const int32_t flags = TrackerFrameFlags(hist, locked, axs.IsTrkEnabled(t, f));
    strip.push_back({f, KeyStateColor(flags)});
    if (TrackerFlagsKey(flags) || axs.IsTrkKeyed(t, f)) tri.push_back({f, PREFCOLOR_TIMEBAR_TRACKER_KEY, true});
  }
}

void TrackerKeyMarks::CacheStatus(SceneDoc& doc, std::vector<uint8_t>& out) {
  out.clear();
  // Without a cache or a fetcher the list stays empty, which TimeBarBackground reads as no frame
  // cached.
  ShotCacheRef c = DocShotCacheTable(doc).At(doc.activeShot);
  if (c && c->fetcher) c->fetcher->Cache().PresenceSnapshot(out);
}

void TrackerKeyMarks::TrackerCountColors(SceneDoc& doc, int32_t a, int32_t b, std::vector<int32_t>& out) {
  out.clear();
  if (b < a) return;
  static constexpr int32_t kGrades[5] = {PREFCOLOR_TIMEBAR_OFF_END, PREFCOLOR_TIMEBAR_COUNT_BAD,
                                         PREFCOLOR_TIMEBAR_COUNT_EDGE, PREFCOLOR_TIMEBAR_COUNT_SAFE,
                                         PREFCOLOR_TIMEBAR_COUNT_OK};
  std::vector<int32_t> byFrame;
  TrkCountColors(doc, a, b, kGrades, byFrame);
  out.reserve(static_cast<size_t>(b - a + 1));
  // byFrame is indexed by the frame number itself, out from a. For a = 10 and b = 12, entries 10
  // to 12 become entries 0 to 2. Frames outside byFrame get the off-end colour, so out has b - a +
  // 1 entries, the size TimeBarBackground checks for.
  for (int32_t f = a; f <= b; ++f)
    out.push_back(f >= 0 && f < static_cast<int32_t>(byFrame.size()) ? byFrame[static_cast<size_t>(f)]
                                                                     : PREFCOLOR_TIMEBAR_OFF_END);
}

// The tests run in order of priority, and the first match wins. Flags 0x16 give the jumped colour
// although bits 4 and 2 are set too. The result -1 means no colour.
int32_t KeyStateColor(int32_t flags) {
  if (flags & 0x30) return (flags & 0x20) ? PREFCOLOR_TRACKER_AT_EDGE : PREFCOLOR_TIMEBAR_JUMPED;
  if (flags & 4) return PREFCOLOR_TIMEBAR_OK;
  if ((flags & 7) == 3) return PREFCOLOR_TIMEBAR_BAD;
  if (flags & 2) return PREFCOLOR_TIMEBAR_ENABLED;
  return -1;
}

// A locked tracker keeps its history flags unchanged, and an enabled one gains bit 2. Otherwise
// only bit 4 survives, moved to 0x40: history 0x25 gives 0x40, for which KeyStateColor returns -1.
int32_t TrackerFrameFlags(int32_t historyFlags, bool locked, bool enabled) {
  if (locked) return historyFlags;
  if (enabled) return historyFlags | 2;
  return (historyFlags & 4) << 4;
}

int32_t ExaminedObject(SceneDoc& doc) {
  int32_t o = doc.activeObject;
  // o already holds the active object, which stays the answer if the call leaves it alone.
  GetExaminedObject(doc, &o);
  return o;
}

int32_t AxisLockRoot(SceneDoc& doc) {
  int32_t o = ExaminedObject(doc);
  // A root is its own parent. The examined object is the start only if it is a root; otherwise the
  // walk begins at the active object. If that is 2 with parent 5, and 5 has parent 5, the result
  // is 5.
  if (ObjectRow(doc, o).Int(OBJ_PARENT, 0) != o) o = doc.activeObject;
  // Follow the parents up to the root; a broken chain stops where it loops.
  for (int32_t guard = 0; guard < 1000; ++guard) {
    const int32_t p = ObjectRow(doc, o).Int(OBJ_PARENT, 0);
    if (p == o || p < 0 || p >= TableRows(doc, A_OBJECT)) break;
    o = p;
  }
  return o;
}

bool ObjectKeyAt(const SceneDoc& doc, int32_t o, int32_t f, bool lensPanel) {
  const bool seeds = UiState(doc).TestViewFlag(VIEW_SEED_PATHS);
  if (lensPanel) {
    double fov = 0;
    // The seed path is used when the view shows seeds or when there is no solved field of view to
    // look at.
    const int32_t valid = (seeds || !ObjHasSolvedFov(doc, o)) ? GetObjFovSeedKey(doc, o, f, fov)
                                                               : GetObjFovHistKey(doc, o, f, fov);
    return (valid & SAMPLE_KEY) != 0;
  }
  KeyedTransform t;
  return (GetObjTransform(doc, o, f, t, seeds ? 1 : 2) & SAMPLE_KEY) != 0;
}

std::vector<FrameRun> AxisLockRuns(const SceneDoc& doc, int32_t o, int32_t a, int32_t b) {
  const ObjectRow r(doc, o);
  const int32_t n = r.AxisLockCount();
  // Without listed locks there are no runs. The range is cut to the list: a = -3, b = 500 and 120
  // locks leave frames 0 to 119.
  if (n <= 0 || !r.AxisLocksListed()) return {};
  return FrameRuns(std::max(a, 0), std::min(b, n - 1), [&](int32_t f) { return (r.AxisLock(f) & kHoldRegion) != 0; });
}

void SolverLines(const SceneDoc& doc, int32_t o, SolverLine& begin, SolverLine& end) {
  const ObjectRow row(doc, o);
  begin = {row.Int(OBJ_STARTF, 0),
           row.Int(OBJ_AUTOBEG, 0) ? PREFCOLOR_TIMEBAR_AUTOSTART : PREFCOLOR_TIMEBAR_START_MARKER};
  end = {row.Int(OBJ_ENDF, 0), row.Int(OBJ_AUTOEND, 0) ? PREFCOLOR_TIMEBAR_AUTOEND : PREFCOLOR_TIMEBAR_END_MARKER};
}

// tickLast is exclusive, while b is inclusive. Ticks -2 to 50 over a shot of 40 units give a = 0
// and b = 39. A shot of 0 units gives b = -1, so a loop up to b does not run.
void MarkFrameRange(int64_t tickFirst, int64_t tickLast, int32_t shotUnits, int32_t& a, int32_t& b) {
  a = static_cast<int32_t>(std::max<int64_t>(tickFirst, 0));
  b = static_cast<int32_t>(std::min<int64_t>(tickLast - 1, int64_t{shotUnits} - 1));
}

// Off the Lens panel this leaves hierarchy objects to ItemKeyMarks, which adds their key
// triangles; handling them here too would mark their keys twice.
void ObjectKeyTriangles(SceneDoc& doc, int32_t a, int32_t b, std::vector<KeyMarkHooks::Triangle>& out) {
  if (doc.currentPanel == TBP_ROTO) return;
  const int32_t o = CurrentDocTrackHooks().CurrentThingObject(doc);
  if (o < 0 || o >= TableRows(doc, A_OBJECT)) return;
  const bool lens = doc.currentPanel == TBP_LENS;
  // Geometric-hierarchy keys come from their own subsystem.
  if (ObjectRow(doc, o).Int(OBJ_SOLVEMD, 0) == SOLVE_GEOHTRACK && !lens) return;
  const int32_t units = ObjShotFrames(doc, o);
  b = std::min(b, units - 1);
  for (int32_t f = std::max(a, 0); f <= b; ++f)
    if (ObjectKeyAt(doc, o, f, lens)) out.push_back({f, PREFCOLOR_TIMEBAR_OBJECT_KEY, false});
}

// Several sources can add marks in one call. The selected spline does not end the function, while
// a current curve, or a mesh with the texture panel open, returns before the hierarchy part.
void ItemKeyMarks(SceneDoc& doc, int32_t a, int32_t b, std::vector<KeyMarkHooks::Strip>& strip,
                  std::vector<KeyMarkHooks::Triangle>& tri) {
  a = std::max(a, 0);
  // The selected spline, on the Roto panel: enabled frames and keys, within its shot.
  const int32_t splines = doc.GetSafeCount(A_SPLINE);
  const int32_t s = SceneRow(doc).Int(SCENE_SELSPLINE, -1);
  if (doc.currentPanel == TBP_ROTO && s >= 0 && s < splines) {
    const int32_t shot = doc.GetInt(A_SPLINE, s, SPLINE_SHOT);
    if (shot >= 0 && shot < TableRows(doc, A_SHOT)) {
      const RotoAxs roto(doc);
      const int32_t last = std::min(b, ShotUnits(doc, shot) - 1);
      for (int32_t f = a; f <= last; ++f) {
        if (roto.IsSplineEnabled(s, f)) strip.push_back({f, PREFCOLOR_TIMEBAR_OK});
        if (roto.SplineHasKeyAt(s, f)) tri.push_back({f, PREFCOLOR_TIMEBAR_TRACKER_KEY, false});
      }
    }
  }
  SelThing cur;
  if (!CurrentThing(doc, cur)) return;
  if (cur.kind == TK_CURVE) {
    // The index packs the curve and a point on it. A negative point means the whole curve, where a
    // key on any point counts.
    const int32_t curve = WordRow(cur.index), point = WordPart(cur.index);
    if (curve < 0 || curve >= doc.GetSafeCount(A_CURVE)) return;
    const FlexAxs flex(doc);
    for (int32_t f = a; f <= b; ++f)
      if (point < 0 ? flex.IsCurveKeyAny(curve, f) : flex.IsCurveKey(curve, point, f))
        tri.push_back({f, PREFCOLOR_TIMEBAR_TRACKER_KEY, false});
    return;
  }
  if (cur.kind == TK_MESH && TexturePanelOpen()) {
    const int32_t m = cur.index;
    if (m < 0 || m >= TableRows(doc, A_MESH)) return;
    for (int32_t f = a; f <= b; ++f) {
      if (zv::IsTextureFrameEnabled(doc, m, f)) strip.push_back({f, PREFCOLOR_TIMEBAR_ENABLED});
      if (zv::FindTextureFrameKey(doc, m, f) >= 0) tri.push_back({f, PREFCOLOR_TIMEBAR_TRACKER_KEY, false});
    }
    return;
  }
  // A GeoH object off the Lens panel: solved runs and its key frames.
  const int32_t o = CurrentDocTrackHooks().CurrentThingObject(doc);
  if (doc.currentPanel == TBP_ROTO || doc.currentPanel == TBP_LENS || o < 0 || o >= TableRows(doc, A_OBJECT)) return;
  if (ObjectRow(doc, o).Int(OBJ_SOLVEMD, 0) != SOLVE_GEOHTRACK) return;
  const int32_t last = std::min(b, ObjShotFrames(doc, o) - 1);
  for (int32_t f = a; f <= last; ++f) {
    KeyedTransform t;
    // This compares the whole value, where ObjectKeyAt tests one bit: a sample with further bits
    // set gets no strip.
    if (GetObjTransform(doc, o, f, t, 2) == SAMPLE_KEY) strip.push_back({f, PREFCOLOR_TIMEBAR_GEOH_SOLVED});
  }
  std::vector<int32_t> keys;
  CollectGeoHKeyFrames(doc, o, a, last, keys);
  for (int32_t f : keys) tri.push_back({f, PREFCOLOR_TIMEBAR_OBJECT_KEY, false});
}

void TimeBarBackground(SceneDoc& doc, int32_t a, int32_t b, std::vector<int32_t>& out) {
  out.clear();
  if (b < a) return;
  if (UiState(doc).tbar_bkg == 1) {
    g_hooks->TrackerCountColors(doc, a, b, out);
    // A form that knows no counts may leave the list empty or short. The whole range then gets one
    // colour, so the caller still finds one entry per frame.
    if (static_cast<int32_t>(out.size()) == b - a + 1) return;
    out.assign(static_cast<size_t>(b - a + 1), PREFCOLOR_TIMEBAR_COUNT_OK);  // no count known
    return;
  }
  std::vector<uint8_t> status;
  g_hooks->CacheStatus(doc, status);
  const int32_t ff = ShotFieldFactor(doc, doc.activeShot);
  out.reserve(static_cast<size_t>(b - a + 1));
  for (int32_t f = a; f <= b; ++f) {
    // The cache status has one entry per ff units: with ff = 2, units 6 and 7 both look at entry
    // 3. The test f >= 0 below is needed because -1 / 2 is 0 in C++ and would read the first
    // entry.
    const int64_t i = f / ff;
    const bool cached = f >= 0 && i < static_cast<int64_t>(status.size()) && status[static_cast<size_t>(i)] != 0;
    out.push_back(cached ? PREFCOLOR_TIMEBAR_CACHED : PREFCOLOR_TIMEBAR_UNCACHED);
  }
}

// ---------------------------------------------------------------- AniMark

void AniMark::Layout() {
  // Region uses these values, so they must be worked out again when width or size changes. Width
  // 41 and size 7 give h = 20, e = 5 and e2 of about 7.07. The factor of the square root of 2
  // makes the slanted line as thick as the straight ones, since |y - x| is that much larger than
  // the distance to the diagonal.
  h = (width - 1) / 2.0;
  e = 0.625 * (size + 1);
  e2 = e * std::sqrt(2.0);
}

// Returns 1 on the outline, 0 in the filled half and -1 outside. With h = 20 and e = 5, variant 0
// gives 0 at (-10, 10) and -1 at (10, -10). The other variant is its mirror image in x.
int32_t AniMark::Region(double x, double y) const {
  if (variant == 0) {
    if (std::abs(x + h) <= e || std::abs(y - h) <= e || std::abs(y - x) <= e2) return 1;
    return y > x ? 0 : -1;
  }
  if (std::abs(x - h) <= e || std::abs(y - h) <= e || std::abs(x + y) <= e2) return 1;
  return y > -x ? 0 : -1;
}

int32_t AniMark::ColorAt(double x, double y) const {
  // The renderer measures y upwards; the shape is drawn with y downwards.
  switch (Region(x, -y)) {
    case 1: return 1;
    case 0: return 0;
    default: return -1;
  }
}

// The order matches ColorAt: its 0 picks the marker colour and its 1 the outline. The return value
// is the number of entries.
int32_t AniMark::Colors(const int32_t** indexes) const {
  static const int32_t kStart[] = {PREFCOLOR_TIMEBAR_START_MARKER, PREFCOLOR_TIMEBAR_MARKER_OUTLINE};
  static const int32_t kEnd[] = {PREFCOLOR_TIMEBAR_END_MARKER, PREFCOLOR_TIMEBAR_MARKER_OUTLINE};
  *indexes = variant == 0 ? kStart : kEnd;
  return 2;
}

AniMark& TimeBarAniMark(int32_t kind, int32_t highDpi) {
  // The four marks are made once and shared, so a change made through the returned reference is
  // seen by every later caller. Any nonzero argument counts as 1.
  static AniMark marks[2][2] = {{AniMark(0, 0), AniMark(0, 1)}, {AniMark(1, 0), AniMark(1, 1)}};
  return marks[kind ? 1 : 0][highDpi ? 1 : 0];
}
