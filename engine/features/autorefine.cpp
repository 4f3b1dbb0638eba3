#include "features/autorefine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "features/blipframes.h"
#include "features/megapeel.h"
#include "foundation/parallel.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotcache.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace {

// Rows of a refinement frame: the level and its central differences, each
// row from the source rows around it.
class PrepareRowsTask final : public ParallelTask {
 public:
  PrepareRowsTask(const Gray16Image& src, RefineFrame& out) : src_(src), out_(out) {}
  void Run(int first, int count, int) override {
    const int32_t w = out_.w, h = out_.h;
    std::vector<float> rows(3 * static_cast<size_t>(w));
    float *u = rows.data(), *c = u + w, *b = c + w;
    auto level = [&](int32_t y, float* d) {
      const uint16_t* s = src_.pixels + static_cast<size_t>(y) * src_.stride;
      for (int32_t x = 0; x < w; ++x) d[x] = s[x] * (1.0f / 257);
    };
    level(first > 0 ? first - 1 : 0, u), level(first, c);
    for (int32_t y = first; y < first + count; ++y) {
      if (y > first) std::swap(u, c), std::swap(c, b);
      level(y + 1 < h ? y + 1 : h - 1, b);
      std::copy(c, c + w, out_.img.data() + static_cast<size_t>(y) * w);
      float* d = out_.vgg.data() + 4 * static_cast<size_t>(y) * w;
      for (int32_t x = 0; x < w; ++x, d += 4) {
        d[0] = c[x];
        d[1] = 0.5f * (c[x + 1 < w ? x + 1 : w - 1] - c[x > 0 ? x - 1 : 0]);
        d[2] = 0.5f * (b[x] - u[x]);
        d[3] = 0;
      }
    }
  }

 private:
  const Gray16Image& src_;
  RefineFrame& out_;
};

}  // namespace

void PrepareRefineFrame(const Gray16Image& src, RefineFrame& out, ParallelTaskPool* pool) {
  out.w = src.width, out.h = src.height;
  const size_t n = static_cast<size_t>(out.w) * out.h;
  out.img.resize(n), out.vgg.resize(4 * n);
  PrepareRowsTask task(src, out);
  if (pool)
    pool->Run(task, 0, out.h, 16);
  else
    task.Run(0, out.h, 0);
}

namespace {

// Catmull-Rom weights of the four taps around a fraction t.
inline void CubicWeights(float t, float w[4]) {
  const float t2 = t * t, t3 = t2 * t;
  w[0] = 0.5f * (-t3 + 2 * t2 - t);
  w[1] = 0.5f * (3 * t3 - 5 * t2 + 2);
  w[2] = 0.5f * (-3 * t3 + 4 * t2 + t);
  w[3] = 0.5f * (t3 - t2);
}

// Bicubic samples of the three planes at (x, y) in pixel-centre coordinates
// (centre of pixel i at i + 0.5); false outside the frame's inner part.
// Bilinear samples of sharp detail are off by a few hundredths of a pixel,
// depending on the sub-pixel phase.
inline bool Sample(const RefineFrame& f, double x, double y, float& v, float& gx, float& gy) {
  const double px = x - 0.5, py = y - 0.5;
  if (!(px >= 1 && py >= 1 && px < f.w - 2 && py < f.h - 2)) return false;
  const int32_t ix = static_cast<int32_t>(px), iy = static_cast<int32_t>(py);
  float wx[4], wy[4];
  CubicWeights(static_cast<float>(px - ix), wx);
  CubicWeights(static_cast<float>(py - iy), wy);
  const size_t stride = 4 * static_cast<size_t>(f.w);
  const float* a = f.vgg.data() + 4 * (static_cast<size_t>(iy - 1) * f.w + ix - 1);
#ifdef __SSE2__
  // The three planes in three lanes: each lane's sums in the scalar order.
  const __m128 w0 = _mm_set1_ps(wx[0]), w1 = _mm_set1_ps(wx[1]), w2 = _mm_set1_ps(wx[2]), w3 = _mm_set1_ps(wx[3]);
  __m128 s = _mm_setzero_ps();
  for (int32_t j = 0; j < 4; ++j, a += stride) {
    __m128 r = _mm_mul_ps(w0, _mm_loadu_ps(a));
    r = _mm_add_ps(r, _mm_mul_ps(w1, _mm_loadu_ps(a + 4)));
    r = _mm_add_ps(r, _mm_mul_ps(w2, _mm_loadu_ps(a + 8)));
    r = _mm_add_ps(r, _mm_mul_ps(w3, _mm_loadu_ps(a + 12)));
    s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(wy[j]), r));
  }
  alignas(16) float out[4];
  _mm_store_ps(out, s);
  v = out[0], gx = out[1], gy = out[2];
#else
  float sv = 0, sx = 0, sy = 0;
  for (int32_t j = 0; j < 4; ++j, a += stride) {
    const float rv = wx[0] * a[0] + wx[1] * a[4] + wx[2] * a[8] + wx[3] * a[12];
    const float rx = wx[0] * a[1] + wx[1] * a[5] + wx[2] * a[9] + wx[3] * a[13];
    const float ry = wx[0] * a[2] + wx[1] * a[6] + wx[2] * a[10] + wx[3] * a[14];
    sv += wy[j] * rv, sx += wy[j] * rx, sy += wy[j] * ry;
  }
  v = sv, gx = sx, gy = sy;
#endif
  return true;
}

// Solves the symmetric positive system A x = b (n x n, row-major) by
// Cholesky; false when it is not positive definite.
bool SolveSpd(double* A, double* b, int n) {
  for (int j = 0; j < n; ++j) {
    double d = A[j * n + j];
    for (int k = 0; k < j; ++k) d -= A[j * n + k] * A[j * n + k];
    if (!(d > 1e-12)) return false;
    d = std::sqrt(d);
    A[j * n + j] = d;
    for (int i = j + 1; i < n; ++i) {
      double s = A[i * n + j];
      for (int k = 0; k < j; ++k) s -= A[i * n + k] * A[j * n + k];
      A[i * n + j] = s / d;
    }
  }
  for (int i = 0; i < n; ++i) {
    double s = b[i];
    for (int k = 0; k < i; ++k) s -= A[i * n + k] * b[k];
    b[i] = s / A[i * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int k = i + 1; k < n; ++k) s -= A[k * n + i] * b[k];
    b[i] = s / A[i * n + i];
  }
  return true;
}

}  // namespace

bool MakeRefinePattern(const RefineFrame& f, double x, double y, int32_t half, RefinePattern& out) {
  out.half = half, out.x = x, out.y = y;
  // The samples are the pixels themselves around the nearest pixel centre
  // (no interpolation), at offsets (ox + dx, oy + dy) from the point.
  const int32_t ix = static_cast<int32_t>(std::floor(x)), iy = static_cast<int32_t>(std::floor(y));
  out.ox = ix + 0.5 - x, out.oy = iy + 0.5 - y;
  if (ix - half < 1 || iy - half < 1 || ix + half > f.w - 2 || iy + half > f.h - 2) return false;
  const int32_t n = 2 * half + 1;
  out.t.resize(static_cast<size_t>(n) * n), out.w.resize(out.t.size());
  const double s = 0.5 * half, k = -0.5 / (s * s);
  size_t i = 0;
  for (int32_t dy = -half; dy <= half; ++dy)
    for (int32_t dx = -half; dx <= half; ++dx, ++i) {
      out.t[i] = f.img[static_cast<size_t>(iy + dy) * f.w + ix + dx];
      const double ex = out.ox + dx, ey = out.oy + dy;
      out.w[i] = static_cast<float>(std::exp(k * (ex * ex + ey * ey)));
    }
  return true;
}

namespace {

constexpr int kWarpParams = 10;  // place, gain, bias, affine and perspective terms
constexpr int32_t kMinPerspectiveHalf = 10;
// Footage whose alignments over its first kCleanFrames frames correlate
// kCleanCorr or more at the median (clean, sharp frames) takes the
// perspective terms and the check of the pattern's halves. On noisy, blurred
// footage (a handheld walk: 0.989-0.994) both fit the noise and the changing smear
// instead, and trackers ended by the check were missed more than their drift
// hurt (focal 0.02 -> 0.1 %). Judging goes on past kCleanFrames until
// kCleanMinAligned alignments are seen; footage with fewer counts as clean.
constexpr double kCleanCorr = 0.997;
constexpr int32_t kCleanFrames = 8;
constexpr size_t kCleanMinAligned = 100;
// The pattern half-size on footage that is not clean: about 1/60 of the
// frame's height (18 px at 1080p, against 14). The noise and the changing
// smear move a smaller pattern's place by tenths of a pixel, and their
// errors biased a handheld walk's focal (0.068 -> 0.007 %).
int32_t NoisyHalfSize(int32_t height) { return static_cast<int32_t>(std::lround(height / 60.0)); }

// A pattern sample under the warp: its offset (dx, dy) from the point, the
// warp's denominator d, and where it lands from the warp's place (ux, uy).
struct WarpedSample {
  double dx, dy, d, ux, uy;
};

// Calls fn(sample index, warped sample, value, gradient x, y) for each
// pattern sample at its place in the frame under the warp; false when one
// falls outside the frame.
template <class Fn>
bool ForEachWarped(const RefinePattern& p, const RefineFrame& f, const RefineWarp& w, Fn&& fn) {
  size_t i = 0;
  for (int32_t iy = -p.half; iy <= p.half; ++iy)
    for (int32_t ix = -p.half; ix <= p.half; ++ix, ++i) {
      WarpedSample s;
      s.dx = p.ox + ix, s.dy = p.oy + iy;
      s.d = 1 + w.p[0] * s.dx + w.p[1] * s.dy;
      s.ux = ((1 + w.a[0]) * s.dx + w.a[1] * s.dy) / s.d, s.uy = (w.a[2] * s.dx + (1 + w.a[3]) * s.dy) / s.d;
      float v, gx, gy;
      if (!Sample(f, w.x + s.ux, w.y + s.uy, v, gx, gy)) return false;
      fn(i, s, v, gx, gy);
    }
  return true;
}

// The samples of a pattern's geometry under one warp (its place, affine and
// perspective terms), kept for the next pass at the same warp: the cost of an
// accepted step, the next normal equations, the robust weights and the
// correlation all read the same samples.
struct WarpSamples {
  struct At {
    WarpedSample s;
    float v, gx, gy;
  };
  bool filled = false, inside = false;
  const RefineFrame* f = nullptr;
  double key[10] = {};
  int32_t half = 0;
  std::vector<At> at;

  static void Key(const RefinePattern& p, const RefineWarp& w, double k[10]) {
    k[0] = w.x, k[1] = w.y, k[2] = w.a[0], k[3] = w.a[1], k[4] = w.a[2], k[5] = w.a[3];
    k[6] = w.p[0], k[7] = w.p[1], k[8] = p.ox, k[9] = p.oy;
  }
  bool Holds(const RefinePattern& p, const RefineFrame& frame, const RefineWarp& w) const {
    if (!filled || f != &frame || half != p.half) return false;
    double k[10];
    Key(p, w, k);
    for (int j = 0; j < 10; ++j)
      if (!(k[j] == key[j]) || std::signbit(k[j]) != std::signbit(key[j])) return false;
    return true;
  }
  // Samples p under w in frame (unless already held); false when one falls outside.
  bool Fill(const RefinePattern& p, const RefineFrame& frame, const RefineWarp& w) {
    if (Holds(p, frame, w)) return inside;
    filled = true, f = &frame, half = p.half;
    Key(p, w, key);
    at.resize(p.t.size());
    inside = ForEachWarped(p, frame, w, [&](size_t i, const WarpedSample& s, float v, float gx, float gy) {
      at[i] = {s, v, gx, gy};
    });
    return inside;
  }
};

// Two sample sets: the one at the current warp and one for a trial step.
struct SampleCache {
  WarpSamples slot[2];
  int cur = 0;
  WarpSamples& Cur() { return slot[cur]; }
  WarpSamples& Trial() { return slot[1 - cur]; }
  void Accept() { cur = 1 - cur; }
  // The set at w: the current one, or the trial one made current.
  WarpSamples& At(const RefinePattern& p, const RefineFrame& f, const RefineWarp& w) {
    if (!Cur().Holds(p, f, w) && Trial().Holds(p, f, w)) Accept();
    Cur().Fill(p, f, w);
    return Cur();
  }
};

}  // namespace

namespace {

// Weighted sum of squared differences of the pattern and the warped frame
// sampled in ws.
double WarpCost(const RefinePattern& p, const RefineWarp& w, const WarpSamples& ws) {
  double c = 0;
  for (size_t i = 0; i < ws.at.size(); ++i) {
    const double r = p.t[i] - (w.gain * ws.at[i].v + w.bias);
    c += p.w[i] * r * r;
  }
  return c;
}

// Adds each sample's terms to the normal equations A x = b over the first N
// parameters (A's lower triangle).
template <int N>
void NormalEquations(const RefinePattern& p, const RefineWarp& w, const WarpSamples& ws, double* A, double* b) {
  const double g = w.gain;
  for (size_t i = 0; i < ws.at.size(); ++i) {
    const WarpSamples::At& q = ws.at[i];
    const WarpedSample& s = q.s;
    const double v = q.v, gx = q.gx, gy = q.gy;
    const double r = p.t[i] - (g * v + w.bias), wt = p.w[i];
    double J[N];
    J[0] = g * gx, J[1] = g * gy, J[2] = v, J[3] = 1.0;
    if constexpr (N > 4) {
      const double ex = g * gx / s.d, ey = g * gy / s.d;
      J[4] = ex * s.dx, J[5] = ex * s.dy, J[6] = ey * s.dx, J[7] = ey * s.dy;
      if constexpr (N > 8) {
        const double eu = -(ex * s.ux + ey * s.uy);
        J[8] = eu * s.dx, J[9] = eu * s.dy;
      }
    }
    for (int a = 0; a < N; ++a) {
      const double ja = wt * J[a];
      b[a] += ja * r;
      for (int c = 0; c <= a; ++c) A[a * N + c] += ja * J[c];
    }
  }
}

// Gauss-Newton steps over the first n of (x, y, gain, bias, a0..a3, p0, p1) with the
// step halved while it raises the cost. Answers false when a limit is broken;
// converged is set when the position settles. cache holds the samples at w
// on return.
bool GaussNewton(const RefinePattern& p, const RefineFrame& f, RefineWarp& w, int n, int32_t iterations,
                 bool& converged, SampleCache& cache) {
  converged = false;
  if (!cache.At(p, f, w).inside) return false;
  double cost = WarpCost(p, w, cache.Cur());
  for (int32_t it = 0; it < iterations; ++it) {
    double A[kWarpParams * kWarpParams] = {}, b[kWarpParams] = {};
    const WarpSamples& ws = cache.Cur();
    if (n == 4)
      NormalEquations<4>(p, w, ws, A, b);
    else if (n == 8)
      NormalEquations<8>(p, w, ws, A, b);
    else
      NormalEquations<kWarpParams>(p, w, ws, A, b);
    for (int a = 0; a < n; ++a)
      for (int c = a + 1; c < n; ++c) A[a * n + c] = A[c * n + a];
    for (int a = 0; a < n; ++a) A[a * n + a] *= 1.0 + 1e-6;
    if (!SolveSpd(A, b, n)) return false;
    // Full steps overshoot on small patterns of fine detail (a scale change
    // the start does not hold): halve the step while the cost rises.
    RefineWarp next;
    double nextCost = 0, s = 1;
    bool better = false;
    for (int k = 0; k < 6 && !better; ++k, s *= 0.5) {
      next = w;
      next.x += s * b[0], next.y += s * b[1];
      next.gain += s * b[2], next.bias += s * b[3];
      for (int k2 = 4; k2 < n && k2 < 8; ++k2) next.a[k2 - 4] += s * b[k2];
      for (int k2 = 8; k2 < n; ++k2) next.p[k2 - 8] += s * b[k2];
      WarpSamples& trial = cache.Trial();
      if (trial.Fill(p, f, next)) {
        nextCost = WarpCost(p, next, trial);
        better = nextCost <= cost;
      }
    }
    const double move = (std::fabs(b[0]) + std::fabs(b[1])) * s * 2;
    if (!better) {
      // No step lowers the cost: at the minimum as far as samples tell.
      converged = std::fabs(b[0]) + std::fabs(b[1]) < 1e-1;
      return true;
    }
    w = next, cost = nextCost;
    cache.Accept();
    if (!(std::fabs(b[0]) < 4 && std::fabs(b[1]) < 4) || !(w.gain > 0.2 && w.gain < 5)) return false;
    const double det = (1 + w.a[0]) * (1 + w.a[3]) - w.a[1] * w.a[2];
    if (!(det > 0.25 && det < 4)) return false;
    // The perspective terms may change the scale across the pattern by a
    // third at most.
    if (!((std::fabs(w.p[0]) + std::fabs(w.p[1])) * p.half < 0.33)) return false;
    if (move < 1e-4) {
      converged = true;
      return true;
    }
  }
  return true;
}

// Pixels of the pattern that the warp does not fit weigh less: Huber's
// weights, residuals past kRobustCut times their spread (from their median
// absolute size, at least kRobustFloor grey levels) count by their size's
// inverse. A side of the pattern on another surface moving otherwise (a box's
// side beside the ground's detail) pulled the whole pattern off its point, by
// 0.3 px along a dolly's 120 frames (the solve's focal 0.05 % off). (Tukey's
// weights, which drop such pixels, left a zoom's centres five times as far off.)
constexpr double kRobustCut = 2.0;
constexpr double kRobustFloor = 0.5;
constexpr int32_t kRobustRounds = 2;

// q: pattern p with its weights times the Huber weights of the residuals
// under w; false when a sample leaves the frame.
bool RobustWeights(const RefinePattern& p, const RefineFrame& f, const RefineWarp& w, RefinePattern& q,
                   SampleCache& cache) {
  const WarpSamples& ws = cache.At(p, f, w);
  if (!ws.inside) return false;
  std::vector<float> res(p.t.size()), size;
  size.reserve(res.size());
  for (size_t i = 0; i < res.size(); ++i) {
    res[i] = static_cast<float>(p.t[i] - (w.gain * ws.at[i].v + w.bias));
    if (p.w[i] > 0.1f) size.push_back(std::fabs(res[i]));
  }
  if (size.empty()) return true;
  std::nth_element(size.begin(), size.begin() + size.size() / 2, size.end());
  const double cut = kRobustCut * std::max(kRobustFloor, 1.4826 * size[size.size() / 2]);
  for (size_t i = 0; i < res.size(); ++i) {
    const double r = std::fabs(res[i]);
    q.w[i] = p.w[i] * static_cast<float>(r > cut ? cut / r : 1.0);
  }
  return true;
}

// AlignRefinePattern with the samples kept in cache.
bool AlignWith(const RefinePattern& p, const RefineFrame& f, RefineWarp& warp, double minCorr, double* corr,
               bool perspective, SampleCache& cache) {
  RefineWarp w = warp;
  bool converged = false;
  // Place first (shift, gain and offset), then the whole warp: the affine
  // terms of a small pattern pull the first steps astray while the place is
  // still off.
  if (!GaussNewton(p, f, w, 4, 10, converged, cache)) return false;
  // Patterns under kMinPerspectiveHalf do not hold the perspective terms
  // well: on a 480 x 270 dolly the fit wandered (focal 0.03 -> 0.1 % off).
  perspective = perspective && p.half >= kMinPerspectiveHalf;
  if (!GaussNewton(p, f, w, perspective ? kWarpParams : kWarpParams - 2, 30, converged, cache) || !converged) return false;
  if (perspective) {
    // Again with the pixels that do not fit weighed down (see kRobustCut).
    RefinePattern q = p;
    for (int32_t round = 0; round < kRobustRounds; ++round) {
      if (!RobustWeights(p, f, w, q, cache)) return false;
      if (!GaussNewton(q, f, w, kWarpParams, 30, converged, cache) || !converged) return false;
    }
  }
  // Weighted correlation (over the pattern's own weights) of the pattern and the warped frame.
  const WarpSamples& ws = cache.At(p, f, w);
  if (!ws.inside) return false;
  double sw = 0, st = 0, sv = 0, stt = 0, svv = 0, stv = 0;
  for (size_t i = 0; i < ws.at.size(); ++i) {
    const double wt = p.w[i], t = p.t[i], v = ws.at[i].v;
    sw += wt, st += wt * t, sv += wt * v, stt += wt * t * t, svv += wt * v * v, stv += wt * t * v;
  }
  const double ct = stt - st * st / sw, cv = svv - sv * sv / sw, ctv = stv - st * sv / sw;
  const double c = ct > 0 && cv > 0 ? ctv / std::sqrt(ct * cv) : 0.0;
  if (corr) *corr = c;
  if (c < minCorr) return false;
  warp = w;
  return true;
}

}  // namespace

bool AlignRefinePattern(const RefinePattern& p, const RefineFrame& f, RefineWarp& warp, double minCorr,
                        double* corr, bool perspective) {
  SampleCache cache;
  return AlignWith(p, f, warp, minCorr, corr, perspective, cache);
}

int32_t RefineHalfSize(int32_t height) { return std::max(6, static_cast<int32_t>(std::lround(height / 80.0))); }

namespace {

constexpr double kMinCorr = 0.9;  // weighted correlation of an accepted alignment
// Pixels between the blip and the aligned pattern: patterns across an
// occluding edge slide along it, more than the blips' own error. Under a
// zoom, noise or blur the pattern also drifts off its surface point by
// fractions of a pixel over long stretches: a bound of a whole pixel kept
// those frames and biased the solve's focal length.
constexpr double kMaxShift = 0.6;
// Pixels a trail kept as found may depart from its last step.
constexpr double kMaxTrailJump = 3.0;
// An alignment whose misfit (1 - correlation) is more than kMisfitJump times
// the most of the track's earlier ones (at least kMisfitFloor) sees something
// new over the pattern: an occluder's edge that would pull it aside.
constexpr double kMisfitJump = 4.0;
constexpr double kMisfitFloor = 0.005;
// A tracker lost, or whose blip trail ends, is followed on through frames the
// other trackers left short (a burst of motion blur ends most trails and
// alignments at once; see BridgeShortFrames): its first pattern is aligned from
// where its own motion leads, with a looser correlation and blip distance for
// at most kMaxBridge frames, until the strict checks hold again for
// kBridgeConfirm frames; past the trail's end for at most kMaxBeyond frames.
// Only trackers aligned kBridgeMinAligned times before.
constexpr double kBridgeCorr = 0.8;
constexpr double kBridgeShift = 3.0;
constexpr int32_t kMaxBridge = 8;
constexpr int32_t kMaxBeyond = 12;
constexpr int32_t kBridgeConfirm = 3;
constexpr int32_t kBridgeMinAligned = 3;
constexpr int32_t kFollowSearch = 10;  // pixels searched around a follow's prediction
// Pixels the two halves of a pattern (left and right, top and bottom), each
// placed alone from the whole pattern's warp, may lie apart. Halves that part
// see two motions (a depth edge inside the pattern) or a warp that no longer
// fits the view, and the whole pattern drifts off its surface point along
// the track (up to half a pixel under a zoom while the correlation stays
// high); such a frame ends the tracker.
constexpr double kMaxHalvesApart = 0.15;
constexpr int32_t kHalfIterations = 6;

// The pattern half-size at (x, y): the full one, or near the frame's edges
// the largest that fits with a pixel to spare, at least kMinHalf. (Trails
// along an edge otherwise stayed as found, a few tenths of a pixel off.)
constexpr int32_t kMinHalf = 6;
int32_t FittingHalf(const RefineFrame& f, double x, double y, int32_t half) {
  const int32_t ix = static_cast<int32_t>(std::floor(x)), iy = static_cast<int32_t>(std::floor(y));
  const int32_t room = std::min({ix - 2, iy - 2, f.w - 4 - ix, f.h - 4 - iy});
  return room >= half ? half : std::max(room, std::min(kMinHalf, half));
}

// A frame followed past the loss of a tracker: where the pattern aligned,
// the record it had, and whether only the looser checks held.
struct BridgeFrame {
  int32_t f = 0;
  double u = 0, v = 0;  // the tracker's own units
  uint32_t flags = 0;
  double fom = 0;
  bool loose = false;
  bool beyond = false;  // past the trail's end
};

// The follow of a lost tracker, kept aside until the coverage is known.
struct Bridge {
  bool on = false, done = false;
  RefineWarp warp;   // the last place followed, at frame at
  int32_t at = -1;
  double vx = 0, vy = 0;  // its motion, pixels a frame
  int32_t loose = 0, strictAfter = 0, beyond = 0;
  bool offTrail = false;  // the trail's blips are another point's
  std::vector<BridgeFrame> frames;
};

struct RefineTrack {
  int32_t t = -1, first = 0, last = -1;
  int32_t half = 0;  // the full pattern half-size
  bool started = false, alive = true;
  bool asFound = false;  // no frame aligned after the pattern's: the trail is kept as found
  // Every frame tried after the pattern's aligned it well away from the blips:
  // the trail follows something else (a corner made by an occluding edge,
  // sliding along it), and is dropped instead of kept as found.
  bool elsewhere = true;
  bool reseeded = false;  // the pattern was made again on the frame after the first
  int32_t aligned = 0;
  std::vector<float> corr;  // the correlations aligned while the footage is judged
  int32_t patternFrame = -1;
  double misfit = 0;  // the most 1 - correlation of the frames aligned so far
  RefinePattern pattern;
  RefineWarp warp;
  double blipX = 0, blipY = 0;  // the previous frame's blip, pixels
  int32_t alignedAt = -1, prevAt = -1;  // the last two frames aligned
  double prevX = 0, prevY = 0;          // the place at prevAt
  uint32_t flags = 0;                   // the last valid record's
  Bridge bridge;
};

// True when the pattern's halves (left and right, top and bottom), each
// placed alone by place, gain and offset from the whole pattern's warp w, lie
// more than kMaxHalvesApart pixels apart, or one cannot be placed.
bool HalvesApart(const RefinePattern& p, const RefineFrame& f, const RefineWarp& w, SampleCache& cache) {
  RefinePattern half = p;
  // Every half starts from the samples at w.
  if (!cache.At(p, f, w).inside) return true;
  const WarpSamples base = cache.Cur();
  double at[4][2];
  for (int32_t k = 0; k < 4; ++k) {
    size_t i = 0;
    for (int32_t iy = -p.half; iy <= p.half; ++iy)
      for (int32_t ix = -p.half; ix <= p.half; ++ix, ++i) {
        const double d = k < 2 ? p.ox + ix : p.oy + iy;
        half.w[i] = (k % 2 == 0) == (d < 0) ? p.w[i] : 0.0f;
      }
    RefineWarp h = w;
    bool converged = false;
    if (k > 0 && !cache.Cur().Holds(p, f, w) && !cache.Trial().Holds(p, f, w)) cache.Trial() = base;
    if (!GaussNewton(half, f, h, 4, kHalfIterations, converged, cache)) return true;
    at[k][0] = h.x, at[k][1] = h.y;
  }
  return std::hypot(at[0][0] - at[1][0], at[0][1] - at[1][1]) > kMaxHalvesApart ||
         std::hypot(at[2][0] - at[3][0], at[2][1] - at[3][1]) > kMaxHalvesApart;
}

// The whole-pixel shift within radius pixels of the warp's place where the
// pattern's weighted correlation with the frame (nearest pixels) is highest;
// false when no shift fits inside the frame.
bool CoarseShift(const RefinePattern& p, const RefineFrame& f, RefineWarp& w, int32_t radius) {
  const int32_t cx = static_cast<int32_t>(std::floor(w.x + p.ox)), cy = static_cast<int32_t>(std::floor(w.y + p.oy));
  double best = -2;
  int32_t bx = 0, by = 0;
  double sw = 0, st = 0, stt = 0;
  for (size_t i = 0; i < p.t.size(); ++i) sw += p.w[i], st += p.w[i] * p.t[i], stt += p.w[i] * p.t[i] * p.t[i];
  const double ct = stt - st * st / sw;
  for (int32_t sy = -radius; sy <= radius; ++sy)
    for (int32_t sx = -radius; sx <= radius; ++sx) {
      const int32_t x0 = cx + sx - p.half, y0 = cy + sy - p.half;
      if (x0 < 0 || y0 < 0 || x0 + 2 * p.half >= f.w || y0 + 2 * p.half >= f.h) continue;
      double sv = 0, svv = 0, stv = 0;
      size_t i = 0;
      for (int32_t dy = 0; dy <= 2 * p.half; ++dy) {
        const float* row = f.img.data() + static_cast<size_t>(y0 + dy) * f.w + x0;
        for (int32_t dx = 0; dx <= 2 * p.half; ++dx, ++i) {
          const double v = row[dx], wt = p.w[i];
          sv += wt * v, svv += wt * v * v, stv += wt * p.t[i] * v;
        }
      }
      const double cv = svv - sv * sv / sw, ctv = stv - st * sv / sw;
      const double c = ct > 0 && cv > 0 ? ctv / std::sqrt(ct * cv) : -1;
      if (c > best) best = c, bx = sx, by = sy;
    }
  if (best < -1) return false;
  w.x += bx, w.y += by;
  return true;
}

// One frame over every track: the alignment into the tracks' own records;
// status 1 aligned, 2 failed, 3 aligned with the pattern made again on the
// second frame (the first frame's aligns with nothing after it, and is
// dropped), 0 nothing to do.
class RefineFrameTask final : public ParallelTask {
 public:
  RefineFrameTask(TrkAxs& axs, std::vector<RefineTrack>& tracks, const RefineFrame& f, int32_t frame,
                  std::vector<uint8_t>& status, int32_t clean)
      : axs_(axs), tracks_(tracks), f_(f), frame_(frame), status_(status), clean_(clean != 0), judging_(clean < 0) {}
  void Run(int first, int count, int) override {
    SampleCache cache;
    const double W = f_.w, H = f_.h;
    for (int i = first; i < first + count; ++i) {
      RefineTrack& r = tracks_[static_cast<size_t>(i)];
      uint8_t& st = status_[static_cast<size_t>(i)];
      st = 0;
      if (frame_ < r.first) continue;
      if (frame_ > r.last) {
        // Past the trail's end: followed on without blips.
        if (r.asFound || r.bridge.done || r.aligned < kBridgeMinAligned) continue;
        if (!r.bridge.on && r.alive) StartBridge(r, r.warp, r.alignedAt);
        if (r.bridge.on) Follow(r, nullptr, r.flags, 0.0, cache);
        continue;
      }
      const TrackerHist h = axs_.GetTrkHist(r.t, frame_);
      if (!(h.flags & TRK_VALID) || r.asFound) continue;
      r.flags = h.flags;
      const double bx = (h.u + 1.0) * W / 2, by = (h.v + 1.0) * H / 2;
      if (!r.alive) {
        st = 2;
        const double blip[2] = {bx, by};
        if (r.bridge.on && !r.bridge.done) Follow(r, r.bridge.offTrail ? nullptr : blip, h.flags, h.fom, cache);
        continue;
      }
      if (!r.started) {
        // The first frame defines the surface point: its pattern, kept as is.
        if (!MakeRefinePattern(f_, bx, by, FittingHalf(f_, bx, by, r.half), r.pattern)) continue;
        r.started = true;
        r.patternFrame = frame_;
        r.warp = RefineWarp{};
        r.warp.x = bx, r.warp.y = by;
        r.blipX = bx, r.blipY = by;
        continue;
      }
      // From the last aligned place, moved as the blips moved.
      RefineWarp w = r.warp;
      w.x += bx - r.blipX, w.y += by - r.blipY;
      r.blipX = bx, r.blipY = by;
      double corr = 0;
      // The first alignment is affine (little view change yet); the
      // correlations tell how clean the footage is (see CleanFootage).
      const bool roughly = AlignWith(r.pattern, f_, w, kBridgeCorr, &corr, clean_ && r.aligned > 0, cache);
      const bool strict = roughly && Strict(r, w, corr, bx, by) && !(clean_ && HalvesApart(r.pattern, f_, w, cache));
      if (strict && judging_) r.corr.push_back(static_cast<float>(corr));
      if (!strict && r.aligned == 0) r.elsewhere = r.elsewhere && roughly && corr >= kMinCorr;
      if (strict) {
        r.misfit = std::max(r.misfit, 1 - corr);
        r.prevAt = r.alignedAt, r.prevX = r.warp.x, r.prevY = r.warp.y;
        r.warp = w;
        r.alignedAt = frame_;
        st = r.reseeded && r.aligned == 0 ? 3 : 1;
        ++r.aligned;
      } else if (r.aligned == 0 && !r.reseeded && r.patternFrame == r.first && frame_ < r.last &&
                 MakeRefinePattern(f_, bx, by, FittingHalf(f_, bx, by, r.half), r.pattern)) {
        // The first frame's pattern aligns with nothing after it: that blip
        // may not be the point the trail follows (an occluder's edge crossing
        // it, say). The pattern is made again here; the first frame is
        // dropped once the next frame aligns with it.
        r.reseeded = true;
        r.patternFrame = frame_;
        r.warp = RefineWarp{};
        r.warp.x = bx, r.warp.y = by;
      } else if (r.aligned == 0) {
        // Not even the frame after the pattern's aligns: ending here would
        // leave a one-frame tracker, so the blip trail stays as it was found
        // (dropped at the end when the pattern aligned well elsewhere).
        r.asFound = true;
      } else {
        // Lost: this frame and the rest of the trail are no longer tracked.
        // (Holes left in a trail instead made the zoom-and-distortion solve
        // of a rendered truck diverge.)
        r.alive = false;
        st = 2;
        if (r.aligned >= kBridgeMinAligned) {
          StartBridge(r, r.warp, r.alignedAt);
          const double blip[2] = {bx, by};
          Follow(r, blip, h.flags, h.fom, cache);
        }
      }
    }
  }

 private:
  // The checks of an aligned frame: correlation, distance from the blip, and
  // no misfit far above the track's earlier ones.
  static bool Strict(const RefineTrack& r, const RefineWarp& w, double corr, double bx, double by) {
    return corr >= kMinCorr && std::hypot(w.x - bx, w.y - by) <= kMaxShift &&
           (r.aligned == 0 || 1 - corr <= kMisfitJump * std::max(r.misfit, kMisfitFloor));
  }

  // The follow starts at the last place aligned, moving as the last two
  // aligned frames moved.
  static void StartBridge(RefineTrack& r, const RefineWarp& w, int32_t at) {
    Bridge& b = r.bridge;
    b.on = true;
    b.warp = w, b.at = at;
    if (r.prevAt >= 0 && at > r.prevAt) b.vx = (w.x - r.prevX) / (at - r.prevAt), b.vy = (w.y - r.prevY) / (at - r.prevAt);
  }

  // One frame of a follow (blip: the trail's blip here, or none past the
  // trail): aligned from where the motion leads, else from the blip. Strict
  // frames after the loose ones confirm it; a failure, a loose frame after
  // strict ones, or too many loose frames end it.
  void Follow(RefineTrack& r, const double* blip, uint32_t flags, double fom, SampleCache& cache) const {
    Bridge& b = r.bridge;
    if (!blip && ++b.beyond > kMaxBeyond) {
      b.done = true;
      return;
    }
    const double dt = frame_ - b.at;
    RefineWarp w = b.warp;
    w.x += b.vx * dt, w.y += b.vy * dt;
    double corr = 0;
    const RefineWarp start = w;
    bool ok = AlignWith(r.pattern, f_, w, kBridgeCorr, &corr, false, cache);
    const auto dist = [&](const RefineWarp& x) { return blip ? std::hypot(x.x - blip[0], x.y - blip[1]) : 0.0; };
    if (blip && (!ok || dist(w) > kBridgeShift)) {
      w = start;
      w.x = blip[0], w.y = blip[1];
      ok = AlignWith(r.pattern, f_, w, kBridgeCorr, &corr, false, cache);
    }
    if (!ok) {
      // The motion changed more than the alignment reaches: the best whole
      // pixel shift around the prediction first.
      w = start;
      ok = CoarseShift(r.pattern, f_, w, kFollowSearch) &&
           AlignWith(r.pattern, f_, w, kBridgeCorr, &corr, false, cache);
    }
    if (blip && ok && dist(w) > kBridgeShift && corr >= kMinCorr) {
      // The pattern is plainly elsewhere: the trail went on from another
      // point here, and the follow goes on without it.
      b.offTrail = true;
      blip = nullptr;
      if (++b.beyond > kMaxBeyond) {
        b.done = true;
        return;
      }
    }
    const bool strict = ok && corr >= kMinCorr && dist(w) <= kMaxShift &&
                        1 - corr <= kMisfitJump * std::max(r.misfit, kMisfitFloor);
    const bool loose = ok && dist(w) <= kBridgeShift && b.strictAfter == 0 && b.loose < kMaxBridge;
    if (!strict && !loose) {
      b.done = true;
      return;
    }
    b.frames.push_back({frame_, 2 * w.x / f_.w - 1, 2 * w.y / f_.h - 1, flags, fom, !strict, !blip});
    if (strict)
      ++b.strictAfter;
    else
      ++b.loose;
    b.vx = (w.x - b.warp.x) / dt, b.vy = (w.y - b.warp.y) / dt;
    b.warp = w, b.at = frame_;
  }

  TrkAxs& axs_;
  std::vector<RefineTrack>& tracks_;
  const RefineFrame& f_;
  int32_t frame_;
  std::vector<uint8_t>& status_;
  bool clean_;    // the footage is clean (CleanFootage)
  bool judging_;  // not judged yet
};

// Frame f of tracker t no longer tracked: no key, not valid.
void Untrack(TrkAxs& axs, int32_t t, int32_t f, const TrackerHist& h) {
  const int32_t k = axs.FindTrkKey(t, f);
  if (k >= 0) axs.DelTrkKey(t, k);
  axs.SetTrkFrame(t, f, h.flags & ~(TRK_VALID | TRK_KEY | TRK_ENABLED), Point(h.u, h.v), 0, true);
}

// Runs edit on tracker t with its lock lifted, the lock put back after.
template <class Fn>
void Unlocked(SceneDoc& doc, int32_t t, Fn&& edit) {
  const int32_t locked = TrackerRow(doc, t).Int(TRACKER_DONE, 0);
  TrackerEdit(doc, t).SetLocked(false);
  edit();
  TrackerEdit(doc, t).SetLocked(locked != 0);
}

// A trail kept as found was never checked against its pattern: it ends at
// the first frame whose step departs from the step before by more than
// kMaxTrailJump pixels (a blip linked from another point). A trail of two
// frames has no step to check it by and is dropped (in a burst of motion
// blur such pairs were mostly blips of two points linked). With drop the
// whole trail goes.
void EndTrailAtJump(SceneDoc& doc, TrkAxs& axs, int32_t t, int32_t first, int32_t last, int32_t W, int32_t H,
                    bool drop) {
  double px[2] = {0, 0}, py[2] = {0, 0};
  int32_t seen = 0, cut = -1, valid = 0;
  for (int32_t f = first; f <= last && cut < 0; ++f) {
    const TrackerHist h = axs.GetTrkHist(t, f);
    if (!(h.flags & TRK_VALID)) {
      seen = 0;  // no prediction across a gap
      continue;
    }
    ++valid;
    const double x = (h.u + 1.0) * W / 2, y = (h.v + 1.0) * H / 2;
    if (seen >= 2 && std::hypot(x - (2 * px[1] - px[0]), y - (2 * py[1] - py[0])) > kMaxTrailJump) cut = f;
    px[0] = px[1], py[0] = py[1], px[1] = x, py[1] = y;
    ++seen;
  }
  if (cut < 0 && (valid < 3 || drop)) cut = first;
  if (cut < 0) return;
  Unlocked(doc, t, [&] {
    for (int32_t f = cut; f <= last; ++f) {
      const TrackerHist h = axs.GetTrkHist(t, f);
      if (h.flags & TRK_VALID) Untrack(axs, t, f, h);
    }
  });
}

}  // namespace

namespace {

// Whether the footage is clean, from the correlations of the alignments so
// far (see kCleanCorr): 1 clean, 0 not, -1 with fewer than kCleanMinAligned.
int32_t CleanFootage(const std::vector<RefineTrack>& tracks) {
  std::vector<float> corr;
  for (const RefineTrack& r : tracks) corr.insert(corr.end(), r.corr.begin(), r.corr.end());
  if (corr.size() < kCleanMinAligned) return -1;
  std::nth_element(corr.begin(), corr.begin() + corr.size() / 2, corr.end());
  return corr[corr.size() / 2] >= kCleanCorr ? 1 : 0;
}

// A track's place and pattern frame after a judged frame.
struct JudgedWarp {
  double x, y;
  int32_t patternFrame;
};

// Refines the trackers (only those listed, when only is given); clean is the
// footage's judgement (CleanFootage), made here while it is -1 (and left -1,
// counting as clean, when too few trackers align to judge by).
int32_t RefineTrackers(SceneDoc& doc, BlipFrameSource& frames, int32_t object, ParallelTaskPool* pool,
                       const std::vector<int32_t>* only, std::vector<RefineTrack>& lost, int32_t& clean) {
  const int32_t shot = ObjectRow(doc, object).Int(OBJ_SHOT, 0);
  int32_t W = 0, H = 0;
  if (shot < 0 || !frames.FrameSize(doc, shot, W, H) || W <= 0 || H <= 0) return 0;
  TrkAxs& axs = Trk(doc);
  const int32_t half = RefineHalfSize(H);
  std::vector<RefineTrack> tracks;
  int32_t lo = INT32_MAX, hi = -1;
  for (int32_t i = 0; i < axs.NTrkInObj(object); ++i) {
    const int32_t t = axs.NthObjTrk(object, i);
    if (TrackerRow(doc, t).Blip() < 0) continue;
    if (only && std::find(only->begin(), only->end(), t) == only->end()) continue;
    RefineTrack r;
    r.t = t;
    r.half = half;
    const int32_t n = TrackerRow(doc, t).HistCount();
    for (int32_t f = 0; f < n; ++f)
      if (axs.GetTrkHist(t, f).flags & TRK_VALID) {
        if (r.last < 0) r.first = f;
        r.last = f;
      }
    if (r.last <= r.first) continue;
    lo = std::min(lo, r.first), hi = std::max(hi, r.last);
    tracks.push_back(std::move(r));
  }
  if (tracks.empty()) return 0;
  std::unique_ptr<Gray16Image, void (*)(Gray16Image*)> img(AllocGray16Image(W, H), FreeGray16Image);
  if (!img) return 0;
  RefineFrame prepared;
  std::vector<uint8_t> status(tracks.size());
  ParallelTaskPool* p = pool ? pool : ParallelPool();
  // Frame f aligned over every track; false when the frame cannot be read.
  auto alignFrame = [&](int32_t f) {
    if (!frames.Gray16(doc, shot, f, *img)) {
      for (RefineTrack& r : tracks) r.started = r.started && f > r.last;  // no pattern across a missing frame
      return false;
    }
    if (f < hi) frames.Request(shot, f + 1);
    PrepareRefineFrame(*img, prepared, p);
    RefineFrameTask task(axs, tracks, prepared, f, status, clean);
    if (p)
      p->Run(task, 0, static_cast<int>(tracks.size()), 1);
    else
      task.Run(0, static_cast<int>(tracks.size()), 0);
    return true;
  };
  // The frames aligned while the footage is judged.
  struct Judged {
    bool read;
    std::vector<uint8_t> status;
    std::vector<JudgedWarp> warps;
  };
  std::vector<Judged> judged;
  int32_t f = lo;
  if (clean < 0) {
    // The footage is judged on its first frames, nothing stored yet. Footage
    // judged not clean is refined again from the start; otherwise the
    // judged frames' alignments are what the refinement would make (it reads
    // nothing it stores) and are stored as they stand.
    const std::vector<RefineTrack> fresh = tracks;
    for (f = lo; f <= hi && (f <= lo + kCleanFrames || clean < 0); ++f) {
      judged.push_back({alignFrame(f), status, {}});
      for (const RefineTrack& r : tracks) judged.back().warps.push_back({r.warp.x, r.warp.y, r.patternFrame});
      if (f >= lo + kCleanFrames) clean = CleanFootage(tracks);
    }
    if (clean == 0) tracks = fresh, judged.clear(), f = lo;
  }
  if (clean == 0)
    for (RefineTrack& r : tracks) r.half = std::max(half, NoisyHalfSize(H));
  int32_t refined = 0;
  // Stores frame f's alignments.
  auto store = [&](int32_t f, const std::vector<uint8_t>& status, const std::vector<JudgedWarp>* warps) {
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (!status[i]) continue;
      const int32_t t = tracks[i].t;
      const double x = warps ? (*warps)[i].x : tracks[i].warp.x, y = warps ? (*warps)[i].y : tracks[i].warp.y;
      Unlocked(doc, t, [&] {
        if (status[i] == 3) {
          Untrack(axs, t, tracks[i].first, axs.GetTrkHist(t, tracks[i].first));
          tracks[i].first = warps ? (*warps)[i].patternFrame : tracks[i].patternFrame;
        }
        TrackerHist h = axs.GetTrkHist(t, f);
        if (status[i] != 2) {
          const Point pos(2 * x / W - 1, 2 * y / H - 1);
          if (axs.FindTrkKey(t, f) >= 0) axs.SetTrkKey(t, f, pos, true);
          axs.SetTrkFrame(t, f, h.flags, pos, h.fom, true);
          ++refined;
        } else {
          Untrack(axs, t, f, h);
        }
      });
    }
  };
  for (size_t k = 0; k < judged.size(); ++k)
    if (judged[k].read) store(lo + static_cast<int32_t>(k), judged[k].status, &judged[k].warps);
  for (; f <= hi; ++f)
    if (alignFrame(f)) store(f, status, nullptr);
  for (RefineTrack& r : tracks) {
    if (r.asFound) EndTrailAtJump(doc, axs, r.t, r.first, r.last, W, H, r.elsewhere);
    if (r.bridge.on) lost.push_back(std::move(r));
  }
  return refined;
}

// The trackers per frame that footage judged not clean is topped up to, from
// trails of kLateMinFrames frames or more. (A rendered handheld walk with
// blur and noise holds 16-37 a frame; with the top-up joining late, goals of
// 40, 50, 70, 100 and 150 took its camera centres 0.0193 % of the path off
// to 0.0175, 0.0174, 0.0162, 0.0145 and 0.0126 %, the focal 0.006 % to
// 0.003, 0.001, 0.006, 0.000 and 0.003 %; on a second seed the focal went
// to 0.009 % at 150.)
constexpr int32_t kLateGoal = 100;
constexpr int32_t kLateMinFrames = 10;

// Trackers of the object valid on each frame f, and on both f and f + 1.
struct FrameCover {
  std::vector<int32_t> on, links;
};
FrameCover CoverOf(SceneDoc& doc, int32_t object, int32_t frames) {
  TrkAxs& axs = Trk(doc);
  FrameCover c;
  c.on.assign(static_cast<size_t>(std::max(frames, 0)), 0);
  c.links = c.on;
  for (int32_t i = 0; i < axs.NTrkInObj(object); ++i) {
    const int32_t t = axs.NthObjTrk(object, i);
    if (t < 0) continue;
    const int32_t n = std::min(frames, TrackerRow(doc, t).HistCount());
    bool prev = false;
    for (int32_t f = 0; f < n; ++f) {
      const bool on = (axs.GetTrkHist(t, f).flags & TRK_VALID) != 0;
      c.on[static_cast<size_t>(f)] += on;
      if (prev && on) ++c.links[static_cast<size_t>(f - 1)];
      prev = on;
    }
  }
  return c;
}

// Trackers followed past their loss or their trail's end through short frames
// (linked to a neighbour by fewer than half the minimum of trackers per frame,
// or by fewer than the minimum where most trails break at once), and found
// again by their first pattern, get the frames followed.
// A follow that reaches no short frame, or whose loosely aligned frames are
// not all short, is not used. Answers the tracker-frames put back.
int32_t BridgeShortFrames(SceneDoc& doc, int32_t object, std::vector<RefineTrack>& lost) {
  const int32_t minimum = PeelMinTrackersPerFrame(doc, object);
  if (minimum <= 0 || lost.empty()) return 0;
  int32_t frames = 0;
  TrkAxs& axs = Trk(doc);
  for (int32_t i = 0; i < axs.NTrkInObj(object); ++i)
    frames = std::max(frames, TrackerRow(doc, axs.NthObjTrk(object, i)).HistCount());
  const FrameCover cover = CoverOf(doc, object, frames);
  // Link f is short when it holds fewer than half the minimum, or fewer than
  // the minimum and no more than half the trackers on frame f (most trails
  // break there at once).
  auto shortLink = [&](int32_t f) {
    const int32_t l = cover.links[static_cast<size_t>(f)];
    return 2 * l < minimum || (l < minimum && 2 * l <= cover.on[static_cast<size_t>(f)]);
  };
  // A frame is short when a link into it or out of it is.
  auto under = [&](int32_t f) {
    return (f > 0 && shortLink(f - 1)) || (f + 1 < frames && shortLink(f));
  };
  int32_t put = 0;
  for (const RefineTrack& r : lost) {
    const Bridge& b = r.bridge;
    if (b.strictAfter < kBridgeConfirm) continue;
    bool inside = true, needed = false;
    for (const BridgeFrame& bf : b.frames) {
      inside = inside && (!bf.loose || under(bf.f));
      needed = needed || under(bf.f);
    }
    if (!inside || !needed) continue;
    Unlocked(doc, r.t, [&] {
      int32_t end = r.last;
      for (const BridgeFrame& bf : b.frames) {
        const Point pos(bf.u, bf.v);
        if (bf.flags & TRK_KEY) axs.SetTrkKey(r.t, bf.f, pos, true);
        axs.SetTrkFrame(r.t, bf.f, bf.flags, pos, bf.fom, true);
        end = std::max(end, bf.f);
        ++put;
      }
      if (end > r.last) {
        axs.SetTrkEnabled(r.t, r.last + 1, true);
        axs.SetTrkEnabled(r.t, end + 1, false);
      }
    });
  }
  return put;
}

}  // namespace

int32_t RefineAutoTrackers(SceneDoc& doc, BlipFrameSource& frames, int32_t object, ParallelTaskPool* pool) {
  // Frames the refinement left under the peel's minimum of trackers (a burst
  // of motion blur ends many at once) get trackers from the blip trails not
  // yet used, refined in turn; where fewer than half the minimum remain, or
  // most trails break at once, trackers are followed through.
  std::vector<RefineTrack> lost;
  int32_t clean = -1;
  int32_t n = RefineTrackers(doc, frames, object, pool, nullptr, lost, clean);
  const std::vector<int32_t> added = PeelBlipsToCover(doc, object);
  if (!added.empty()) n += RefineTrackers(doc, frames, object, pool, &added, lost, clean);
  n += BridgeShortFrames(doc, object, lost);
  // Footage that is not clean keeps few, short tracks: frames get more from
  // the longer trails still unused, marked to join the solve late (placed from
  // the camera the others solve, and kept where they fit it).
  if (clean == 0) {
    const std::vector<int32_t> late = PeelBlipsToCover(doc, object, kLateGoal, kLateMinFrames);
    for (int32_t t : late) TrackerEdit(doc, t).SetLate(true);
    std::vector<RefineTrack> ended;
    if (!late.empty()) n += RefineTrackers(doc, frames, object, pool, &late, ended, clean);
  }
  return n;
}

int32_t RefineObjectAutoTrackers(SceneDoc& doc, int32_t object) {
  ShotTableFrames frames(DocShotCacheTable(doc));
  return RefineAutoTrackers(doc, frames, object);
}

int32_t RefinePatternHalf(const RefineFrame& f, double x, double y, bool clean) {
  const int32_t half = RefineHalfSize(f.h);
  return FittingHalf(f, x, y, clean ? half : std::max(half, NoisyHalfSize(f.h)));
}

bool RefineAlignmentTrusted(const RefinePattern& p, const RefineFrame& f, const RefineWarp& w, double corr,
                            double misfit, bool clean) {
  SampleCache cache;
  return corr >= kMinCorr && 1 - corr <= kMisfitJump * std::max(misfit, kMisfitFloor) &&
         !(clean && HalvesApart(p, f, w, cache));
}
