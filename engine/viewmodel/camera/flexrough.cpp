/*
 * Carries a curve through the frames by the motion of the selected trackers. Init comes first: it
 * ties the record to a document and curve and fills in the frame range, point count and direction,
 * which may be changed before Run. Run then steps away from a reference frame, pairs tracker
 * positions there with those at the target frame, fits a homography and keys the curve's points
 * through it. Each target is computed from the reference frame itself, not from the previous step,
 * so errors do not build up.
 */
#include "viewmodel/camera/flexrough.h"

#include <algorithm>
#include <cmath>

#include "commands/menucmd.h"
#include "numeric/matrix.h"
#include "roto/flexaxs.h"
#include "roto/flexfit.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

// The matrix is returned row by row with its last element fixed at 1. No pairs give all zeros, not
// the identity, so a caller needs at least one.
std::array<double, 9> FitImageHomography(const std::vector<Point>& p, const std::vector<Point>& q, int32_t n) {
  std::array<double, 9> h{};
  n = std::min<int32_t>(n, static_cast<int32_t>(std::min(p.size(), q.size())));
  if (n <= 0) return h;
  // Fixed rows complete the system for few pairs: (unknown index, value).
  std::vector<std::pair<int32_t, double>> fixed;
  if (n == 1) {
    // One pair allows only a shift: the rest is held at identity, and moving (0, 0) to (0.1, 0.2)
    // gives h[2] = 0.1 and h[5] = 0.2.
    fixed = {{1, 0}, {3, 0}, {6, 0}, {7, 0}, {0, 1}, {4, 1}};
  } else if (n == 2) {
    double dx = 0, dy = 0;
    for (int32_t k = 0; k < n; ++k) dx += q[k].x - p[k].x, dy += q[k].y - p[k].y;
    // Two pairs hold the shift at their mean displacement and leave the four linear terms to be
    // solved; three hold only the perspective terms at 0, giving an affine map.
    fixed = {{2, dx / n}, {5, dy / n}, {6, 0}, {7, 0}};
  } else if (n == 3) {
    fixed = {{6, 0}, {7, 0}};
  }
  // One to four pairs all give 8 rows for the 8 unknowns (2 + 6, 4 + 4, 6 + 2, 8 + 0); five give
  // 10, solved by least squares.
  const int64_t rows = 2 * int64_t(n) + int64_t(fixed.size());
  Matrix A(rows, 8), b(rows, 1), x(8, 1);
  A.Zero(), b.Zero();
  for (int32_t k = 0; k < n; ++k) {
    const double X = p[k].x, Y = p[k].y, u = q[k].x, v = q[k].y;
    const int64_t r = 2 * k;
    // The projection u = (h0 X + h1 Y + h2) / (h6 X + h7 Y + 1) is multiplied out by its
    // denominator, which makes it linear in the unknowns.
    A(r, 0) = X, A(r, 1) = Y, A(r, 2) = 1, A(r, 6) = -X * u, A(r, 7) = -Y * u, b[r] = u;
    A(r + 1, 3) = X, A(r + 1, 4) = Y, A(r + 1, 5) = 1, A(r + 1, 6) = -X * v, A(r + 1, 7) = -Y * v, b[r + 1] = v;
  }
  for (size_t i = 0; i < fixed.size(); ++i) {
    const int64_t r = 2 * int64_t(n) + int64_t(i);
    A(r, fixed[i].first) = 1, b[r] = fixed[i].second;
  }
  A.SolveLeastSquares(x, b, -1e-6);
  for (int32_t i = 0; i < 8; ++i) h[size_t(i)] = x[i];
  h[8] = 1;
  return h;
}

void RoughCurveImport::Init(SceneDoc& d, int32_t c) {
  doc = &d;
  curve = c;
  cp = -1;
  FlexAxs fx(d);
  camera = fx.CurveObject(c);
  shot = camera >= 0 ? ObjectRow(d, camera).Shot() : -1;
  const bool hasShot = shot >= 0 && shot < TableRows(d, A_SHOT);
  // Without a shot the range is 0 to -1, which is empty, so a Run from frame 0 or later keys
  // nothing.
  start = hasShot ? ShotRow(d, shot).Start() : 0;
  end = hasShot ? ShotRow(d, shot).End() : -1;
  count = fx.CurvePointCount(c);
  stop = -1;
  minTrackers = 1;
  // The direction follows the playback rate; a rate of 0 counts as backward.
  step = MenuStateOf(d).pbrate.load() > 0 ? 1 : -1;
  Free();
}

int32_t RoughCurveImport::CollectTrackerPairs(int32_t a, int32_t c) {
  at.clear(), to.clear();
  TrkAxs& trk = Trk(*doc);
  const int32_t n = trk.NTrkInObj(camera);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = trk.NthObjTrk(camera, i);
    if (!trk.IsTrkSelected(t)) continue;
    Point pa, pc;
    double fom = 0;
    // A tracker must be valid at both frames to count, which keeps at and to the same length with
    // matching indices.
    if (!(trk.GetTrkFrame(t, a, pa, fom, false) & TRK_VALID) || !(trk.GetTrkFrame(t, c, pc, fom, false) & TRK_VALID))
      continue;
    at.push_back(pa), to.push_back(pc);
  }
  return static_cast<int32_t>(at.size());
}

int32_t RoughCurveImport::Run(int32_t a) {
  FlexAxs fx(*doc);
  ref.clear();
  const int32_t first = cp >= 0 ? cp : 0, last = cp >= 0 ? cp + 1 : count;
  // The reference positions are read once, before any key is set.
  for (int32_t j = first; j < last; ++j) ref.push_back(fx.GetCurvePoint(curve, j, a));
  auto keyed = [&](int32_t f) { return cp >= 0 ? fx.IsCurveKey(curve, cp, f) : fx.IsCurveKeyAny(curve, f); };
  int32_t i = a;
  for (;;) {
    int32_t c = i + step;
    // A step that would overshoot is cut to the range's end: from 18 with step 5 and end 20 the
    // target is 20, and the next round stops there.
    if (step > 0 && i < end && c > end) c = end;
    if (step < 0 && i > start && c < start) c = start;
    if (c > end) {
      stop = end;
      break;
    }
    if (c < start) {
      stop = start;
      break;
    }
    bool hit = false;
    // Frames skipped by a longer step are checked too, but not i itself: from 10 with step 5 it
    // looks at 11 to 15. A key found there ends the run before c is keyed.
    for (int32_t f = i + (step > 0 ? 1 : -1); !hit && (step > 0 ? f <= c : f >= c); f += step > 0 ? 1 : -1)
      hit = keyed(f);
    if (hit || CollectTrackerPairs(a, c) < minTrackers) {
      stop = c;
      break;
    }
    const std::array<double, 9> h = FitImageHomography(at, to, static_cast<int32_t>(at.size()));
    for (size_t k = 0; k < ref.size(); ++k) {
      const double x = ref[k].x, y = ref[k].y, w = h[6] * x + h[7] * y + 1;
      fx.KeyCurveCP(curve, first + int32_t(k), c,
                    Point((h[0] * x + h[1] * y + h[2]) / w, (h[3] * x + h[4] * y + h[5]) / w));
    }
    i = c;
  }
  // Interpolation waits until all keys are set, and runs on every exit from the loop.
  for (int32_t j = first; j < last; ++j) fx.InterpolateCurveCP(curve, j);
  return 1;
}

void RoughCurveImport::Free() {
  // Swapping with an empty vector gives the memory back, which clear() would keep.
  std::vector<Point>().swap(ref);
  std::vector<Point>().swap(at);
  std::vector<Point>().swap(to);
}
