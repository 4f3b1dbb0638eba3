// The staged analysis: per-frame estimates and fits on the worker pool, lens
// values made common stage by stage, one common lens refined against the
// poses; and the lens file and shot framing values that come out of it.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/parallel.h"
#include "foundation/safefile.h"
#include "foundation/str.h"
#include "foundation/xml.h"
#include "lens/lensgrid.h"

namespace {

// Adapts a callable that takes one frame to the ParallelTask interface. Run covers frames[first]
// up to but not including frames[first + count]. The same callable serves every block, so it
// should write to its own frame only, or to atomics. The analysis is held by reference and must
// outlive the task.
template <typename Fn>
class FrameTask : public ParallelTask {
 public:
  FrameTask(LensGridAnalysis& a, Fn fn) : a_(a), fn_(fn) {}
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) fn_(a_.frames[i]);
  }

 private:
  LensGridAnalysis& a_;
  Fn fn_;
};

template <typename Fn>
FrameTask<Fn> MakeTask(LensGridAnalysis& a, Fn fn) {
  return FrameTask<Fn>(a, fn);
}

}  // namespace

void LensGridAnalysis::ParallelOverFrames(ParallelTask& task) {
  ParallelTaskPool* p = pool ? pool : ParallelPool();
  const int32_t n = static_cast<int32_t>(frames.size());
  if (!p) {
    // Without a pool, cancellation is polled between frames here. The pooled path passes no cancel
    // test along, so long callbacks such as the one in RunStage poll for themselves.
    for (int32_t i = 0; i < n && !Cancelled(); ++i) task.Run(i, 1, 0);
    return;
  }
  const int w = p->Workers();
  // Rounds n / (4 * w) up, giving about four blocks per worker: 100 frames on 8 workers make
  // blocks of 4. The lower bound keeps the block size at 1 when there are no frames.
  const int quantum = std::max(1, (n + 4 * w - 1) / (4 * w));
  p->Run(task, 0, n, quantum);
}

// Fills frameList with the usable reference frame first and the other qualifying frames after it
// in ascending order. Later stages read frames[0] as the reference frame and as the holder of the
// common lens, so this order matters.
int32_t LensGridAnalysis::SelectFrames() {
  frameList.clear();
  auto skipped = [&](int32_t f) {
    // The skip list is indexed from firstFrame; a frame beyond its end counts as not skipped.
    const int32_t i = f - in.firstFrame;
    return i >= 0 && size_t(i) < in.skip.size() && in.skip[i] != 0;
  };
  // With 24 points, rint(19.2) asks for 19 tracked ones.
  const int32_t need = static_cast<int32_t>(std::rint(0.8 * pointCount));
  auto validCount = [&](int32_t f) {
    int32_t c = 0;
    Point q;
    for (const LensGridPoint& g : points) c += TrackerPos(g.tracker, f, q) ? 1 : 0;
    return c;
  };
  const bool refIn = refFrame >= in.firstFrame && refFrame <= in.lastFrame && !skipped(refFrame);
  // The reference frame is taken without the 80 percent test; only the range and the skip list can
  // exclude it.
  if (refIn) frameList.push_back(refFrame);
  for (int32_t f = in.firstFrame; f <= in.lastFrame; ++f) {
    if (refIn && f == refFrame) continue;
    if (skipped(f)) continue;
    if (validCount(f) >= need) frameList.push_back(f);
  }
  frameCount = static_cast<int32_t>(frameList.size());
  // If the wanted reference was skipped or out of range, the first qualifying frame takes its
  // place.
  if (frameCount > 0) refFrame = frameList[0];
  return frameCount;
}

// Each mask bit selects one lens value, except bit 1 (both centre coordinates) and bit 128 (num5
// and all the den values). So 63 copies everything up to num3 and 255 the whole lens. Angles are
// not copied: the poses stay per frame.
void LensGridAnalysis::CopyParams(const LensGridFrame& s, int32_t mask) {
  for (LensGridFrame& f : frames) {
    if (mask & 1) {
      f.centreX = s.centreX;
      f.centreY = s.centreY;
    }
    if (mask & 2) f.spacingX = s.spacingX;
    if (mask & 4) f.spacingY = s.spacingY;
    if (mask & 8) f.logPersp = s.logPersp;
    if (mask & 16) f.num2 = s.num2;
    if (mask & 32) f.num3 = s.num3;
    if (mask & 64) f.num4 = s.num4;
    if (mask & 128) {
      f.num5 = s.num5;
      f.den2 = s.den2;
      f.den3 = s.den3;
      f.den4 = s.den4;
      f.den5 = s.den5;
      f.den6 = s.den6;
    }
  }
}

// Replaces the selected lens values in every frame by their mean, each frame weighing the same.
// All values are averaged, but only those in the mask are written back; mask 3 makes the centre
// and spacingX common.
void LensGridAnalysis::ShareParams(int32_t mask) {
  if (frames.size() < 2) return;
  LensGridFrame m;
  for (const LensGridFrame& f : frames) {
    m.num2 += f.num2;
    m.num3 += f.num3;
    m.num4 += f.num4;
    m.num5 += f.num5;
    m.den2 += f.den2;
    m.den3 += f.den3;
    m.den4 += f.den4;
    m.den5 += f.den5;
    m.den6 += f.den6;
    m.centreX += f.centreX;
    m.centreY += f.centreY;
    m.spacingX += f.spacingX;
    m.spacingY += f.spacingY;
    m.logPersp += f.logPersp;
  }
  const double n = double(frames.size());
  for (double* v : {&m.num2, &m.num3, &m.num4, &m.num5, &m.den2, &m.den3, &m.den4, &m.den5, &m.den6, &m.centreX,
                    &m.centreY, &m.spacingX, &m.spacingY, &m.logPersp})
    *v /= n;
  CopyParams(m, mask);
}

// Fits each frame three times on the same record, looking for cancellation before each pass. Run
// passes the mask it has just given to ShareParams, so sharing has to come first.
void LensGridAnalysis::RunStage(int32_t flags) {
  auto task = MakeTask(*this, [this, flags](LensGridFrame& r) {
    for (int rep = 0; rep < 3 && !Cancelled(); ++rep) LensGridVarMetPoly::Fit(*this, flags, r);
  });
  ParallelOverFrames(task);
}

void LensGridAnalysis::FitAllPoses() {
  auto task = MakeTask(*this, [this](LensGridFrame& r) { PerFrameVarMetPoly::Fit(*this, r); });
  ParallelOverFrames(task);
}

// Alternates between fitting one lens, starting from frames[0], and refitting all poses to it, for
// at most eight rounds. A round is kept only if it lowers the error strictly. Needs at least one
// frame.
void LensGridAnalysis::RefineCommonLens() {
  LensGridFrame best = frames[0];
  double e0 = GridRms(best);
  for (int i = 0; i < 8 && !Cancelled(); ++i) {
    // Moves progress through the span from step 13 to 14 in eighths: round 4 shows 13.5 / 17,
    // about 79 percent.
    progress = (13.0 + i / 8.0) * 100.0 / 17.0;
    LensGridFrame trial = frames[0];
    LensMasterPVarMet::Fit(*this, trial);
    CopyParams(trial, 255);
    FitAllPoses();
    const double e = GridRms(trial);
    // Written as a negation so that an error that is not a number also counts as no improvement
    // and brings back the last good lens.
    if (!(e < e0)) {
      CopyParams(best, 255);
      break;
    }
    best = trial;
    e0 = e;
  }
  progress = 15.0 * 100.0 / 17.0;
  // After a rejected round the poses still belong to the discarded lens, so they are fitted again
  // to the restored one.
  FitAllPoses();
}

// Returns 1 for an accepted lens and 0 for failure or cancellation. The result is filled in before
// CheckResult, so it can hold values even when 0 comes back.
int32_t LensGridAnalysis::Run(LensGridResult& result) {
  auto step = [&](double k) { progress = k * 100.0 / 17.0; };
  if (!AssignLabels() || Cancelled()) return 0;
  if (!SelectFrames()) {
    char text[200];
    std::snprintf(text, sizeof text, "No frame has at least %d of the %d grid points tracked",
                  static_cast<int>(std::rint(0.8 * pointCount)), static_cast<int>(pointCount));
    errorText = text;
    return 0;
  }
  if (Cancelled()) return 0;
  double wmax = 0.0;
  for (LensGridPoint& g : points) wmax = std::max(wmax, g.weight = 1.0);
  for (LensGridPoint& g : points) g.weight /= wmax;
  // Both tables hold one row per entry of frameList, not per shot frame number: with 30 points,
  // list entry 2 and point 5 share index 65. Widening to size_t first keeps the product out of
  // 32-bit arithmetic.
  gridValid.assign(size_t(frameCount) * pointCount, 0);
  gridPos.assign(size_t(frameCount) * pointCount, Point());
  for (int32_t f = 0; f < frameCount; ++f)
    for (int32_t k = 0; k < pointCount; ++k) {
      Point q;
      if (TrackerPos(points[k].tracker, frameList[f], q)) {
        gridValid[size_t(f) * pointCount + k] = 1;
        gridPos[size_t(f) * pointCount + k] = q;
      }
    }
  if (Cancelled()) return 0;
  step(1);
  frames.assign(frameCount, LensGridFrame());
  for (int32_t f = 0; f < frameCount; ++f) {
    frames[f].listIndex = f;
    frames[f].frame = frameList[f];
  }
  step(2);
  {
    auto t = MakeTask(*this, [this](LensGridFrame& r) {
      // Workers may count at the same time, hence the atomic; only the total matters, so relaxed
      // order is enough. A frame that fails stays in the list and goes through the later stages.
      if (!EstimateFrame(r)) estimateFailures.fetch_add(1, std::memory_order_relaxed);
    });
    ParallelOverFrames(t);
  }
  if (Cancelled()) return 0;
  step(3);
  {
    auto t = MakeTask(*this, [this](LensGridFrame& r) { LensGridVarMetPoly::Fit(*this, 1, r); });
    ParallelOverFrames(t);
  }
  if (Cancelled()) return 0;
  step(4);
  RunStage(0);
  if (Cancelled()) return 0;
  // Each mask adds one bit to the one before: centre, spacingX, spacingY, logPersp, then num2.
  // Values are averaged before the fit that receives the same mask.
  const int32_t masks[] = {1, 3, 7, 15, 31};
  for (int i = 0; i < 5; ++i) {
    step(5 + i);
    ShareParams(masks[i]);
    RunStage(masks[i]);
    if (Cancelled()) return 0;
  }
  step(10);
  // Adds num3 to the common values. num4 joins them below only for a higher-order lens; otherwise
  // it and the bit 128 values may differ between frames until RefineCommonLens copies one lens to
  // all.
  ShareParams(63);
  if (Cancelled()) return 0;
  step(11);
  if (settings.higherOrder) {
    RunStage(63);
    ShareParams(127);
  }
  if (Cancelled()) return 0;
  step(12);
  FitAllPoses();
  if (Cancelled()) return 0;
  step(13);
  RefineCommonLens();
  if (Cancelled()) return 0;
  step(16);
  const double rms = GridRms(frames[0]);
  // x spans -aspect to aspect over the image width, so dividing by aspect gives a fraction of half
  // the width. An rms of 0.001 at aspect 1.6 and width 1920 is 0.6 pixels.
  rmsPixels = imageWidth * (rms / aspect) * 0.5;
  result.rmsPixels = rmsPixels;
  result.centreU = frames[0].centreX / aspect;
  result.centreV = frames[0].centreY;
  result.width = imageWidth;
  result.height = imageHeight;
  return CheckResult() ? 1 : 0;
}

// Accepts a finite lens whose error is within the limit. Otherwise it predicts every tracked point
// again, frame by frame, to find the frames to name, and builds errorText from a headline, the
// causes that apply and a closing hint.
bool LensGridAnalysis::CheckResult() {
  const LensGridFrame& L = frames[0];
  bool finite = std::isfinite(rmsPixels);
  for (double v : {L.num2, L.num3, L.num4, L.num5, L.den2, L.den3, L.den4, L.den5, L.den6, L.centreX, L.centreY})
    finite = finite && std::isfinite(v);
  if (finite && rmsPixels <= kLensGridMaxRmsPixels) return true;

  // The frame with the largest error, and the most tilted one.
  int32_t worst = -1, tilted = -1;
  // Starting below zero lets the first frame be taken even if its error is 0.
  double worstRms = -1.0, tilt = 0.0;
  const double a = std::exp(L.logPersp);
  for (int32_t f = 0; f < frameCount; ++f) {
    const LensGridFrame& F = frames[f];
    Transform R;
    R.RotFromAnglesZXY(Vector(F.angles[0], F.angles[1], F.angles[2]));
    double sum = 0.0;
    int32_t n = 0;
    for (int32_t k = 0; k < pointCount; ++k) {
      if (!Valid(f, k)) continue;
      const Point p = PredictGridPoint(L, F, R, a, points[k].column, points[k].row, nullptr, false);
      const Point& m = Pos(f, k);
      sum += (p.x - m.x) * (p.x - m.x) + (p.y - m.y) * (p.y - m.y);
      ++n;
    }
    const double e = n ? imageWidth * (std::sqrt(sum / n) / aspect) * 0.5 : 0.0;
    if (!(e <= worstRms)) {  // a frame that is not a number is the worst
      worstRms = e;
      worst = F.frame;
    }
    // Takes the larger of the first two angles, in degrees, and leaves the third out: 0.5 radians
    // gives about 29.
    const double t = std::max(std::fabs(F.angles[0]), std::fabs(F.angles[1])) * 180.0 / M_PI;
    if (std::isfinite(t) && t > tilt) {
      tilt = t;
      tilted = F.frame;
    }
  }

  char head[200], cause[400];
  if (finite)
    std::snprintf(head, sizeof head,
                  "The lens grid could not be fitted: the remaining prediction error is %.3g hpix (at most %.3g "
                  "hpix is accepted).",
                  rmsPixels, kLensGridMaxRmsPixels);
  else
    std::snprintf(head, sizeof head, "The lens grid could not be fitted: the prediction error is not a number.");
  errorText = head;
  bool named = false;
  if (pointCount < kLensGridFewPoints) {
    std::snprintf(cause, sizeof cause, " Too few corners: only %d grid points are tracked at frame %d.",
                  static_cast<int>(pointCount), static_cast<int>(refFrame));
    errorText += cause;
    named = true;
  }
  if (tilt > kLensGridMaxTiltDegrees) {
    std::snprintf(cause, sizeof cause,
                  " The grid is tilted about %.0f degrees at frame %d; the analysis needs it within %.0f degrees of "
                  "square-on to the camera.",
                  tilt, static_cast<int>(tilted), kLensGridMaxTiltDegrees);
    errorText += cause;
    named = true;
  }
  if (estimateFailures.load() > 0) {
    std::snprintf(cause, sizeof cause,
                  " Too few corners: in %d of %d frames the central grid row or column has too few tracked points.",
                  static_cast<int>(estimateFailures.load()), static_cast<int>(frameCount));
    errorText += cause;
    named = true;
  }
  // Used only when none of the specific causes applied, so the message still points to a frame.
  if (!named) {
    std::snprintf(cause, sizeof cause,
                  " The largest error is at frame %d: the grid may be tilted more than %.0f degrees from square-on "
                  "there, or too few of its corners are tracked.",
                  static_cast<int>(worst), kLensGridMaxTiltDegrees);
    errorText += cause;
  }
  errorText += " Skip the frames with tilted or partial views of the grid, or track more of its corners.";
  return false;
}

// ---- Outcome for the shot ----

ShotPadding CentrePadding(double uc, double vc, double* eOut) {
  // Left plus right and top plus bottom both come to e, so both axes grow by the same factor,
  // while right minus left equals uc and bottom minus top equals vc. For uc 0.1 and vc -0.04 the
  // padding is left 0, top 0.07, right 0.1, bottom 0.03.
  const double e = std::max(std::fabs(uc), std::fabs(vc));
  if (eOut) *eOut = e;
  return {(e - uc) / 2, (e - vc) / 2, (e + uc) / 2, (e + vc) / 2};
}

// Multiplies the coefficient of order n by s to the power n, so its term takes at radius r the
// value it had at s * r. With s = 2, num2 grows 4 times and den6 64 times.
void ScaleLensCoefficients(LensGridFrame& L, double s) {
  const double s2 = s * s, s3 = s2 * s, s4 = s2 * s2, s5 = s4 * s, s6 = s3 * s3;
  L.num2 *= s2;
  L.num3 *= s3;
  L.num4 *= s4;
  L.num5 *= s5;
  L.den2 *= s2;
  L.den3 *= s3;
  L.den4 *= s4;
  L.den5 *= s5;
  L.den6 *= s6;
}

int32_t PaddedWidth(const ShotPadding& p, int32_t W) {
  // Each side is rounded on its own, which can differ from rounding the sum: 0.4 pixels on both
  // sides adds nothing.
  return static_cast<int32_t>(std::rint(W * p.left) + W + std::rint(W * p.right));
}

// Enlarges the padding until the box x0..x1, y0..y1, in units where the present frame spans -1 to
// 1, fits inside with a margin, then steers the width towards a multiple of 16. The optional ratio
// is the new padded width over the old.
ShotPadding PadToFitPadding(const ShotPadding& now, double x0, double y0, double x1, double y1, int32_t W,
                            int32_t H, double* ratio) {
  const double gh = std::max({x1 - 1, -(x0 + 1), 0.0}), gv = std::max({y1 - 1, -(y0 + 1), 0.0});
  // The larger overhang serves both axes, to keep the proportions. Halving turns half-frame units
  // into a fraction of the full size: an overhang of 0.2 with H = 1600 gives 0.105.
  const double g = (std::max(gh, gv) + 16.0 / H) * 0.5;
  const double D = PaddedWidth(now, W);
  ShotPadding p1;
  // g is a fraction of the padded size, while paddings are fractions of the unpadded one; the
  // bracket converts between them.
  p1.left = now.left + g * (1 + now.left + now.right);
  p1.right = now.right + g * (1 + now.left + now.right);
  p1.top = now.top + g * (1 + now.top + now.bottom);
  p1.bottom = now.bottom + g * (1 + now.top + now.bottom);
  const double v = std::rint(W * p1.right) + W + std::rint(W * p1.left);
  // Rounds up so that the box still fits: 2001 becomes 2016, and the 15 extra pixels are split
  // between both sides. The height gets the same relative growth.
  const double up = std::ceil(v / 16.0) * 16.0;
  const double w = (up - v) / v * 0.5;
  ShotPadding p2;
  p2.left = p1.left + w * (1 + p1.left + p1.right);
  p2.right = p1.right + w * (1 + p1.left + p1.right);
  p2.top = p1.top + w * (1 + p1.top + p1.bottom);
  p2.bottom = p1.bottom + w * (1 + p1.top + p1.bottom);
  const double f = std::rint(W * p2.left) + W + std::rint(W * p2.right);
  // Rounding the sides separately can leave the width slightly off, so the distance to the nearest
  // multiple of 16 goes to the larger side, or to the right on a tie. Top and bottom stay as they
  // are.
  const double d = (std::floor((f + 8) / 16.0) * 16.0 - f) / f;
  if (p2.left > p2.right)
    p2.left += d;
  else
    p2.right += d;
  if (ratio) *ratio = (std::rint(W * p2.right) + W + std::rint(W * p2.left)) / D;
  return p2;
}

// The edge nearest the centre decides: edges at -0.8, -0.9, 0.95 and 0.9 give 1 / 0.8 = 1.25. An
// inverted box gives 0, and an edge at exactly 0 gives infinity.
double ZoomToFillScale(double x0, double y0, double x1, double y1) {
  if (x0 > x1 || y0 > y1) return 0.0;
  return std::max({0.0, 1 / std::fabs(x0), 1 / std::fabs(y0), 1 / std::fabs(x1), 1 / std::fabs(y1)});
}

// Looks for the largest cell rectangle around column 0 and row 0 in the reference frame, trying
// every column span that contains column 0. On a tie the first span found stays. If it returns
// false, tl and br are untouched.
bool ChooseCheckRect(const LensGridAnalysis& a, GridCell& tl, GridCell& br) {
  if (a.minColumn > 0) return false;
  Point q;
  auto rowComplete = [&](int32_t r, int32_t cl, int32_t cr) {
    for (int32_t c = cl; c <= cr; ++c)
      if (!a.TrackerAt(c, r, a.refFrame, q)) return false;
    return true;
  };
  int64_t best = 0;
  for (int32_t cl = a.minColumn; cl <= 0; ++cl)
    for (int32_t cr = 0; cr <= a.maxColumn; ++cr) {
      int32_t top = 1, bottom = -1;
      // There is no early exit, so top ends as the farthest complete row; rows in between may have
      // gaps. The start values 1 and -1 mean that none was found.
      for (int32_t r = 0; r >= a.minRow; --r)
        if (rowComplete(r, cl, cr)) top = r;
      for (int32_t r = 0; r <= a.maxRow; ++r)
        if (rowComplete(r, cl, cr)) bottom = r;
      if (top > 0 || bottom < 0) continue;
      const int64_t size = int64_t(bottom - top + 1) * (cr - cl + 1);
      if (size > best) {
        best = size;
        tl = {cl, top};
        br = {cr, bottom};
      }
    }
  return best > 0;
}

// Looks up a cell's tracked position with x scaled to -1..1, so x = 0.8 at aspect 1.6 becomes 0.5.
// If several points carry the same cell, the last tracked one wins; uv is left alone when none is
// found.
bool GridCellUV(const LensGridAnalysis& a, GridCell cell, int32_t frame, Point& uv) {
  bool found = false;
  for (const LensGridPoint& g : a.points) {
    if (g.column != cell.column || g.row != cell.row) continue;
    Point q;
    if (!a.TrackerPos(g.tracker, frame, q)) continue;
    uv = Point(q.x / a.aspect, q.y);
    found = true;
  }
  return found;
}

bool WriteLensGridFile(const std::string& path, const std::string& title, const LensGridFrame& L, double aspect,
                       const LensFileExtras& x, std::string& error) {
  SafeFileWriter w;
  FILE* f = w.Open(path.c_str());
  if (!f) {
    error = w.Error();
    return false;
  }
  Str esc;
  XmlEscape(esc, title.c_str());
  bool ok = true;
  // After the first failed write ok stays false and later calls do nothing, so a single test at
  // the end covers them all.
  auto put = [&](const char* fmt, auto... v) {
    if (ok && std::fprintf(f, fmt, v...) < 0) ok = false;
  };
  put("<Lens title=\"%s\">\n", esc.Text());
  put(" <Info>\n");
  put("  <creator>Zentrovue Lens Grid Analysis Tool</creator>\n");
  put("  <n2>%lg</n2>\n", L.num2);
  put("  <n3>%lg</n3>\n", L.num3);
  put("  <n4>%lg</n4>\n", L.num4);
  put("  <n5>%lg</n5>\n", L.num5);
  put("  <d2>%lg</d2>\n", L.den2);
  put("  <d3>%lg</d3>\n", L.den3);
  put("  <d4>%lg</d4>\n", L.den4);
  put("  <d5>%lg</d5>\n", L.den5);
  put("  <d6>%lg</d6>\n", L.den6);
  put("  <u0>%lg</u0>\n", L.centreX / aspect);
  put("  <v0>%lg</v0>\n", L.centreY);
  put("  <rms>%lg</rms>\n", x.rmsPixels);
  put(" </Info>\n");
  put(" <SETTINGS>\n");
  // A higher-order lens is referred to by its title; otherwise the two leading coefficients are
  // written directly.
  if (x.higherOrder) {
    put("  <lens>%s</lens>\n", esc.Text());
  } else {
    put("  <quadratic>%lg</quadratic>\n", L.num2);
    put("  <cubic>%lg</cubic>\n", L.num3);
  }
  put("  <padding>%.4lf 1 %.4lf %.4lf 1 %.4lf</padding>\n", x.padding.left, x.padding.right, x.padding.top,
      x.padding.bottom);
  put("  <scale>%lg</scale>\n", x.scale);
  put(" </SETTINGS>\n");
  put(" <DATA>\n");
  // Ten times the distance from the middle to a corner at (aspect, 1). For aspect 4/3 that is
  // about 16.67, or at most 1667 samples.
  const double limit = 10.0 * std::sqrt(aspect * aspect + 1.0);
  double prevOut = 0.0;
  for (int i = 0; i * 0.01 <= limit; ++i) {
    const double rin = i * 0.01;
    const double rout = rin * LensRadialFactor(L, rin, rin * rin);
    // Stops where the radius folds back or is not a number, so rout never decreases through the
    // table.
    if (!(rout >= prevOut)) break;
    put("  <sample rin=\"%lg\" rout=\"%lg\"/>\n", rin, rout);
    prevOut = rout;
  }
  put(" </DATA>\n");
  put(" <PlotData>\n");
  double prevH = 0.0, prevM = 1.0;
  for (int i = 0; i * 0.01 <= limit; ++i) {
    const double d = i * 0.01;
    const double m = LensRadialFactor(L, d, d * d), h = m * d;
    // This table also ends once the factor exceeds 2. prevM starts at 1, so the first difference
    // is taken from an undistorted lens.
    if (!(h >= prevH) || h > 2 * d) break;
    put("  <curve> %lg %lg %lg %lg </curve>\n", d, h, m, m - prevM);
    prevH = h;
    prevM = m;
  }
  put(" </PlotData>\n");
  put("</Lens>\n");
  if (!ok || std::ferror(f)) {
    // errno may be 0 although the stream reports an error; EIO then supplies a meaningful text.
    error = std::string("cannot write ") + path + ": " + std::strerror(errno ? errno : EIO);
    w.Abandon();
    return false;
  }
  if (!w.Commit()) {
    error = w.Error();
    return false;
  }
  return true;
}
