/*
 * Gathers per-frame tracking quality for the active object into one cached record, then turns that
 * record into strip pixels and a headline value. GetErrorViewData reuses the record while Valid
 * agrees; otherwise Build stamps the key, picks trackers, fills the per-frame arrays by one of
 * several measures and lets Finish derive the scale. The mode flags set on the way decide later
 * how the drawing functions read those arrays, so both halves must test them in the same order.
 * The drawing functions take the record as const and never touch the document.
 */
#include "viewmodel/panels/errorview.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/crash.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/map3d.h"
#include "scene/objtab.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "solver/trklimits.h"
#include "tracking/trkaxs.h"
#include "viewmodel/graph/grederr.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sole owner of the record. Every pointer handed out by GetErrorViewData dangles once this is
// reset, so callers should fetch it anew rather than keep it.
std::unique_ptr<ErrorViewData> g_record;
// Not part of the cache key that Valid checks, which is why its setter has to drop the record
// itself.
std::atomic<int32_t> g_soleSelection{0};
std::atomic<int64_t> g_builds{0};

int64_t ObjRuid(const SceneDoc& doc, int32_t o) {
  const NodeHdr* n = ObjAttrNode(doc, o, OBJ_RUID);
  return n ? ObjectRow(doc, o).LongId(OBJ_RUID) : 0;
}

// Turns an index outside the object table into -1, so the rest of the code needs only a sign test.
int32_t ActiveObject(const SceneDoc& doc) {
  const int32_t n = TableRows(doc, A_OBJECT);
  return doc.activeObject >= 0 && doc.activeObject < n ? doc.activeObject : -1;
}

bool Solved(const SceneDoc& doc, int32_t t) { return TrackerRow(doc, t).SolvedState() != 0; }

// Rounds up to about four chunks per worker, so that a slow chunk can be balanced by the others:
// 100 items on 4 workers give (100 + 15) / 16 = 7 per chunk. The result is at least 1, and without
// workers it is the whole range.
int32_t QuantumFor(int32_t items) {
  const int32_t w = ParallelWorkerCount();
  if (w <= 0) return std::max(items, 1);
  return std::max(1, (items + 4 * w - 1) / (4 * w));
}

// Also picks the mode. An object with a solved path lists its solved trackers for RMS error; one
// without lists the trackers that are neither Zwt nor GotFar, for counting.
void WholeObjectList(SceneDoc& doc, ErrorViewData& r) {
  TrkAxs& axs = Trk(doc);
  const int32_t o = r.object;
  const bool solvedPath = ObjectRow(doc, o).PathCount() > 0;
  for (int32_t i = 0; i < axs.NTrkInObj(o); ++i) {
    const int32_t t = axs.NthObjTrk(o, i);
    if (t < 0 || t >= axs.TNTracker()) continue;
    if (solvedPath) {
      if (Solved(doc, t)) r.trackers.push_back(t);
    } else if (!TrackerRow(doc, t).Zwt() && !TrackerRow(doc, t).GotFar()) {
      r.trackers.push_back(t);
    }
  }
  if (solvedPath)
    r.solvedMode = 1;
  else
    r.countMode = 1;
}

void ChooseTrackers(SceneDoc& doc, ErrorViewData& r) {
  const int32_t o = r.object;
  const int32_t shot = ObjAttrInt(doc, o, OBJ_SHOT, -1);
  r.imageWidth = CurrentMap3DHooks().ShotImageWidth(doc, shot);
  r.aspect = ObjShotDouble(doc, o, SHOT_ASPECT, 1.0);
  r.solveError = ObjAttrDouble(doc, o, OBJ_SCNERR, 0.0);
  TrkAxs& axs = Trk(doc);
  const int32_t nsel = axs.NSelected();
  // This rule returns before the GeoH test below, so a GeoH record can arise only while the rule
  // is off.
  if (g_soleSelection.load() != 0) {
    if (nsel == 1) {
      r.trackers.push_back(axs.NthSelected(0));
    } else if (nsel == axs.NTrkInObj(o)) {
      WholeObjectList(doc, r);
    } else {
      // The tracker list stays empty here. Build then leaves hasData at 0 and the scale at 0, so
      // no bars appear, but solved mode still makes Finish show the object's solve error.
      r.solvedMode = 1;
    }
    return;
  }
  // An explicit selection sets no mode flag, which makes Finish and ColumnValue fall through to
  // the largest error per frame.
  if (nsel > 0) {
    for (int32_t i = 0; i < nsel; ++i) r.trackers.push_back(axs.NthSelected(i));
    return;
  }
  const int32_t thing = CurrentDocTrackHooks().CurrentThingObject(doc);
  if (thing >= 0 && thing < TableRows(doc, A_OBJECT) && !IsCamera(doc, thing) &&
      ObjAttrInt(doc, thing, OBJ_SOLVEMD, SOLVE_AUTO) == SOLVE_GEOHTRACK) {
    r.geoObject = thing;
    return;
  }
  WholeObjectList(doc, r);
}

void ComputeFom(SceneDoc& doc, ErrorViewData& r) {
  TrkAxs& axs = Trk(doc);
  const int32_t t = r.trackers[0];
  for (int32_t i = 0; i < r.frameCount; ++i) {
    Point p;
    double fom = 0;
    const uint32_t fl = axs.GetTrkFrame(t, r.firstFrame + i, p, fom, false);
    // Both flags must be set; a frame lacking either keeps the 0 it was assigned in Build.
    if ((fl & (TRK_VALID | TRK_ENABLED)) == (TRK_VALID | TRK_ENABLED)) r.maxErr[i] = fom;
  }
}

void ComputeGeo(SceneDoc& doc, ErrorViewData& r) {
  const int32_t n = ObjectRow(doc, r.geoObject).GeoHErrorCount();
  for (int32_t i = 0; i < r.frameCount; ++i) {
    const int32_t f = r.firstFrame + i;
    // The GeoH errors are indexed by absolute frame, not by offset from the play range, so frames
    // outside the stored range are skipped and stay 0.
    if (f < 0 || f >= n) continue;
    float e = 0;
    e = ObjectRow(doc, r.geoObject).GeoHError(f);
    // The comparison also turns a NaN into 0, since NaN > 0 is false.
    r.maxErr[i] = e > 0 ? e : 0.0;
  }
}

// The scale is the value that fills the full bar height, and the shown value is the headline. They
// differ only in solved mode, where the headline is the solver's own figure and not the worst
// frame.
void Finish(ErrorViewData& r) {
  double top = 0;
  if (r.countMode && !r.fomMode) {
    for (int32_t i = 0; i < r.frameCount; ++i) top = std::max(top, r.sumSq[i]);
    r.scale = r.shown = top;
  } else if (r.solvedMode) {
    // Frames without samples are left out, which avoids dividing by zero. A sum of 8 over 2
    // samples gives an RMS of 2.
    for (int32_t i = 0; i < r.frameCount; ++i)
      if (r.samples[i] > 0) top = std::max(top, std::sqrt(r.sumSq[i] / r.samples[i]));
    r.scale = top;
    r.shown = r.solveError;
  } else {
    for (int32_t i = 0; i < r.frameCount; ++i) top = std::max(top, r.maxErr[i]);
    r.scale = r.shown = top;
  }
}

void Build(SceneDoc& doc, ErrorViewData& r) {
  ++g_builds;
  // The key fields are filled before any early return, so even a record without an active object
  // counts as valid and is not rebuilt on each call.
  r.document = &doc;
  r.sceneRuid = doc.GetLongId(A_SCENE, SCENE_RUID);
  r.object = ActiveObject(doc);
  r.objectRuid = r.object >= 0 ? ObjRuid(doc, r.object) : 0;
  r.changeCount = doc.generation;
  r.firstFrame = doc.playFirst;
  r.lastFrame = doc.playLast;
  r.frameCount = std::max(0, r.lastFrame - r.firstFrame + 1);
  r.maxErr.assign(static_cast<size_t>(r.frameCount), 0.0);
  r.sumSq.assign(static_cast<size_t>(r.frameCount), 0.0);
  r.samples.assign(static_cast<size_t>(r.frameCount), 0);
  if (r.object < 0) return;
  SolveTrackerCountLimits(doc, r.object, r.goodCount, r.poorCount);
  ChooseTrackers(doc, r);
  r.hasData = 1;
  if (r.trackers.size() == 1 && !Solved(doc, r.trackers[0])) {
    // One unsolved tracker: its figure of merit, with a scale of its own,
    // also when it is the whole list of an unsolved object.
    r.fomMode = 1;
    r.countMode = 0;
    ComputeFom(doc, r);
  } else if (r.trackers.empty()) {
    if (r.geoObject < 0) {
      r.hasData = 0;
    } else {
      r.geoMode = 1;
      r.countMode = r.solvedMode = 0;
      ComputeGeo(doc, r);
    }
  } else if (r.countMode) {
    // Work is split by tracker, so several workers may count the same frame. Each therefore needs
    // a private row, and Merge must wait until all of them are done.
    CountViewTask task(r, std::max(1, ParallelWorkerCount()));
    const int32_t n = static_cast<int32_t>(r.trackers.size());
    if (ParallelWorkerCount() > 0)
      RunParallel(task, 0, n, QuantumFor(n));
    else
      task.Run(0, n, 0);
    task.Merge();
  } else if (r.frameCount > 0) {
    // Work is split by frame here, so each array element is written by one chunk only and no merge
    // is needed.
    ErrorViewerTask task(r);
    if (ParallelWorkerCount() > 0)
      RunParallel(task, 0, r.frameCount, QuantumFor(r.frameCount));
    else
      for (int32_t i = 0; i < r.frameCount; ++i) task.Run(i, 1, 0);
  }
  Finish(r);
}

}  // namespace

// The document pointer is compared before anything is read through it, and the stored pointer is
// never dereferenced. While holding is nonzero the record is stale on every call. The ids catch a
// different scene or object that sits at the same address or index.
bool ErrorViewData::Valid(const SceneDoc* doc) const {
  if (!doc || doc != document) return false;
  if (doc->generation != changeCount || doc->holding != 0) return false;
  if (doc->playFirst != firstFrame || doc->playLast != lastFrame) return false;
  const int32_t o = ActiveObject(*doc);
  if (o != object) return false;
  if (o >= 0 && ObjRuid(*doc, o) != objectRuid) return false;
  return doc->GetLongId(A_SCENE, SCENE_RUID) == sceneRuid;
}

void ErrorViewerTask::Run(int first, int count, int worker) {
  (void)worker;
  ErrorViewData& r = data_;
  SceneDoc& doc = *r.document;
  TrkAxs& axs = Trk(doc);
  // Differences are scaled by half the image width to get pixels: at width 1920 a u difference of
  // 0.01 is 9.6 pixels. The v difference is divided by the aspect first, so at aspect 1.6 the same
  // 0.01 is 6 pixels.
  const double half = r.imageWidth / 2.0;
  for (int i = first; i < first + count; ++i) {
    const int32_t f = r.firstFrame + i;
    Map3DUV map(doc);
    int32_t cam = r.object;
    map.Prepare(Transform(), f, cam);
    const bool vr = map.Is360();
    double top = 0, sum = 0;
    int32_t n = 0;
    for (int32_t t : r.trackers) {
      Point uv, q;
      if (!TrackerPoints(axs, map, t, f, uv, q)) continue;
      if (vr) {
        const double s2 = SinSqAngle360(uv, q);
        top = std::max(top, s2);
        sum += s2;
      } else {
        const double du = (uv.x - q.x) * half, dv = (uv.y - q.y) / r.aspect * half;
        const double e2 = du * du + dv * dv;
        top = std::max(top, std::sqrt(e2));
        sum += e2;
      }
      ++n;
    }
    if (vr) {
      // The 360-degree branch accumulated squared sines. For small angles the sine is close to the
      // angle in radians, and the full turn spans the image width, so k is pixels per radian; the
      // sum holds squares and needs k twice.
      const double k = r.imageWidth / (2 * kPi);
      top = std::sqrt(top) * k;
      sum *= k * k;
    }
    r.maxErr[i] = std::max(r.maxErr[i], top);
    r.sumSq[i] += sum;
    r.samples[i] += n;
  }
}

CountViewTask::CountViewTask(ErrorViewData& data, int32_t workers)
    : data_(data), workers_(std::max(1, workers)), stride_((data.frameCount + 15) / 16 * 16) {
  // The stride is the frame count rounded up to 16 integers, or 64 bytes, so no two workers write
  // to the same 64-byte block: 100 frames take 112 slots. The total is rounded as well because
  // aligned_alloc wants a size that is a multiple of the alignment, and the minimum of 64 covers a
  // record with no frames.
  const size_t bytes = static_cast<size_t>(stride_) * workers_ * sizeof(int32_t);
  const size_t padded = std::max<size_t>(64, (bytes + 63) / 64 * 64);
  rows_ = static_cast<int32_t*>(std::aligned_alloc(64, padded));
  std::memset(rows_, 0, padded);
  scratch_.resize(static_cast<size_t>(workers_));
  for (auto& s : scratch_) s.reserve(20);
}

CountViewTask::~CountViewTask() { std::free(rows_); }

// Counts a tracker at frame f only when it is valid and enabled at both f and f + 1, so its last
// history frame never counts: with 10 entries, frame 8 is the last candidate. The worker index
// selects the row and scratch buffer and must be below the worker count given to the constructor.
void CountViewTask::Run(int first, int count, int worker) {
  ErrorViewData& r = data_;
  SceneDoc& doc = *r.document;
  TrkAxs& axs = Trk(doc);
  int32_t* row = rows_ + static_cast<size_t>(worker) * stride_;
  std::vector<int32_t>& flags = scratch_[static_cast<size_t>(worker)];
  for (int k = first; k < first + count; ++k) {
    const int32_t t = r.trackers[static_cast<size_t>(k)];
    const int32_t len = TrackerRow(doc, t).HistCount();
    if (len <= 0) continue;
    const int32_t a = std::max(r.firstFrame, 0);
    const int32_t b = std::min(len - 2, r.lastFrame);  // last f with f + 1 in the history
    if (b < a) continue;
    // Per frame a..b+1: bit 0 valid, bit 1 enabled.
    flags.assign(static_cast<size_t>(b - a + 2), 0);
    for (int32_t f = a; f <= b + 1; ++f) {
      const TrackerHist h = axs.GetTrkHist(t, f);
      flags[static_cast<size_t>(f - a)] = ((h.flags & TRK_VALID) ? 1 : 0) | (axs.IsTrkEnabled(t, f) ? 2 : 0);
    }
    for (int32_t f = a; f <= b; ++f)
      if (flags[static_cast<size_t>(f - a)] == 3 && flags[static_cast<size_t>(f - a + 1)] == 3)
        ++row[f - r.firstFrame];
  }
}

// Adds in place into row 0, which is also worker 0's own row, so a second call would count the
// other workers twice.
void CountViewTask::Merge() {
  for (int32_t w = 1; w < workers_; ++w) {
    const int32_t* src = rows_ + static_cast<size_t>(w) * stride_;
    for (int32_t i = 0; i < stride_; ++i) rows_[i] += src[i];  // vectorised by the compiler
  }
  for (int32_t i = 0; i < data_.frameCount; ++i) data_.sumSq[static_cast<size_t>(i)] = rows_[i];
}

ErrorViewData* GetErrorViewData(SceneDoc* doc) {
  if (!doc) return nullptr;
  if (g_record && g_record->Valid(doc)) return g_record.get();
  g_record.reset();
  g_record = std::make_unique<ErrorViewData>();
  Build(*doc, *g_record);
  return g_record.get();
}

ErrorViewData* GetErrorViewData() { return GetErrorViewData(AppDoc); }

void FreeErrorViewData() { g_record.reset(); }

void SetErrorViewSoleSelection(bool on) {
  // The exchange returns the old setting, so setting the same value again keeps the cached record.
  if (g_soleSelection.exchange(on ? 1 : 0) != (on ? 1 : 0)) g_record.reset();
}

int64_t ErrorViewBuildCount() { return g_builds.load(); }

// ---- drawing ----

namespace {

// Mixes each of the three colour bytes separately: t = 0 gives a, t = 1 gives b. Bits above the
// low 24 are dropped.
int32_t Blend(int32_t a, int32_t b, double t) {
  int32_t out = 0;
  for (int sh = 0; sh <= 16; sh += 8) {
    const double ca = (a >> sh) & 0xFF, cb = (b >> sh) & 0xFF;
    const int32_t v = static_cast<int32_t>(std::nearbyint(ca + (cb - ca) * t));
    out |= std::clamp(v, 0, 255) << sh;
  }
  return out;
}

// A limit's row and fraction, kept within -1 .. h + 1 so that huge values
// (a tiny scale) stay representable.
void LimitRow(double v, int32_t h, int32_t& row, double& frac) {
  // Only NaN differs from itself; it is treated as a limit above the top of the bar.
  if (!(v == v)) v = h + 1.0;
  v = std::clamp(v, -1.0, h + 1.0);
  row = static_cast<int32_t>(v);  // toward zero
  frac = v - row;
}

}  // namespace

ErrorBarColors ErrorBarPrefColors() {
  ErrorBarColors c;
  c.background = PrefColor(PREFCOLOR_UI_BACKGROUND);
  c.good = PrefColor(PREFCOLOR_ERRVU_GOOD);
  c.poor = PrefColor(PREFCOLOR_ERRVU_POOR);
  c.bad = PrefColor(PREFCOLOR_ERRVU_BAD);
  c.markLow = PrefColor(PREFCOLOR_ERRVU_MARK_LOW);
  c.markHigh = PrefColor(PREFCOLOR_ERRVU_MARK_HIGH);
  c.back = PrefColor(PREFCOLOR_ERRVU_BACK);
  c.text = PrefColor(PREFCOLOR_ERRVU_TEXT);
  c.fom = PrefColor(PREFCOLOR_ERRVU_FOM);
  c.geo = PrefColor(PREFCOLOR_ERRVU_GEO);
  return c;
}

// For shift 0, a width of 300 leaves 224 for the graph, while a width of 60 leaves 60 - 20 = 40. A
// width of exactly one box gives 0, a case ErrorViewFrameAt and ErrorViewBarImage both handle.
int32_t ErrorViewGraphWidth(int32_t w, int32_t shift) {
  const int32_t box = 76 << shift;
  return w >= box ? w - box : w - w / 3;
}

// Uses 64-bit products so that long ranges times large x values do not overflow. For frames 10 to
// 19 over 100 pixels, x = 37 gives offset 3 and so frame 13; x = -5 floors to offset -1 and is
// clamped back to 10.
int32_t ErrorViewFrameAt(int32_t first, int32_t last, int32_t x, int32_t gw) {
  if (gw <= 0) return first;
  const int64_t n = static_cast<int64_t>(last) - first + 1;
  const int64_t num = n * x;
  int64_t q = num / gw;
  if (num % gw != 0 && num < 0) --q;  // floor
  return static_cast<int32_t>(std::clamp<int64_t>(first + q, first, std::max(first, last)));
}

namespace {

// The bar's zone colour per row, low rows first.
std::vector<int32_t> ZoneColours(const ErrorViewData& r, int32_t h, double rmsPoor, double rmsBad,
                                 const ErrorBarColors& c) {
  std::vector<int32_t> zone(static_cast<size_t>(h));
  const double scale = r.scale;
  if (r.geoMode || r.fomMode) {
    std::fill(zone.begin(), zone.end(), r.geoMode ? c.geo : c.fom);
  } else {
    // A high count is good but a high error is bad, so the colour order is reversed between the
    // two modes.
    const int32_t low = r.countMode ? c.bad : c.good, mid = c.poor, high = r.countMode ? c.good : c.bad;
    const double lp = r.countMode ? r.poorCount : rmsPoor, lg = r.countMode ? r.goodCount : rmsBad;
    int32_t pr, gr;
    double pt, gt;
    // Converts a limit to a row: with h = 50 and scale 8, a limit of 2 lands at 12.5, so row 12 is
    // an even blend of the two zones. Without a positive scale both limits go past the top and
    // every row gets the low colour.
    LimitRow(scale > 0 ? h * lp / scale : h + 1.0, h, pr, pt);
    LimitRow(scale > 0 ? h * lg / scale : h + 1.0, h, gr, gt);
    for (int32_t y = 0; y < h; ++y) {
      int32_t col;
      if (y < pr)
        col = low;
      else if (y == pr)
        col = Blend(mid, low, pt);  // below weighted by t, above by 1 - t
      else if (y < gr)
        col = mid;
      else if (y == gr)
        col = Blend(high, mid, gt);
      else
        col = high;
      zone[static_cast<size_t>(y)] = col;
    }
  }
  return zone;
}

// The value a column of the bar shows for the frames lo to hi (offsets from
// the first): the least count, the RMS of the solved errors or the largest error.
double ColumnValue(const ErrorViewData& r, int64_t lo, int64_t hi) {
  // Expects lo <= hi, both within the record. The worst frame must stay visible when several share
  // a column, hence the minimum for counts and the maximum for errors. The RMS pools sums and
  // samples first, so frames with more trackers weigh more.
  double v = 0;
  if (r.countMode && !r.fomMode) {
    v = r.sumSq[static_cast<size_t>(lo)];
    for (int64_t i = lo + 1; i <= hi; ++i) v = std::min(v, r.sumSq[static_cast<size_t>(i)]);
  } else if (r.solvedMode) {
    double s = 0;
    int64_t n = 0;
    for (int64_t i = lo; i <= hi; ++i) s += r.sumSq[static_cast<size_t>(i)], n += r.samples[static_cast<size_t>(i)];
    v = n > 0 ? std::sqrt(s / n) : 0.0;
  } else {
    for (int64_t i = lo; i <= hi; ++i) v = std::max(v, r.maxErr[static_cast<size_t>(i)]);
  }
  return v;
}

}  // namespace

void ErrorViewBarImage(const ErrorViewData& r, int32_t gw, int32_t h, int32_t current, double rmsPoor,
                       double rmsBad, const ErrorBarColors& c, std::vector<uint8_t>& out) {
  // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16.
  const int32_t stride = (gw * 3 + 3) / 4 * 4;
  out.assign(static_cast<size_t>(stride) * std::max(h, 0), 0);
  if (gw <= 0 || h <= 0) return;
  const std::vector<int32_t> zone = ZoneColours(r, h, rmsPoor, rmsBad, c);
  const double scale = r.scale;
  const int64_t nf = static_cast<int64_t>(r.lastFrame) - r.firstFrame + 1;
  const bool marked = current >= r.firstFrame && current <= r.lastFrame && nf > 0;
  const int32_t markX = marked ? static_cast<int32_t>((static_cast<int64_t>(current) - r.firstFrame) * gw / nf) : -1;
  auto put = [&](int32_t x, int32_t y, int32_t col) {
    uint8_t* p = out.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
    // Colours are 0x00BBGGRR, so the top byte of the three is blue and goes first.
    p[0] = static_cast<uint8_t>((col >> 16) & 0xFF);
    p[1] = static_cast<uint8_t>((col >> 8) & 0xFF);
    p[2] = static_cast<uint8_t>(col & 0xFF);
  };
  for (int32_t x = 0; x < gw; ++x) {
    int32_t top = -1;
    double frac = 0;
    if (nf > 0 && scale > 0) {
      // The start is rounded down and the end up, so no frame is lost and neighbours may share
      // one. With 100 frames in 40 columns, column 0 covers offsets 0 to 2 and column 1 covers 2
      // to 4. When columns outnumber frames, each still gets at least one frame.
      const int64_t lo = x * nf / gw;
      const int64_t hi = std::min<int64_t>(((x + 1) * nf + gw - 1) / gw - 1, nf - 1);
      double F = h * ColumnValue(r, lo, hi) / scale;
      // A NaN height draws no bar. The cap on the next line keeps a huge ratio within integer
      // range, and anything above h still fills the whole column.
      if (!(F == F)) F = -1;
      F = std::min(F, h + 1.0);
      if (F >= 0) {
        top = static_cast<int32_t>(F);
        frac = F - top;
      }
    }
    int32_t topColor = c.back;
    for (int32_t y = 0; y < h; ++y) {
      int32_t col = c.back;
      if (y < top) {
        col = zone[static_cast<size_t>(y)];
      } else if (y == top) {
        // The topmost pixel is blended by the fraction it is covered: a height of 12.25 fills rows
        // 0 to 11 and tints row 12 by a quarter.
        col = Blend(c.back, zone[static_cast<size_t>(y)], frac);
        topColor = col;
      }
      put(x, y, col);
    }
    // The marker goes on after the column is painted, since it overwrites pixels. It is dotted on
    // every third row, in one colour inside the bar and another above it; on the bar's top row it
    // inverts the blended colour to stay visible.
    if (x != markX) continue;
    for (int32_t y = 0; y < h; y += 3) {
      if (y < top)
        put(x, y, c.markLow);
      else if (y > top)
        put(x, y, c.markHigh);
      else
        put(x, y, 0xFFFFFF ^ (topColor & 0xFFFFFF));
    }
  }
}

int32_t ErrorViewValueBox(const ErrorViewData& r, int32_t current, double rmsPoor, double rmsBad,
                          const ErrorBarColors& c, std::string& text) {
  text.clear();
  const double s = r.shown;
  char buf[64] = "";
  const bool inRange = current >= r.firstFrame && current <= r.lastFrame && r.frameCount > 0;
  int32_t color = c.background;
  if (r.countMode && !r.fomMode) {
    // Only count mode depends on the current frame. Outside the range, -10 stands for no count;
    // with limits of zero or more it fails every test, leaving the background colour and no text.
    const double n = inRange ? r.sumSq[static_cast<size_t>(current - r.firstFrame)] : -10.0;
    if (s != 0) {
      // With limits of 12 and 8, a count of 9 gets the poor colour and the text "9#".
      color = n >= r.goodCount ? c.good : n >= r.poorCount ? c.poor : n >= 0 ? c.bad : c.background;
      if (inRange) std::snprintf(buf, sizeof buf, "%g#", n);
    }
  } else if (s != 0) {
    // These values describe the whole play range, not the current frame. A headline of exactly 0
    // never gets here, so the box stays empty.
    if (r.geoMode) {
      color = c.geo;
      std::snprintf(buf, sizeof buf, "%.2lf %%", s);
    } else if (r.fomMode) {
      color = c.fom;
      std::snprintf(buf, sizeof buf, "%.4lf", s);
    } else {
      color = s < rmsPoor ? c.good : s < rmsBad ? c.poor : c.bad;
      // The capitals tell the object's solve error apart from the largest error of a selection,
      // which is printed in lower case.
      std::snprintf(buf, sizeof buf, r.solvedMode ? "%.3lf HPIX" : "%.3lf hpix", s);
    }
  }
  text = buf;
  return color;
}
