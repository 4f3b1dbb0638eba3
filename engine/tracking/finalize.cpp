/*
 * Smooths a tracker's 2D path, fills short gaps in it, writes it back and locks the tracker, with
 * a dialog layer that previews this inside one undo group. ApplyFinalize drives each selected
 * tracker through unlocking, BakeTrkEnables and FinalizeTracker, which smooths the points first
 * and fills gaps between the smoothed ones. The dialog calls share the held undo group and the
 * static live flag: FinalizeOpen comes first, then FinalizeChange as settings move, FinalizeOk on
 * confirmation and FinalizeEnd last. Changes and OK roll back the previous preview before
 * applying, so smoothing does not compound.
 */
#include "tracking/finalize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "numeric/matrix.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

}  // namespace

// ---------------------------------------------------------------- smoothing and gaps

void SmoothTrackPoint(const std::vector<TrackPoint>& pts, int32_t a, int32_t halfWidth, double strength,
                      std::vector<TrackPoint>& out) {
  const int32_t n = static_cast<int32_t>(pts.size());
  const TrackPoint& p = pts[static_cast<size_t>(a)];
  // Only an unbroken run of frames counts: for frame 10, frame 9 must be present before frame 8
  // can count. The second loop is capped by before, which keeps the window symmetric.
  int32_t before = 0;
  while (before < halfWidth && a - before - 1 >= 0 && pts[static_cast<size_t>(a - before - 1)].frame == p.frame - before - 1)
    ++before;
  int32_t after = 0;
  while (after < before && a + after + 1 < n && pts[static_cast<size_t>(a + after + 1)].frame == p.frame + after + 1)
    ++after;
  const int32_t h = std::min(before, after);
  // The first and last points of each run have no neighbour on one side, so they pass through
  // unsmoothed.
  if (h <= 0) {
    out.push_back(p);
    return;
  }
  // With M = 2h + 2 the window's zero ends fall outside the loop, so each sample carries weight.
  // For h = 1, M is 4 and the weights are 0.34, 1 and 0.34; m = h + 1 lands on point a itself.
  const double M = 2.0 * h + 2.0;
  double su = 0, sv = 0, sw = 0;
  for (int32_t m = 1; m <= 2 * h + 1; ++m) {
    const double w = 0.42 - 0.5 * std::cos(2 * kPi * m / M) + 0.08 * std::cos(4 * kPi * m / M);
    const TrackPoint& q = pts[static_cast<size_t>(a - h - 1 + m)];
    su += w * q.u;
    sv += w * q.v;
    sw += w;
  }
  const double mu = su / sw, mv = sv / sw;
  out.push_back({p.frame, p.u + (mu - p.u) * strength, p.v + (mv - p.v) * strength});
}

void FillTrackGap(const std::vector<TrackPoint>& pts, int32_t a, int32_t maxGap, int32_t window,
                  std::vector<TrackPoint>& out) {
  const int32_t n = static_cast<int32_t>(pts.size());
  const TrackPoint& p = pts[static_cast<size_t>(a)];
  out.push_back(p);
  if (a + 1 >= n) return;
  const TrackPoint& q = pts[static_cast<size_t>(a + 1)];
  const int32_t d = q.frame - p.frame;
  // A limit below 2 turns filling off here, which also keeps maxGap from being zero in the
  // divisions below.
  if (d <= 1 || d > maxGap) return;
  std::vector<const TrackPoint*> rows;
  // Both loops go by frame distance, not by adjacency, so points beyond another hole still count
  // if they lie within the window. The two ends of the gap are included even with a window of 0.
  for (int32_t i = a; i >= 0 && p.frame - pts[static_cast<size_t>(i)].frame <= window; --i)
    rows.push_back(&pts[static_cast<size_t>(i)]);
  for (int32_t i = a + 1; i < n && pts[static_cast<size_t>(i)].frame - q.frame <= window; ++i)
    rows.push_back(&pts[static_cast<size_t>(i)]);
  // Two points cannot determine three coefficients, so an extra row supplies the third equation.
  const bool line = rows.size() == 2;
  const int64_t m = static_cast<int64_t>(rows.size()) + (line ? 1 : 0);
  Matrix A(m, 3), bu(m, 1), bv(m, 1);
  for (size_t r = 0; r < rows.size(); ++r) {
    // Time is measured from p in units of maxGap, so the gap spans at most 0 to 1. With p at 10, q
    // at 13 and maxGap 4, q sits at 0.75 and frame 11 at 0.25.
    const double t = static_cast<double>(rows[r]->frame - p.frame) / maxGap;
    const int64_t i = static_cast<int64_t>(r);
    A(i, 0) = t * t, A(i, 1) = t, A(i, 2) = 1;
    bu(i, 0) = rows[r]->u, bv(i, 0) = rows[r]->v;
  }
  if (line) A(m - 1, 0) = 1;  // no curvature: the line through the two ends
  Matrix cu(3, 1), cv(3, 1);
  // If either axis cannot be solved the gap stays open; p has already been appended.
  if (A.SolveLeastSquares(cu, bu, -1e-6) < 0 || A.SolveLeastSquares(cv, bv, -1e-6) < 0) return;
  for (int32_t f = p.frame + 1; f < q.frame; ++f) {
    const double t = static_cast<double>(f - p.frame) / maxGap;
    out.push_back({f, (cu[0] * t + cu[1]) * t + cu[2], (cv[0] * t + cv[1]) * t + cv[2]});
  }
}

// ---------------------------------------------------------------- trackers

void BakeTrkEnables(SceneDoc& doc, int32_t t) {
  TrkAxs& axs = Trk(doc);
  const int32_t shot = axs.GetTrkShot(t);
  if (shot < 0) return;
  int32_t frames = std::max(ShotRow(doc, shot).End(), ShotRow(doc, shot).FrameCount());
  const int32_t intlc = ShotRow(doc, shot).Int(SHOT_INTLC, 0);
  // Modes 1 and 2 double the number of indexes visited, 100 becoming 200.
  if (intlc == 1 || intlc == 2) frames *= 2;
  for (int32_t n = 0; n < frames; ++n) {
    Point pos;
    double fom = 0;
    // The flags as the unlocked tracker reads them; positions raw, so a
    // disabled frame under an offset keeps its stored position.
    const uint32_t flags = axs.GetTrkFrame(t, n, pos, fom, true);
    axs.SetTrkFrame(t, n, flags, pos, fom, true);
  }
}

void FinalizeTracker(SceneDoc& doc, int32_t t, int32_t filterFrames, int32_t maxGap, int32_t gapWindow,
                     double strength, int32_t first, int32_t last) {
  TrkAxs& axs = Trk(doc);
  std::vector<TrackPoint> pts;
  for (int32_t n = first; n <= last; ++n) {
    Point pos;
    double fom = 0;
    if (axs.GetTrkFrame(t, n, pos, fom, false) & TRK_VALID) pts.push_back({n, pos.x, pos.y});
  }
  // A tracker without valid frames in the range gets no writes but is still locked below.
  if (!pts.empty()) {
    std::vector<TrackPoint> smooth, filled;
    smooth.reserve(pts.size());
    // Each point is smoothed from pts, not from results already in smooth, so the order of points
    // has no influence.
    for (int32_t i = 0; i < static_cast<int32_t>(pts.size()); ++i)
      SmoothTrackPoint(pts, i, filterFrames, strength, smooth);
    for (int32_t i = 0; i + 1 < static_cast<int32_t>(smooth.size()); ++i)
      FillTrackGap(smooth, i, maxGap, gapWindow, filled);
    // FillTrackGap appends point a and its fill but not point a + 1, so the last point has to be
    // added here. A single point skips the loop and arrives only this way.
    filled.push_back(smooth.back());
    for (const TrackPoint& p : filled) {
      Point pos;
      double fom = 0;
      // The stored record is read first so that its other flags and fom survive; TRK_VALID turns a
      // filled frame into a tracked one.
      const uint32_t flags = axs.GetTrkFrame(t, p.frame, pos, fom, false);
      axs.SetTrkFrame(t, p.frame, flags | TRK_VALID, Point(p.u, p.v), fom, false);
    }
  }
  TrackerEdit(doc, t).SetLocked(true);
}

// ---------------------------------------------------------------- the dialog

const FinalizeSpinner kFinalizeSpinners[4] = {
    {FZC_FILTER, "Filter Frames", 0, 100, 1, true},
    {FZC_MAXGAP, "Max Gap Frames", 0, 30, 1, true},
    {FZC_WINDOW, "Gap Window", 1, 30, 1, true},
    {FZC_STRENGTH, "Filter Strength", 0, 1, 0.005, false},
};

bool& FinalizeLiveUpdate() {
  static bool live = false;
  return live;
}

void FinalizeShotRange(SceneDoc& doc, int32_t& first, int32_t& last) {
  first = ShotRow(doc, doc.activeShot).Start();
  last = std::max(first, ShotRow(doc, doc.activeShot).End());
}

void ClampFinalizeSettings(SceneDoc& doc, FinalizeSettings& s) {
  const auto clampI = [](int32_t& v, const FinalizeSpinner& sp) {
    v = std::clamp(v, Round(sp.minimum), Round(sp.maximum));
  };
  clampI(s.filterFrames, kFinalizeSpinners[0]);
  clampI(s.maxGap, kFinalizeSpinners[1]);
  clampI(s.gapWindow, kFinalizeSpinners[2]);
  // std::clamp would let a NaN through, so non-finite strengths become 1.
  s.strength = std::isfinite(s.strength) ? std::clamp(s.strength, 0.0, 1.0) : 1.0;
  int32_t first = 0, last = 0;
  FinalizeShotRange(doc, first, last);
  // The start is clamped first because it is the lower limit for the end. In a shot of 0 to 100, a
  // range of 150 to 50 becomes 100 to 100.
  s.first = std::clamp(s.first, first, last);
  s.last = std::clamp(s.last, first, last);
}

FinalizeSettings FinalizeDefaults(SceneDoc& doc) {
  FinalizeSettings s;
  const int32_t o = doc.activeObject;
  s.filterFrames = ObjAttrInt(doc, o, OBJ_TKFLT, s.filterFrames);
  s.maxGap = ObjAttrInt(doc, o, OBJ_TKGAP, s.maxGap);
  s.gapWindow = ObjAttrInt(doc, o, OBJ_TKWIN, s.gapWindow);
  if (o >= 0) s.strength = ObjectRow(doc, o).Dbl(OBJ_TKSTR, s.strength);
  FinalizeShotRange(doc, s.first, s.last);
  ClampFinalizeSettings(doc, s);
  return s;
}

std::string FinalizeCountText(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  axs.RebuildSelCache();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d affected trackers", axs.NSelected());
  return buf;
}

void ApplyFinalize(SceneDoc& doc, const FinalizeSettings& s, bool live, bool force) {
  // The flag is remembered even when nothing is applied, since FinalizeOpen reads it the next
  // time.
  FinalizeLiveUpdate() = live;
  if (!live && !force) return;
  const int32_t o = doc.activeObject;
  if (o < 0 || o >= TableRows(doc, A_OBJECT)) return;
  ObjectEdit(doc, o).SetFinalizeFilter(s.filterFrames, s.maxGap, s.gapWindow, s.strength);
  TrkAxs& axs = Trk(doc);
  axs.RebuildSelCache();
  // The selection is copied before the first edit, so the loop does not read the cache while
  // trackers change.
  std::vector<int32_t> sel;
  for (int32_t i = 0; i < axs.NSelected(); ++i) sel.push_back(axs.NthSelected(i));
  for (int32_t t : sel) {
    // Unlocking must come first, because the bake has to read the flags as an unlocked tracker
    // gives them. FinalizeTracker locks the tracker again at its end.
    TrackerEdit(doc, t).SetLocked(false);
    BakeTrkEnables(doc, t);
    FinalizeTracker(doc, t, s.filterFrames, s.maxGap, s.gapWindow, s.strength, s.first, s.last);
  }
}

void FinalizeOpen(SceneDoc& doc, const FinalizeSettings& s) {
  doc.BeginUndo();
  // This mark is the point FinalizeChange and FinalizeOk roll back to, while the outer group stays
  // open for FinalizeEnd.
  doc.MarkSubUndo();
  ApplyFinalize(doc, s, FinalizeLiveUpdate(), false);
}

void FinalizeChange(SceneDoc& doc, const FinalizeSettings& s, bool live) {
  FinalizeLiveUpdate() = live;
  if (!doc.holding) return;
  // The rollback happens even with live off, so switching live off removes the preview.
  doc.RollbackSubUndo();
  ApplyFinalize(doc, s, live, false);
}

void FinalizeOk(SceneDoc& doc, const FinalizeSettings& s) {
  FinalizeLiveUpdate() = true;
  if (!doc.holding) return;
  doc.RollbackSubUndo();
  ApplyFinalize(doc, s, true, true);
}

void FinalizeEnd(SceneDoc& doc, bool ok) {
  if (!doc.holding) return;
  if (ok)
    doc.AcceptUndo("Finalize Trackers");
  else
    doc.AbandonUndo();
}
