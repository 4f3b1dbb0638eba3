/*
 * Moves the control points of curves onto nearby image edges, frame by frame, and stores the
 * results as keys. For each wanted pair of curve and frame, TrackCurves calls CurveFitSetup to
 * copy the points and settings and fetch the image, CurveFitRun to iterate, and CurveFitFree to
 * release. The fit works on its own copy, so doc_lock is held only for the short reads and writes
 * around it. That mutex is not recursive: functions here that lock it must be called without it
 * held.
 */
#include "roto/curvetrack.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "foundation/threads.h"
#include "imaging/upsample.h"
#include "roto/curverows.h"
#include "roto/flexaxs.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/trkimage.h"

namespace {

CurveFrameSource gShotFrames;
// Not owned: a source set here has to outlive the fits that may still use it.
std::atomic<CurveFrameSource*> gSource{&gShotFrames};

constexpr double kMinStep = 1e-6;
// Measured in half image widths: 0.1 pixel on an image 2000 pixels wide.
constexpr double kConverged = 1e-4;
constexpr int32_t kMaxAccepted = 31;
constexpr int32_t kGrowAfter = 6;

int32_t Nearest(double v) { return static_cast<int32_t>(std::lround(v)); }

double Dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y; }
double Length(const Point& a) { return std::sqrt(Dot(a, a)); }

bool Matches(const FlexAxs& fx, int32_t curve, int32_t object) {
  // A negative object matches every curve.
  return object < 0 || fx.CurveObject(curve) == object;
}

bool KeyAllows(const FlexAxs& fx, int32_t curve, int32_t frame, int32_t keyMode) {
  if (keyMode == 1) return fx.IsCurveKeyAny(curve, frame);
  if (keyMode == -1) return !fx.IsCurveKeyAny(curve, frame);
  return true;
}

void Reinterpolate(SceneDoc& doc, const std::vector<int32_t>& curves) {
  std::lock_guard<std::mutex> hold(doc.doc_lock);
  FlexAxs fx(doc);
  for (int32_t c : curves) fx.InterpolateCurveCP(c, -1);
}

}  // namespace

void CurveFrameSource::ImageSize(SceneDoc& doc, int32_t shot, int32_t& width, int32_t& height) {
  ShotImageSizeAt(DocShotCacheTable(doc), shot, width, height);
}

// The caller owns the returned image; the fit releases it with FreeRgba16Image, so a replacement
// source must return images that can be freed that way.
Rgba16Image* CurveFrameSource::Frame(SceneDoc& doc, int32_t shot, int32_t frame) {
  ShotCacheRef cache = DocShotCacheTable(doc).At(shot);
  return cache ? GetShotFrameRgba16(*cache, frame, nullptr) : nullptr;
}

CurveFrameSource* SetCurveFrameSource(CurveFrameSource* source) {
  // Null selects the built-in source, and null is returned when that one was active, so a caller
  // can pass the result back later to restore the earlier state.
  CurveFrameSource* prev = gSource.exchange(source ? source : &gShotFrames);
  return prev == &gShotFrames ? nullptr : prev;
}
CurveFrameSource& CurrentCurveFrameSource() { return *gSource.load(); }

// ---------------------------------------------------------------- the fit

void CurveFitPrepare(CurveFit& fit, Rgba16Image* image, int32_t width, int32_t height, double aspect, double sigma,
                     int32_t searchWidth, double sharpness, double rejection, const std::vector<Point>& stored) {
  // The fit takes ownership of the image. Passing the one it already holds keeps it alive.
  if (fit.image && fit.image != image) FreeRgba16Image(fit.image);
  fit.image = image;
  fit.W = std::max(width, 1);
  fit.H = std::max(height, 1);
  fit.aspect = aspect > 0 ? aspect : static_cast<double>(fit.W) / fit.H;
  fit.invAspect = 1.0 / fit.aspect;
  // G is the number of rows that cover the same distance as one column. It is 1 for square pixels,
  // and also when aspect falls back to W / H.
  fit.G = fit.H * fit.aspect / fit.W;
  fit.invG = 1.0 / fit.G;
  fit.sigma = sigma > 0 ? sigma : kCurveFilterSize;
  fit.S = std::max(searchWidth, 1);
  fit.P = kCurveSamplesPerPixel;
  fit.n = static_cast<int32_t>(stored.size());
  fit.p.resize(stored.size());
  // Dividing y by the aspect puts both axes in half image widths, so lengths and perpendiculars
  // are true to the picture. TrackCurves multiplies it back before storing.
  for (size_t k = 0; k < stored.size(); ++k) fit.p[k] = Point(stored[k].x, stored[k].y * fit.invAspect);
  fit.d.assign(stored.size(), Point());
  fit.saved = fit.p;
  const int32_t SP = fit.S * fit.P;
  fit.w.resize(static_cast<size_t>(2 * SP + 1));
  for (int32_t i = 0; i <= 2 * SP; ++i) {
    // The weight is 1 at the centre and falls along a cosine to the rejection value. With
    // sharpness 1 and rejection 0.25 the outermost samples weigh 0.25; with sharpness 2 that floor
    // is reached halfway out, and the clamp holds it from there.
    const double R = std::clamp((i - SP) * sharpness / SP, -1.0, 1.0);
    fit.w[i] = (1.0 - rejection) * 0.5 * (std::cos(M_PI * R) + 1.0) + rejection;
  }
}

// A false return leaves the fit without an image and with n at 0, because everything is freed
// first and only CurveFitPrepare fills it again. One point with an empty track rejects the whole
// curve, as do fewer than two points.
bool CurveFitSetup(CurveFit& fit, SceneDoc& doc, int32_t curve, int32_t frame) {
  CurveFitFree(fit);
  fit.doc = &doc;
  fit.curve = curve;
  fit.frame = frame;
  std::vector<Point> stored;
  double sigma, sharp, reject, aspect;
  int32_t search;
  {
    std::lock_guard<std::mutex> hold(doc.doc_lock);
    const FlexAxs fx(doc);
    fit.object = fx.CurveObject(curve);
    if (fit.object < 0) return false;
    fit.shot = ObjectRow(doc, fit.object).Shot();
    if (fit.shot < 0 || fit.shot >= TableRows(doc, A_SHOT)) return false;
    const int32_t n = fx.CurvePointCount(curve);
    for (int32_t j = 0; j < n; ++j) {
      if (fx.CurveTrackLength(curve, j) == 0) return false;
      stored.push_back(fx.GetCurvePoint(curve, j, frame));
    }
    if (stored.size() < 2) return false;
    aspect = ShotRow(doc, fit.shot).Aspect(0.0);
    sigma = RowRead(doc, A_CURVE, curve).Dbl(CURVE_FILTSIZE, kCurveFilterSize);
    search = RowRead(doc, A_CURVE, curve).Int(CURVE_SRCHWID, kCurveSearchWidth);
    sharp = RowRead(doc, A_CURVE, curve).Dbl(CURVE_SHARP, kCurveSharpness);
    reject = RowRead(doc, A_CURVE, curve).Dbl(CURVE_REJECT, kCurveRejection);
  }
  // The lock is released by now, so fetching the image does not hold up other users of the
  // document.
  CurveFrameSource& source = CurrentCurveFrameSource();
  int32_t W = 0, H = 0;
  source.ImageSize(doc, fit.shot, W, H);
  Rgba16Image* image = source.Frame(doc, fit.shot, frame);
  if (!image || W <= 0 || H <= 0) {
    if (image) FreeRgba16Image(image);
    return false;
  }
  CurveFitPrepare(fit, image, W, H, aspect, sigma, search, sharp, reject, stored);
  return true;
}

void CurveFitFree(CurveFit& fit) {
  if (fit.image) FreeRgba16Image(fit.image);
  fit.image = nullptr;
  fit.n = 0;
  std::vector<Point>().swap(fit.p);
  std::vector<Point>().swap(fit.d);
  std::vector<Point>().swap(fit.saved);
  std::vector<double>().swap(fit.w);
}

// Correlates the image with the slope of a Gaussian along the unit vector m and sums the squared
// results of red, green and blue. Squaring makes a dark-to-light edge count the same as a
// light-to-dark one.
double EdgeResponse(const CurveFit& fit, const Point& point, const Point& m) {
  const Rgba16Image* img = fit.image;
  if (!img) return 0.0;
  // Pixel centres lie at whole numbers: with W = 100, x = 0 maps to 49.5 and x = -1 to -0.5.
  const double cx = (1.0 + point.x) * 0.5 * fit.W - 0.5;
  const double cy = (point.y * fit.aspect + 1.0) * 0.5 * fit.H - 0.5;
  // At 3.5 sigma the exponential is down to about 5e-6, so what lies beyond can be ignored.
  const int32_t rx = Nearest(3.5 * fit.sigma), ry = Nearest(3.5 * fit.sigma * fit.G);
  const int32_t x0 = Nearest(cx - rx), y0 = Nearest(cy - ry);
  const int32_t xa = std::max(x0, 0), xb = std::min(x0 + 2 * rx, img->width - 1);
  const int32_t ya = std::max(y0, 0), yb = std::min(y0 + 2 * ry, img->height - 1);
  if (xa > xb || ya > yb) return 0.0;
  const double inv = 1.0 / fit.sigma, scale = 1.0 / 65535.0;
  double s[3] = {0.0, 0.0, 0.0};
  for (int32_t y = ya; y <= yb; ++y) {
    // Rows are converted to column units, which keeps the kernel round in the picture when pixels
    // are not square.
    const double dy = (y - cy) * fit.invG;
    const uint16_t* px = img->Pixel(xa, y);
    for (int32_t x = xa; x <= xb; ++x, px += 4) {
      const double dx = x - cx;
      const double along = (dx * m.x + dy * m.y) * inv;
      const double across = (-dx * m.y + dy * m.x) * inv;
      const double K = along * std::exp(-(along * along + across * across));
      s[0] += K * px[0] * scale;
      s[1] += K * px[1] * scale;
      s[2] += K * px[2] * scale;
    }
  }
  // Scaled by the kernel's integral of |K| over the plane (sigma^2 sqrt(pi) G
  // in pixels), not by its sum over the sampled window: that sum swings by a
  // few per cent with the sub-pixel position and pulled every edge towards
  // the nearest pixel centre.
  const double norm = 1.995 / (fit.sigma * fit.sigma * std::sqrt(M_PI) * fit.G);
  for (double& v : s) v *= norm;
  return s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
}

double EdgeSearch(const CurveFit& fit, const Point& point, const Point& m) {
  const int32_t SP = fit.S * fit.P;
  const double spacing = 2.0 / (static_cast<double>(fit.P) * fit.W);
  std::vector<double> s(static_cast<size_t>(2 * SP + 1));
  // The samples lie 1 / P pixel apart and reach S pixels to either side.
  for (int32_t j = -SP; j <= SP; ++j) s[j + SP] = EdgeResponse(fit, point + m * (spacing * j), m);
  int32_t best = -1;
  double bestValue = 0.0;
  for (int32_t i = 1; i < 2 * SP; ++i) {
    // A strict test on the left and a loose one on the right take a flat top once, at its left
    // end. The two outermost samples cannot win, as a peak needs both neighbours.
    if (!(s[i] > s[i - 1] && s[i] >= s[i + 1])) continue;
    const double v = fit.w[i] * s[i];
    if (v > bestValue) {
      bestValue = v;
      best = i;
    }
  }
  if (best < 0) return 0.0;
  // Vertex of the parabola through the peak and its neighbours, from the unweighted responses. For
  // 0.6, 1.0, 0.8, L is -0.4 and R is -0.2, so r is about 0.17 of a sample to the right.
  const double L = s[best - 1] - s[best], R = s[best + 1] - s[best];
  const double r = L + R != 0.0 ? 0.5 * (L - R) / (L + R) : 0.0;
  return (best - SP + r) / (static_cast<double>(fit.P) * fit.W);
}

void CurvePointDisplacement(CurveFit& fit, int32_t k) {
  const int32_t n = fit.n;
  if (n < 2 || k < 0 || k >= n) return;
  // The tangent spans both neighbours inside the curve and the single adjoining segment at either
  // end.
  const Point t = k == 0 ? fit.p[1] - fit.p[0] : k == n - 1 ? fit.p[n - 1] - fit.p[n - 2] : fit.p[k + 1] - fit.p[k - 1];
  const double len = Length(t);
  // Coincident neighbours give no direction to look in.
  if (!(len > 0.0)) {
    fit.d[k] = Point();
    return;
  }
  const Point m(-t.y / len, t.x / len);
  fit.d[k] = m * EdgeSearch(fit, fit.p[k], m);
}

// Applies the displacements measured by the previous step, then measures new ones at the new
// places. If a segment now points against its former direction, the curve has folded and the
// result is false: p is then already moved, but d is still the old set, so the caller can restore
// p and retry with a smaller step.
bool CurveFitStep(CurveFit& fit, double step) {
  const int32_t n = fit.n;
  std::vector<Point> before(static_cast<size_t>(std::max(n - 1, 0)));
  for (int32_t k = 1; k < n; ++k) before[k - 1] = fit.p[k] - fit.p[k - 1];
  for (int32_t k = 0; k < n; ++k) fit.p[k] = fit.p[k] + fit.d[k] * step;
  for (int32_t k = 1; k < n; ++k)
    if (Dot(fit.p[k] - fit.p[k - 1], before[k - 1]) < 0.0) return false;
  fit.largest = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    CurvePointDisplacement(fit, k);
    fit.largest = std::max(fit.largest, Length(fit.d[k]));
  }
  return true;
}

int32_t CurveFitRun(CurveFit& fit, const CurveStepFn& stepFn, CurveStepTrace* trace) {
  // With zero displacements the first step moves nothing and only measures, yet it counts as
  // accepted.
  fit.d.assign(static_cast<size_t>(fit.n), Point());
  fit.step = 1.0;
  fit.consecutive = fit.accepted = 0;
  for (;;) {
    fit.saved = fit.p;
    const bool ok = stepFn(fit, fit.step);
    if (trace) trace->emplace_back(fit.step, ok);
    if (!ok) {
      fit.p = fit.saved;
      fit.consecutive = 0;
      fit.step *= 0.5;
      // From 1.0, twenty halvings in a row give about 9.5e-7 and end the run.
      if (fit.step < kMinStep) break;
      continue;
    }
    ++fit.accepted;
    if (++fit.consecutive >= kGrowAfter) {
      fit.consecutive = 0;
      // A step cut to 0.5 recovers through 0.7 and 0.98 to 1.0, six accepted steps apart.
      fit.step = std::min(1.0, 1.4 * fit.step);
    }
    if (fit.largest < kConverged || fit.accepted >= kMaxAccepted) break;
  }
  return fit.accepted;
}

// ---------------------------------------------------------------- tracking

int32_t TrackCurves(SceneDoc& doc, const CurveTrackRequest& rq, std::atomic<double>* progress,
                    std::atomic<int32_t>* cancel) {
  std::vector<int32_t> curves;
  // An empty range, kept when no frames can be determined, so the loops below do nothing.
  int32_t first = 0, last = -1;
  {
    std::lock_guard<std::mutex> hold(doc.doc_lock);
    const FlexAxs fx(doc);
    const int32_t count = fx.CurveCount();
    if (rq.curve >= 0) {
      if (rq.curve < count && Matches(fx, rq.curve, rq.object)) curves.push_back(rq.curve);
    } else {
      for (int32_t c = 0; c < count; ++c)
        if (Matches(fx, c, rq.object)) curves.push_back(c);
    }
    if (rq.frame >= 0) {
      first = last = rq.frame;
    } else if (rq.animationRangeOnly) {
      first = doc.playFirst;
      last = doc.playLast;
    } else if (rq.object >= 0 && rq.object < TableRows(doc, A_OBJECT)) {
      const int32_t shot = ObjectRow(doc, rq.object).Shot();
      if (shot >= 0 && shot < TableRows(doc, A_SHOT)) {
        first = ShotRow(doc, shot).Start();
        last = ShotRow(doc, shot).Int(SHOT_END, -1);
      }
    }
  }
  const int64_t pairs = static_cast<int64_t>(curves.size()) * std::max(last - first + 1, 0);
  int64_t done = 0;
  int32_t fits = 0;
  bool stopped = false;
  for (int32_t f = first; f <= last && !stopped; ++f) {
    for (int32_t c : curves) {
      // Checked before each pair, so a fit under way is completed first. The flag is needed
      // because break leaves only the inner loop.
      if (cancel && cancel->load() != 0) {
        stopped = true;
        break;
      }
      bool wanted;
      {
        std::lock_guard<std::mutex> hold(doc.doc_lock);
        const FlexAxs fx(doc);
        wanted = fx.IsCurveEnabled(c, f) && KeyAllows(fx, c, f, rq.keyMode);
      }
      if (wanted) {
        CurveFit fit;
        if (CurveFitSetup(fit, doc, c, f)) {
          CurveFitRun(fit);
          {
            std::lock_guard<std::mutex> hold(doc.doc_lock);
            FlexAxs fx(doc);
            for (int32_t k = 0; k < fit.n; ++k) fx.KeyCurveCP(c, k, f, Point(fit.p[k].x, fit.p[k].y * fit.aspect));
          }
          ++fits;
          // Reinterpolate takes the lock itself, hence the closed scope above.
          if (rq.continuousUpdate) Reinterpolate(doc, curves);
        }
        CurveFitFree(fit);
      }
      // Skipped and failed pairs count too, so progress reaches 100 unless cancelled.
      ++done;
      if (progress && pairs > 0) progress->store(100.0 * static_cast<double>(done) / static_cast<double>(pairs));
    }
  }
  // Nothing written, nothing to fill in between.
  if (!rq.continuousUpdate && fits > 0) Reinterpolate(doc, curves);
  return fits;
}

// The thread keeps bare pointers to doc and job, so both must outlive it. The done callback runs
// on that thread, after job.fits has been stored.
std::unique_ptr<ThreadHandle> StartTrackCurves(SceneDoc& doc, CurveTrackJob& job, std::function<void()> done) {
  SceneDoc* d = &doc;
  CurveTrackJob* j = &job;
  return StartThread([d, j, done = std::move(done)] {
    j->fits.store(TrackCurves(*d, j->request, &j->progress, &j->cancel));
    if (done) done();
  });
}
