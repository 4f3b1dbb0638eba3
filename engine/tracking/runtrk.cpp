#include "tracking/runtrk.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "numeric/matrix.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/objpath.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/trkimage.h"
#include "tracking/matchkern.h"
#include "tracking/trkLI.h"
#include "tracking/zwt.h"

namespace {

TrkDocModes gModes;
TrkTrackHooks gHeadlessTrack;
std::atomic<TrkTrackHooks*> gTrackHooks{nullptr};

// The largest image copy a search makes, in pixels (8 bytes each at 16 bits).
constexpr int64_t kMaxCopyPixels = int64_t{1} << 27;

// A match is trusted only when the found window correlates with the
// reference pattern at least this much (zero-mean normalised correlation)...
constexpr double kTrkMinMatchCorr = 0.5;
// ... no other peak of the correlation, this many pixels or more away, comes
// within this margin of it...
constexpr int32_t kTrkPeakApart = 3;
constexpr double kTrkPeakMargin = 0.02;
// ... the correlation's peak, to a fraction of a pixel, lies at most this far
// from the found point...
constexpr double kTrkPeakShiftPx = 1.5;
// ... no more than this share of its pixels is clipped at black or white in
// the reference or the found window...
constexpr double kTrkMaxClipped = 0.5;
// ... the window correlates with the tracker's window at its last tracked
// frame at least kTrkMinMatchCorr and no more than this below the
// correlation of that window with the one at the frame tracked before it...
constexpr double kTrkStepDrop = 0.15;
// ... and the step departs from the last one by at most kTrkJumpFactor times
// the largest change between the last kTrkMotionSteps steps, or
// kTrkJumpMinPx pixels.
constexpr int32_t kTrkMotionSteps = 4;
constexpr double kTrkJumpFactor = 3.0;
constexpr double kTrkJumpMinPx = 5.0;

void ShotRange(const SceneDoc& doc, int32_t s, int32_t& first, int32_t& last) {
  first = ShotRow(doc, s).Start();
  last = ShotRow(doc, s).Int(SHOT_END, first);
}

int32_t StayAlive() { return PrefInt(PREF_stayalive, 10); }

inline double Rint(double x) { return std::nearbyint(x); }
inline bool Finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Pixel <-> normalised coordinates for an image of n pixels.
inline double ToPix(double u, double n) { return (1 + u) / 2 * n - 0.5; }
inline double ToNorm(double x, double n) { return (x + 0.5) * 2 / n - 1; }

// The stored records of tracker t for the frames one step looks at: the
// record list found once (null when there is none), each record read where
// it lies; positions carry the offset only when the tracker has one keyed.
class HistView {
 public:
  HistView(TrkAxs& axs, int32_t t) : axs_(axs), t_(t) {
    const NodeTab* root = axs.doc.Root();
    const NodeHdr* n = root && A_TRACKER < root->Count() ? root->Get(A_TRACKER) : nullptr;
    if (n && n->Type() == DT_NOD && t >= 0 && t < static_cast<const NodeTab*>(n)->Count())
      n = static_cast<const NodeTab*>(n)->Get(t);
    else
      n = nullptr;
    if (n && n->Type() == DT_NOD && TRACKER_HIST < static_cast<const NodeTab*>(n)->Count())
      n = static_cast<const NodeTab*>(n)->Get(TRACKER_HIST);
    else
      n = nullptr;
    const auto* l = n && n->Type() == DT_LIS ? static_cast<const ListHdr*>(n) : nullptr;
    if (l && l->Elem_Type() == DT_TRKHIST && l->Elem_Len() == int32_t{sizeof(TrackerHist)}) list_ = l;
    else if (l) other_ = true;
  }
  // The record at f; zeros past the end of the list.
  TrackerHist At(int32_t f) const {
    TrackerHist h{0, 0, 0, 0};
    if (f < 0) return h;
    if (other_) return f < TrackerRow(axs_.doc, t_).HistCount() ? axs_.GetTrkHist(t_, f) : h;
    if (list_ && f < list_->Count()) std::memcpy(&h, list_->Elem(f), sizeof h);
    return h;
  }
  bool Valid(int32_t f) const { return (At(f).flags & TRK_VALID) != 0; }
  // The position at f with the offset active there.
  Point Pos(int32_t f) const {
    if (Offsets()) return axs_.GetTrkPos(t_, f, false);
    const TrackerHist h = At(f);
    return Point(h.u, h.v);
  }
  bool OffsetActive(int32_t f) const { return Offsets() && axs_.IsTrkOffsetActive(t_, f); }

 private:
  bool Offsets() const {
    if (offsets_ < 0) offsets_ = axs_.HasTrkOffset(t_) ? 1 : 0;
    return offsets_ != 0;
  }

  TrkAxs& axs_;
  int32_t t_;
  mutable int32_t offsets_ = -1;  // any offset keyed: -1 not looked up yet
  bool other_ = false;  // a list of another element type: read through the database's checks
  const ListHdr* list_ = nullptr;
};

// The stored record at f; zeros past the end of the list.
TrackerHist Hist(TrkAxs& axs, int32_t t, int32_t f) { return HistView(axs, t).At(f); }

bool Valid(TrkAxs& axs, int32_t t, int32_t f) { return HistView(axs, t).Valid(f); }

// Rounded pixel values that fit an int.
bool IntOk(double v) { return std::isfinite(v) && std::fabs(v) < 1e9; }

// ---- prediction ----

bool PredictTrkSteady(TrkAxs& axs, int32_t t, int32_t n, Point& out) {
  int32_t first, last;
  ShotRange(axs.doc, axs.GetTrkShot(t), first, last);
  const int32_t step = axs.IsTrkBackward(t) ? 1 : -1;
  const int32_t alive = StayAlive();
  const HistView hist(axs, t);
  double e[8];
  Point p[8];
  int32_t cnt = 0;
  for (int32_t f = n + step; f >= first && f <= last && cnt < 8; f += step) {
    if (!hist.Valid(f)) continue;
    if (cnt == 0 && alive > 0 && std::abs(f - n) > alive) return false;
    e[cnt] = (f - n) / 8.0;
    p[cnt] = hist.Pos(f);
    ++cnt;
  }
  if (cnt == 0) return false;
  if (cnt == 1) {
    out = p[0];
    return true;
  }
  // Least squares of a parabola in e through the positions (two positions:
  // a line) by its normal equations; its value at e = 0.
  double N[9] = {}, ru[3] = {}, rv[3] = {};
  for (int32_t i = 0; i < cnt; ++i) {
    const double row[3] = {e[i] * e[i], e[i], 1};
    for (int32_t a = 0; a < 3; ++a) {
      for (int32_t b = 0; b < 3; ++b) N[3 * a + b] += row[a] * row[b];
      ru[a] += row[a] * p[i].x, rv[a] += row[a] * p[i].y;
    }
  }
  if (cnt == 2) N[0] += 1;
  double Nv[9];
  std::copy_n(N, 9, Nv);
  if (!SolveSmallSystem(N, ru, 3) || !SolveSmallSystem(Nv, rv, 3)) {
    out = p[0];
    return true;
  }
  out = Point(std::clamp(ru[2], -2.0, 2.0), std::clamp(rv[2], -2.0, 2.0));
  if (!Finite(out)) out = p[0];
  return true;
}

// The least spread of the other trackers across their main direction, as a
// fraction of the spread along it, for their affine motion to be fitted.
// Points nearer a line leave the motion across the line to the trackers'
// noise, which the fit carries to a tracker off the line many times over.
constexpr double kMinSpreadRatio = 0.1;

// True when the points, in image proportions, spread in both directions.
bool SpreadInTwoDirections(const std::vector<Point>& p, double aspect) {
  if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1.0;
  Point c;
  for (const Point& q : p) c = c + q;
  c = c * (1.0 / static_cast<double>(p.size()));
  double sxx = 0, sxy = 0, syy = 0;
  for (const Point& q : p) {
    const double x = (q.x - c.x) * aspect, y = q.y - c.y;
    sxx += x * x, sxy += x * y, syy += y * y;
  }
  // Eigenvalues of the scatter matrix: the squared spreads along the axes.
  const double half = 0.5 * (sxx + syy), root = std::hypot(0.5 * (sxx - syy), sxy);
  const double hi = half + root, lo = half - root;
  return std::isfinite(hi) && hi > 0 && lo >= kMinSpreadRatio * kMinSpreadRatio * hi;
}

bool PredictTrkFromOthers(TrkAxs& axs, int32_t t, int32_t n, Point& out) {
  int32_t first, last;
  ShotRange(axs.doc, axs.GetTrkShot(t), first, last);
  const int32_t b = axs.IsTrkBackward(t) ? n + 1 : n - 1;
  if (b < first || b > last || !Valid(axs, t, b)) return false;
  const Point c = axs.GetTrkPos(t, b, false);
  const int32_t o = axs.GetTrkObj(t);
  if (o < 0) return false;
  std::vector<Point> pb, pn;
  const int32_t cnt = axs.NTrkInObj(o);
  for (int32_t i = 0; i < cnt; ++i) {
    const int32_t u = axs.NthObjTrk(o, i);
    if (u == t || u < 0 || !Valid(axs, u, b) || !Valid(axs, u, n)) continue;
    pb.push_back(axs.GetTrkPos(u, b, false));
    pn.push_back(axs.GetTrkPos(u, n, false));
  }
  if (pb.empty()) return false;
  const auto mean = [&] {
    Point sb, sn;
    for (size_t i = 0; i < pb.size(); ++i) sb = sb + pb[i], sn = sn + pn[i];
    const double k = 1.0 / static_cast<double>(pb.size());
    return c + (sn - sb) * k;
  };
  if (pb.size() < 3 || !SpreadInTwoDirections(pb, axs.GetTrkShotAspect(t))) {
    out = mean();
    return true;
  }
  const int64_t m = static_cast<int64_t>(pb.size());
  Matrix A(m, 3), bu(m, 1), bv(m, 1), xu(3, 1), xv(3, 1);
  for (int64_t i = 0; i < m; ++i) {
    A(i, 0) = pb[i].x, A(i, 1) = pb[i].y, A(i, 2) = 1;
    bu(i, 0) = pn[i].x, bv(i, 0) = pn[i].y;
  }
  // A dropped singular value leaves the fit undetermined across the points.
  if (A.SolveLeastSquares(xu, bu, xv, bv, -1e-6) != 0) {
    out = mean();
    return true;
  }
  out = Point(xu(0, 0) * c.x + xu(1, 0) * c.y + xu(2, 0), xv(0, 0) * c.x + xv(1, 0) * c.y + xv(2, 0));
  return true;
}

// ---- storing ----

void StoreRecord(TrkAxs& axs, int32_t t, int32_t n, uint32_t flags, const Point& p, double fom) {
  std::lock_guard<std::mutex> lk(axs.Lock());
  axs.SetTrkFrame(t, n, flags, p, fom, true);
}

// Stores a key or tracked record unless the tracker was locked meanwhile.
bool StoreFound(TrkAxs& axs, int32_t t, int32_t n, uint32_t flags, const Point& p, double fom) {
  std::lock_guard<std::mutex> lk(axs.Lock());
  if (axs.IsTrkLocked(t)) {
    ComplainLocked();
    return false;
  }
  axs.SetTrkFrame(t, n, flags, p, fom, true);
  return true;
}

// ---- image copies ----

ShotCacheRef CacheOf(TrkAxs& axs, int32_t shot) { return DocShotCacheTable(axs.doc).At(shot); }

Rgb8Image* Fetch8(ShotCache& cache, int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t channel) {
  if (static_cast<int64_t>(x1 - x0) * (y1 - y0) > kMaxCopyPixels) return nullptr;
  const ImgRegion r{x0, y0, x1, y1};
  Rgb8Image* img = GetShotFrameRgb8(cache, frame, &r, nullptr);
  if (img && (img->width != x1 - x0 || img->height != y1 - y0)) {
    FreeRgb8Image(img);
    return nullptr;
  }
  return SelectTrkChannel8(img, channel);
}

Rgba16Image* Fetch16(ShotCache& cache, const TrkSearchSpec& s, int32_t frame, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1, Rgba16Image* reuse) {
  if (static_cast<int64_t>(x1 - x0) * (y1 - y0) > kMaxCopyPixels) {
    FreeRgba16Image(reuse);
    return nullptr;
  }
  // Without up-sampling the plain frame region is tracked.
  const int32_t filter = s.hirez == 1 ? 0 : s.filter;
  Rgba16Image* img =
      GetShotTrackingImage(cache, frame, x0, y0, x1, y1, s.width, s.height, reuse, s.hirez, filter);
  if (img && (img->width != x1 - x0 || img->height != y1 - y0)) {
    FreeRgba16Image(img);
    return nullptr;
  }
  return SelectTrkChannel16(img, s.channel);
}

// The search's values are usable: sizes, factor, filter, channel and positions.
bool SearchSane(const TrkSearchSpec& s) {
  if (s.width < 2 || s.height < 2 || s.width > (1 << 20) || s.height > (1 << 20)) return false;
  if (s.hirez != 1 && s.hirez != 4 && s.hirez != 8) return false;
  if (s.filter < 0 || s.filter > 3 || s.channel < 0 || s.channel > 5 || s.slot < 0 || s.slot > 3) return false;
  const double v[] = {s.refU, s.refV, s.predU, s.predV, s.sizeU, s.sizeV, s.srchU, s.srchV};
  for (double x : v)
    if (!std::isfinite(x) || std::fabs(x) > 1e4) return false;
  return s.sizeU >= 0 && s.sizeV >= 0 && s.srchU >= 0 && s.srchV >= 0;
}

// Reference frame by keys (pattern and planar trackers).
int32_t RefFrameByKeys(TrkAxs& axs, int32_t t, int32_t n, int32_t side) {
  int32_t before = -1, after = -1;
  const int32_t cnt = axs.TrkKeyCount(t);
  for (int32_t i = 0; i < cnt; ++i) {
    const int32_t f = axs.GetTrkKey(t, i).frame;
    if (f <= n) before = f;
    if (f >= n && after < 0) after = f;
  }
  const bool fwd = !axs.IsTrkBackward(t);
  return (side == 0) == fwd ? before : after;
}

// Edge rule: the pattern box (prediction p, half-size s) within 1.5 pixels
// of the valid rectangle r.
bool OffEdge(const Point& p, const Point& s, const double r[4], int32_t W, int32_t H) {
  return p.x - s.x < r[0] + 3.0 / W || p.x + s.x > r[2] - 3.0 / W || p.y - s.y < r[1] + 3.0 / H ||
         p.y + s.y > r[3] - 3.0 / H;
}

// A key placed on a disabled frame, with no transition of its own there and its
// pattern box inside the frame, enables the tracker again from that frame on:
// a tracker the edge rule switched off tracks again once it is keyed back in.
bool KeyReenables(TrkAxs& axs, int32_t t, int32_t n, const TrkTrackCtx* ctx) {
  if (axs.HasTrkEnableKey(t, n)) return false;
  const int32_t k = axs.FindTrkKey(t, n);
  if (k < 0) return false;
  const TrackerKey key = axs.GetTrkKey(t, k);
  const int32_t shot = axs.GetTrkShot(t);
  int32_t W = 0, H = 0;
  double valid[4];
  if (ctx) {
    W = ctx->width, H = ctx->height;
    std::copy_n(shot == ctx->shot2 ? ctx->valid2 : ctx->valid, 4, valid);
  } else {
    ShotCacheTable& table = DocShotCacheTable(axs.doc);
    ShotImageSizeAt(table, shot, W, H);
    ShotValidRectNormalized(table, shot, n, valid);
  }
  const Point p(key.u, key.v);
  if (W <= 0 || H <= 0 || !Finite(p) || OffEdge(p, axs.GetTrkSizeUV(t, n), valid, W, H)) return false;
  std::lock_guard<std::mutex> lk(axs.Lock());
  if (axs.IsTrkLocked(t)) return false;
  axs.SetTrkEnabled(t, n, true);
  return true;
}

// ---- trusting a match ----

// The zero-mean normalised correlations of w x h patterns (zero-mean values,
// rows w apart) with the windows of an iw x ih image (rows stride floats
// apart), the window at (x, y) having its top-left pixel there. The image is
// copied once into rows the matcher's vector kernels read (the patterns' zero
// mean drops the windows' means out of their cross products) and the windows'
// spreads are worked out once, from column sums slid down the image.
class NccSurface {
 public:
  NccSurface(const float* img, int64_t istride, int32_t iw, int32_t ih, int32_t w, int32_t h)
      : nx(iw - w + 1), ny(ih - h + 1), w_(w), h_(h) {
    if (nx < 1 || ny < 1) return;
    stride_ = int64_t{(nx + 15) & ~15} + 16 + w + 8;
    pad_.assign(static_cast<size_t>(stride_) * (ny + 4 + h + 1), 0.0f);
    for (int32_t y = 0; y < ih; ++y) std::copy_n(img + y * istride, iw, pad_.data() + y * stride_);
    std::vector<double> c1(static_cast<size_t>(iw), 0.0), c2(static_cast<size_t>(iw), 0.0);
    std::vector<double> p1(static_cast<size_t>(iw) + 1, 0.0), p2(static_cast<size_t>(iw) + 1, 0.0);
    for (int32_t r = 0; r < h; ++r)
      for (int32_t x = 0; x < iw; ++x) {
        const double v = img[r * istride + x];
        c1[x] += v, c2[x] += v * v;
      }
    const double inv = 1.0 / (double(w) * h);
    var_.resize(static_cast<size_t>(nx) * ny);
    for (int32_t y = 0; y < ny; ++y) {
      for (int32_t x = 0; x < iw; ++x) p1[x + 1] = p1[x] + c1[x], p2[x + 1] = p2[x] + c2[x];
      double* v = var_.data() + size_t(y) * nx;
      for (int32_t x = 0; x < nx; ++x) {
        const double a = p1[x + w] - p1[x];
        v[x] = p2[x + w] - p2[x] - a * a * inv;
      }
      if (y + 1 < ny)
        for (int32_t x = 0; x < iw; ++x) {
          const double u = img[(y + h) * istride + x], d = img[y * istride + x];
          c1[x] += u - d, c2[x] += u * u - d * d;
        }
    }
  }
  // out[(y - y0) * (x1 - x0) + x - x0]: the correlation of pattern z (root
  // sum of squares zn) with the window at (x, y), x0 <= x < x1, y0 <= y < y1
  // (within the windows); 0 for a flat window. With floor > 0 only the
  // windows that reach floor are worked out, the others read -1.
  void Corr(const std::vector<float>& z, double zn, int32_t x0, int32_t y0, int32_t x1, int32_t y1, double floor,
            std::vector<double>& out) {
    const int32_t cw = x1 - x0, ch = y1 - y0, cwPad = (cw + 15) & ~15;
    cross_.resize(static_cast<size_t>(cwPad) * ((ch + 3) & ~3));
    TrkCrossSurface(pad_.data() + y0 * stride_ + x0, stride_, z.data(), w_, h_, ch, cwPad, cross_.data());
    const double f2 = floor * floor * zn * zn, flat = 1e-9 * w_ * h_;
    out.assign(static_cast<size_t>(cw) * ch, floor > 0 ? -1.0 : 0.0);
    for (int32_t y = 0; y < ch; ++y) {
      const float* d = cross_.data() + size_t(y) * cwPad;
      const double* v = var_.data() + size_t(y + y0) * nx + x0;
      double* o = out.data() + size_t(y) * cw;
      for (int32_t x = 0; x < cw; ++x) {
        const double c = d[x];
        if (v[x] > flat && (floor <= 0 || (c > 0 && c * c >= f2 * v[x]))) o[x] = c / (zn * std::sqrt(v[x]));
      }
    }
  }
  // The correlation with the window at (x, y) after a Corr over the whole
  // surface (floor or not); 0 for a flat window.
  double At(double zn, int32_t x, int32_t y) const {
    const double v = var_[size_t(y) * nx + x];
    return v > 1e-9 * w_ * h_ ? cross_[size_t(y) * ((nx + 15) & ~15) + x] / (zn * std::sqrt(v)) : 0.0;
  }
  // The best correlation with the windows within one pixel of (x, y); -1
  // when none is inside.
  double BestNear(const std::vector<float>& z, double zn, int32_t x, int32_t y) {
    const int32_t x0 = std::max(0, x - 1), y0 = std::max(0, y - 1);
    const int32_t x1 = std::min(nx, x + 2), y1 = std::min(ny, y + 2);
    if (x0 >= x1 || y0 >= y1) return -1;
    Corr(z, zn, x0, y0, x1, y1, 0, near_);
    return *std::max_element(near_.begin(), near_.end());
  }

  const int32_t nx, ny;

 private:
  int32_t w_, h_;
  int64_t stride_ = 0;
  std::vector<float> pad_, cross_;
  std::vector<double> var_, near_;
};

// The zero-mean values of a w x h window (rows stride floats apart) with
// their mean and root sum of squares (0 for a flat window).
double ZeroMean(const float* p, int64_t stride, int32_t w, int32_t h, std::vector<float>& z, double& mean) {
  double sum = 0;
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) sum += p[r * stride + c];
  mean = sum / (double(w) * h);
  z.resize(static_cast<size_t>(w) * h);
  double zz = 0;
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      const double d = p[r * stride + c] - mean;
      z[static_cast<size_t>(r) * w + c] = static_cast<float>(d), zz += d * d;
    }
  return zz > 1e-12 * w * h ? std::sqrt(zz) : 0.0;
}

using CheckWindow = TrkPatternCache::CheckWindow;

// The window w x h at (x, y) of frame f into the record, read unless the
// record holds it already; false when it cannot be read or is flat.
bool CheckWindowAt(TrkAxs& axs, const TrkSearchSpec& s, CheckWindow& cw, int32_t f, int32_t x, int32_t y, int32_t w,
                   int32_t h) {
  if (cw.Is(f, x, y, w, h, s.channel)) return cw.norm > 0;
  cw.frame = -1;
  std::unique_ptr<FloatPatch> p(MakeLIPatch(axs, s.shot, s.width, s.height, f, x, y, x + w, y + h, s.channel));
  if (!p) return false;
  cw.norm = ZeroMean(p->data, p->stride, w, h, cw.z, cw.mean);
  cw.frame = f, cw.x = x, cw.y = y, cw.w = w, cw.h = h, cw.channel = s.channel, cw.step = -2.0;
  cw.turned = false;
  return cw.norm > 0;
}

// The nearest frame behind n (within the stay-alive reach) where the tracker
// is tracked or keyed, with its position; -1 when none or an offset is active
// at either frame.
int32_t LastTrackedFrame(TrkAxs& axs, int32_t t, int32_t n, Point& at) {
  const int32_t back = axs.IsTrkBackward(t) ? 1 : -1;
  const HistView hist(axs, t);
  if (hist.OffsetActive(n)) return -1;
  int32_t first, last;
  ShotRange(axs.doc, axs.GetTrkShot(t), first, last);
  const int32_t reach = std::max(1, StayAlive());
  for (int32_t f = n + back, gap = 1; gap <= reach && f >= first && f <= last; f += back, ++gap) {
    if (!hist.Valid(f)) continue;
    if (hist.OffsetActive(f)) return -1;
    at = hist.Pos(f);
    return Finite(at) ? f : -1;
  }
  return -1;
}

// The w x h window centred on p (normalised) of a frame, grown by g pixels
// each way; null when it leaves the image or cannot be read.
FloatPatch* WindowAt(TrkAxs& axs, const TrkSearchSpec& s, int32_t frame, const Point& p, int32_t hx, int32_t hy,
                     int32_t g) {
  const double x = ToPix(p.x, s.width), y = ToPix(p.y, s.height);
  if (!IntOk(x) || !IntOk(y)) return nullptr;
  const int32_t ax = static_cast<int32_t>(Rint(x)) - hx - g, ay = static_cast<int32_t>(Rint(y)) - hy - g;
  const int32_t bx = ax + 2 * (hx + g) + 1, by = ay + 2 * (hy + g) + 1;
  if (ax < 0 || ay < 0 || bx > s.width || by > s.height) return nullptr;
  return MakeLIPatch(axs, s.shot, s.width, s.height, frame, ax, ay, bx, by, s.channel);
}

// True when the found window (at (ox, oy) of surf, over a patch of frame s.frame)
// looks like the tracker's window at its last tracked frame (held in `last`)
// about as much as that one looked like the window at the frame tracked
// before it: a match that jumped to another feature resembling the pattern
// does not. `step` gets the found window's correlation with the last one
// (-2 when not judged).
bool StepLooksAlike(TrkAxs& axs, const TrkSearchSpec& s, NccSurface& surf, int32_t ox, int32_t oy, int32_t hx,
                    int32_t hy, CheckWindow& last, double& step) {
  const int32_t w = 2 * hx + 1, h = 2 * hy + 1;
  step = -2.0;
  Point at1, at2;
  const int32_t f1 = LastTrackedFrame(axs, s.tracker, s.frame, at1);
  if (f1 < 0) return true;
  const double lx = ToPix(at1.x, s.width), ly = ToPix(at1.y, s.height);
  if (!IntOk(lx) || !IntOk(ly)) return true;
  const int32_t ax = static_cast<int32_t>(Rint(lx)) - hx, ay = static_cast<int32_t>(Rint(ly)) - hy;
  if (ax < 0 || ay < 0 || ax + w > s.width || ay + h > s.height) return true;
  if (!CheckWindowAt(axs, s, last, f1, ax, ay, w, h)) return true;
  step = surf.BestNear(last.z, last.norm, ox, oy);
  if (step < kTrkMinMatchCorr) return false;
  double before = last.step;
  if (before < -1) {
    const int32_t f2 = LastTrackedFrame(axs, s.tracker, f1, at2);
    std::unique_ptr<FloatPatch> p2(f2 >= 0 ? WindowAt(axs, s, f2, at2, hx, hy, 1) : nullptr);
    if (p2) before = NccSurface(p2->data, p2->stride, p2->width, p2->height, w, h).BestNear(last.z, last.norm, 1, 1);
  }
  return before < -1 || step >= before - kTrkStepDrop;
}

// Below this correlation with the reference the match is also checked
// against a fit of the pattern that turns and scales (ShapeFit)...
constexpr double kTrkFitBelow = 0.97;
// ... which may put the pattern's point no further than this from the found
// point (and three standard errors of the fit).
constexpr double kTrkModelShiftPx = 1.0;
// The fit also checks a match with more than this share of its pixels
// clipped: the matchers fit all pixels, and clipped ones pull the match aside
// while the correlation stays high.
constexpr double kTrkFitClipped = 0.1;

// The reference pattern (zero-mean values z, w x h, its pixel (0, 0) at
// (u0, v0) from the reference point) fitted to the image around the found
// point (fx, fy in the image's pixels) with a turn, a scale, a gain and an
// offset besides the shift (Gauss-Newton, over the pixels clipped in
// neither): kFitOff when it converges with its point more than
// kTrkModelShiftPx and three standard errors away from the found point (a
// match that neither turns nor scales with the pattern is off by that much),
// kFitUnjudged when the fit leaves the image, diverges or is undetermined.
// The upper triangle of a 6 x 6 normal matrix and the gradient of a
// least-squares fit, summed in pairs of doubles held over the whole sum (each
// entry adds its products in the order they come, as a plain loop would).
class NormalSums6 {
 public:
  void Add(const double J[6], double res) {
    const V2 j01 = {J[0], J[1]}, j23 = {J[2], J[3]}, j45 = {J[4], J[5]};
    const V2 j12 = {J[1], J[2]}, j34 = {J[3], J[4]}, j5 = {J[5], 0.0};
    h_[0] += J[0] * j01, h_[1] += J[0] * j23, h_[2] += J[0] * j45;
    h_[3] += J[1] * j12, h_[4] += J[1] * j34, h_[5] += J[1] * j5;
    h_[6] += J[2] * j23, h_[7] += J[2] * j45;
    h_[8] += J[3] * j34, h_[9] += J[3] * j5;
    h_[10] += J[4] * j45, h_[11] += J[5] * j5;
    g_[0] += j01 * res, g_[1] += j23 * res, g_[2] += j45 * res;
  }
  // H in full (row-major) and g.
  void Get(double H[36], double g[6]) const {
    // Pair p of row i starts at column kStart[p]; kRow[p] is its row.
    static constexpr int32_t kRow[12] = {0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 4, 5};
    static constexpr int32_t kStart[12] = {0, 2, 4, 1, 3, 5, 2, 4, 3, 5, 4, 5};
    for (int32_t p = 0; p < 12; ++p)
      for (int32_t e = 0; e < 2 && kStart[p] + e < 6; ++e) H[kRow[p] * 6 + kStart[p] + e] = h_[p][e];
    for (int32_t i = 0; i < 6; ++i)
      for (int32_t k = 0; k < i; ++k) H[i * 6 + k] = H[k * 6 + i];
    for (int32_t i = 0; i < 6; ++i) g[i] = g_[i / 2][i % 2];
  }

 private:
  using V2 = double __attribute__((vector_size(16)));
  V2 h_[12] = {}, g_[3] = {};
};

enum FitVerdict : int32_t { kFitOff = 0, kFitAgrees = 1, kFitUnjudged = -1 };
FitVerdict ShapeFit(const FloatPatch& img, const std::vector<float>& z, double mean, int32_t w, int32_t h, double u0,
                  double v0, double fx, double fy) {
  const auto clip = [](double v) { return std::fabs(v) <= 1e-3 || std::fabs(v - 1.0) <= 1e-3; };
  const int32_t iw = img.width, ih = img.height;
  if (iw < 4 || ih < 4) return kFitUnjudged;
  std::vector<float> gx(static_cast<size_t>(iw) * ih, 0.0f), gy(gx.size(), 0.0f);
  for (int32_t y = 1; y + 1 < ih; ++y) {
    const float *a = img.Row(y - 1), *m = img.Row(y), *b = img.Row(y + 1);
    for (int32_t x = 1; x + 1 < iw; ++x) {
      gx[size_t(y) * iw + x] = 0.5f * (m[x + 1] - m[x - 1]);
      gy[size_t(y) * iw + x] = 0.5f * (b[x] - a[x]);
    }
  }
  // Shift, scale and turn (the warp's linear part is [1+a, -b; b, 1+a]),
  // gain, offset.
  double q[6] = {0, 0, 0, 0, 1, 0};
  double H[36], g[6], ssr = 0;
  int32_t used = 0;
  bool converged = false;
  for (int32_t it = 0; it < 10 && !converged; ++it) {
    NormalSums6 sums;
    ssr = 0, used = 0;
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < w; ++c) {
        const double u = u0 + c, v = v0 + r;
        const double X = fx + q[0] + (1 + q[2]) * u - q[3] * v, Y = fy + q[1] + q[3] * u + (1 + q[2]) * v;
        const double bx = std::floor(X), by = std::floor(Y);
        if (!(bx >= 1 && by >= 1 && bx + 2 < iw && by + 2 < ih)) continue;
        const int32_t ix = static_cast<int32_t>(bx), iy = static_cast<int32_t>(by);
        const double ax = X - bx, ay = Y - by;
        const auto bil = [&](const float* p, int64_t st) {
          const float* p0 = p + iy * st + ix;
          return (1 - ay) * ((1 - ax) * p0[0] + ax * p0[1]) + ay * ((1 - ax) * p0[st] + ax * p0[st + 1]);
        };
        const double I = bil(img.data, img.stride), T = z[size_t(r) * w + c];
        if (clip(I) || clip(T + mean)) continue;
        const double Ix = bil(gx.data(), iw), Iy = bil(gy.data(), iw);
        const double res = I - q[4] * T - q[5];
        const double J[6] = {Ix, Iy, Ix * u + Iy * v, -Ix * v + Iy * u, -T, -1.0};
        sums.Add(J, res);
        ssr += res * res, ++used;
      }
    if (used < w * h / 2) return kFitUnjudged;
    sums.Get(H, g);
    double A[36], d[6];
    std::copy_n(H, 36, A);
    for (int32_t i = 0; i < 6; ++i) d[i] = -g[i];
    if (!SolveSmallSystem(A, d, 6)) return kFitUnjudged;
    for (int32_t i = 0; i < 6; ++i) q[i] += d[i];
    if (!(std::hypot(q[0], q[1]) < 0.5 * std::max(w, h)) || !(std::fabs(q[2]) < 0.5) || !(std::fabs(q[3]) < 0.8))
      return kFitUnjudged;
    converged = std::hypot(d[0], d[1]) < 1e-3 && std::fabs(d[2]) < 1e-5 && std::fabs(d[3]) < 1e-5;
  }
  if (!converged || used <= 6) return kFitUnjudged;
  const double shift = std::hypot(q[0], q[1]);
  if (shift <= kTrkModelShiftPx) return kFitAgrees;
  // The shift's standard error: the larger axis of its covariance.
  double col[2][6];
  for (int32_t k = 0; k < 2; ++k) {
    double A[36];
    std::copy_n(H, 36, A);
    std::fill_n(col[k], 6, 0.0);
    col[k][k] = 1;
    if (!SolveSmallSystem(A, col[k], 6)) return kFitUnjudged;
  }
  const double s2 = ssr / (used - 6), c00 = col[0][0], c11 = col[1][1], c01 = col[0][1];
  const double half = 0.5 * (c00 + c11), root = std::hypot(0.5 * (c00 - c11), c01);
  const double se = std::sqrt(std::max(0.0, s2 * (half + root)));
  return shift > 3 * se ? kFitOff : kFitAgrees;
}

// True when the frame before n (in the tracker's direction) lies in the shot
// and is neither tracked nor keyed.
bool AfterLostFrame(TrkAxs& axs, int32_t t, int32_t n) {
  int32_t first, last;
  ShotRange(axs.doc, axs.GetTrkShot(t), first, last);
  const int32_t f = n + (axs.IsTrkBackward(t) ? 1 : -1);
  return f >= first && f <= last && !Valid(axs, t, f);
}

// True when the peak of the correlation surface (after a Corr over all of
// it), the best window within two pixels of (ox, oy) moved by a parabola
// through its neighbours each way, lies within kTrkPeakShiftPx of (fx, fy).
bool PeakNearFound(const NccSurface& surf, double zn, int32_t ox, int32_t oy, double fx, double fy) {
  int32_t bx = ox, by = oy;
  double best = -2;
  for (int32_t y = std::max(0, oy - 2); y <= std::min(surf.ny - 1, oy + 2); ++y)
    for (int32_t x = std::max(0, ox - 2); x <= std::min(surf.nx - 1, ox + 2); ++x) {
      const double v = surf.At(zn, x, y);
      if (v > best) best = v, bx = x, by = y;
    }
  const auto vertex = [&](int32_t dx, int32_t dy) {
    const int32_t ax = bx - dx, ay = by - dy, cx = bx + dx, cy = by + dy;
    if (ax < 0 || ay < 0 || cx >= surf.nx || cy >= surf.ny) return 0.0;
    const double l = surf.At(zn, ax, ay), r = surf.At(zn, cx, cy), d = l - 2 * best + r;
    return d < 0 ? std::clamp(0.5 * (l - r) / d, -0.5, 0.5) : 0.0;
  };
  return std::hypot(bx + vertex(1, 0) - fx, by + vertex(0, 1) - fy) <= kTrkPeakShiftPx;
}

// True when the pattern match at `found` can be trusted: the window there
// correlates with the reference pattern at least kTrkMinMatchCorr, no window
// nearer than kTrkPeakApart correlates better by kTrkPeakMargin, no
// other local peak of the correlation over the search area (out to one
// pattern width) comes within kTrkPeakMargin of it, the correlation's peak
// lies within kTrkPeakShiftPx of the found point, at most kTrkMaxClipped of
// the pixels are clipped in either (`blended`: the found point is a blend of
// two searches, not judged against nearer windows or the peak), the window
// looks like the tracker's window at its last tracked frame (StepLooksAlike),
// and, where it correlates less than kTrkFitBelow or more than kTrkFitClipped
// of its pixels are clipped, the shape fit agrees (a clipped window the fit
// cannot judge is not trusted). A flat reference pattern or an area that
// cannot be read is not judged.
bool PatternMatchTrusted(TrkAxs& axs, const TrkSearchSpec& s, const Point& found, bool blended) {
  const int32_t W = s.width, H = s.height;
  const double rx = ToPix(s.refU, W), ry = ToPix(s.refV, H);
  const double px = ToPix(found.x, W), py = ToPix(found.y, H);
  if (!IntOk(rx) || !IntOk(ry) || !IntOk(px) || !IntOk(py)) return true;
  const int32_t hx = static_cast<int32_t>(Rint(0.5 * s.sizeU * W)), hy = static_cast<int32_t>(Rint(0.5 * s.sizeV * H));
  if (hx < 1 || hy < 1) return true;
  const int32_t w = 2 * hx + 1, h = 2 * hy + 1;
  const int32_t gx = std::min(static_cast<int32_t>(Rint(0.5 * s.srchU * W)), w);
  const int32_t gy = std::min(static_cast<int32_t>(Rint(0.5 * s.srchV * H)), h);
  const int32_t qx = static_cast<int32_t>(Rint(rx)) - hx, qy = static_cast<int32_t>(Rint(ry)) - hy;
  // The tracker's cache keeps the windows from frame to frame.
  TrkPatternCache* entry = s.tracker >= 0 && s.tracker < axs.CacheCount() ? axs.Cache(s.tracker) : nullptr;
  CheckWindow ownRef, ownLast;
  CheckWindow& ref = entry ? entry->checkRef : ownRef;
  CheckWindow& last = entry ? entry->checkLast : ownLast;
  if (qx < 0 || qy < 0 || qx + w > W || qy + h > H) return true;
  if (!CheckWindowAt(axs, s, ref, s.refFrame, qx, qy, w, h)) return true;
  const std::vector<float>& z = ref.z;
  const double zn = ref.norm;
  // The window whose centre is the found point, moved by (dx, dy) whole pixels.
  const int32_t cx = static_cast<int32_t>(Rint(px)) - hx, cy = static_cast<int32_t>(Rint(py)) - hy;
  const int32_t x0 = std::max(0, cx - gx), y0 = std::max(0, cy - gy);
  const int32_t x1 = std::min(W, cx + gx + w), y1 = std::min(H, cy + gy + h);
  if (cx < x0 || cy < y0 || cx + w > x1 || cy + h > y1) return false;  // the window leaves the image
  std::unique_ptr<FloatPatch> img(MakeLIPatch(axs, s.shot, W, H, s.frame, x0, y0, x1, y1, s.channel));
  if (!img) return true;
  const int32_t ox = cx - x0, oy = cy - y0;  // the found window in the surface
  // Pixels clipped at black or white in the reference pattern or the found
  // window: no gain and offset maps one onto the other there. (Values of
  // floating-point frames above white are not clipped.)
  const auto clip = [](float v) { return std::fabs(v) <= 1e-3f || std::fabs(v - 1.0f) <= 1e-3f; };
  int32_t clipped = 0;
  for (int32_t r = 0; r < h; ++r) {
    const float* a = z.data() + static_cast<size_t>(r) * w;
    const float* b = img->Row(oy + r) + ox;
    for (int32_t q = 0; q < w; ++q) clipped += clip(static_cast<float>(a[q] + ref.mean)) || clip(b[q]);
  }
  if (clipped > kTrkMaxClipped * w * h) return false;
  // The found window and its neighbours first: a match that correlates too
  // little is decided without the rest of the surface.
  NccSurface surf(img->data, img->stride, img->width, img->height, w, h);
  const double main = surf.BestNear(z, zn, ox, oy);
  if (main < kTrkMinMatchCorr) return false;
  double step = -2.0;
  if (!StepLooksAlike(axs, s, surf, ox, oy, hx, hy, last, step)) return false;
  const int32_t nx = surf.nx, ny = surf.ny;
  std::vector<double> c;
  // Only windows within the margin of the match decide.
  surf.Corr(z, zn, 0, 0, nx, ny, main - kTrkPeakMargin, c);
  double other = -1, near = -1;
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      const double v = c[size_t(y) * nx + x];
      const int32_t d = std::max(std::abs(x - ox), std::abs(y - oy));
      if (d <= 1) continue;
      if (d < kTrkPeakApart) near = std::max(near, v);
      if (d < kTrkPeakApart || v <= other) continue;
      bool peak = true;
      for (int32_t j = std::max(0, y - 1); j <= std::min(ny - 1, y + 1) && peak; ++j)
        for (int32_t i = std::max(0, x - 1); i <= std::min(nx - 1, x + 1); ++i)
          if (c[size_t(j) * nx + i] > v) {
            peak = false;
            break;
          }
      if (peak) other = v;
    }
  // The found window is the correlation's peak: no window 2 px off it
  // correlates better by the margin (a match pulled off its point). A blend
  // with the search from the key ahead may sit off the peak on purpose.
  if (!blended && near > main + kTrkPeakMargin) return false;
  if (!(other < main - kTrkPeakMargin)) return false;
  // Nor does the correlation's peak, between whole pixels, lie more than
  // kTrkPeakShiftPx from the found point: a matcher pulled aside by a change
  // of light or by clipped pixels still correlates well a pixel or two away.
  if (!blended && !PeakNearFound(surf, zn, ox, oy, px - x0 - hx - (rx - Rint(rx)), py - y0 - hy - (ry - Rint(ry))))
    return false;
  // A pattern turned or scaled against the reference pulls the match aside
  // (a blend sits off it on purpose). Once it has, against this reference,
  // only a fit that agrees lets a match through; so too for a match that
  // takes the point again after a lost frame.
  const bool heavyClip = clipped > kTrkFitClipped * w * h;
  if (!blended && (main < kTrkFitBelow || ref.turned || heavyClip)) {
    const FitVerdict fit = ShapeFit(*img, z, ref.mean, w, h, qx - rx, qy - ry, px - x0, py - y0);
    if (fit == kFitOff) ref.turned = true;
    if (fit == kFitOff || (fit == kFitUnjudged && (ref.turned || heavyClip || AfterLostFrame(axs, s.tracker, s.frame))))
      return false;
  }
  // The found window is the next frame's last one.
  last.norm = ZeroMean(img->Row(oy) + ox, img->stride, w, h, last.z, last.mean);
  last.frame = s.frame, last.x = cx, last.y = cy, last.w = w, last.h = h, last.channel = s.channel, last.step = step;
  return true;
}

// True when the step to `found` fits the tracker's recent motion (frames
// tracked one after another): it departs from the last step by at most
// kTrkJumpFactor times the largest change between recent steps, or
// kTrkJumpMinPx pixels; after lost frames, from the last step carried over
// them. Without two earlier frames in a row it is not judged.
bool StepFitsMotion(TrkAxs& axs, int32_t t, int32_t n, const Point& found, int32_t W, int32_t H) {
  const int32_t back = axs.IsTrkBackward(t) ? 1 : -1;
  const HistView hist(axs, t);
  if (hist.OffsetActive(n)) return true;
  // The nearest valid frame behind n, then the frames tracked in a row behind it.
  int32_t first, last;
  ShotRange(axs.doc, axs.GetTrkShot(t), first, last);
  int32_t f = n + back, gap = 1;
  const int32_t reach = std::max(1, StayAlive());
  while (gap <= reach && f >= first && f <= last && !hist.Valid(f)) f += back, ++gap;
  if (gap > reach) return true;
  Point p[kTrkMotionSteps + 1];
  int32_t cnt = 0;
  for (; cnt <= kTrkMotionSteps && f >= first && f <= last; f += back) {
    const TrackerHist hh = hist.At(f);
    if (!(hh.flags & TRK_VALID) || hist.OffsetActive(f)) break;
    p[cnt++] = Point(ToPix(hh.u, W), ToPix(hh.v, H));
  }
  if (cnt < 2) return true;
  // The largest change between successive recent steps.
  double most = 0;
  for (int32_t i = 0; i + 2 < cnt; ++i) {
    const Point a = p[i] - p[i + 1], b = p[i + 1] - p[i + 2];
    most = std::max(most, std::hypot(a.x - b.x, a.y - b.y));
  }
  // Across lost frames the last step carries on for each of them.
  const Point last1 = p[0] - p[1];
  const Point step = Point(ToPix(found.x, W), ToPix(found.y, H)) - p[0];
  const double off = std::hypot(step.x - gap * last1.x, step.y - gap * last1.y);
  return off <= std::max(kTrkJumpMinPx, kTrkJumpFactor * most);
}

int32_t RunFine(TrkAxs& axs, const TrkSearchSpec& f, Point& pos, double& fom, FloatPatch* liSearch) {
  if (f.type == TRK_TYPE_NEURAL) return f.track ? f.track->NNMatch(axs, f, pos, fom) : 0;
  if (f.type == TRK_TYPE_MATCH && f.lightInv) return LIFineMatchTrk(axs, f, pos, fom, liSearch);
  return FineMatchTrk(axs, f, pos, fom);
}

}  // namespace

TrkTrackCtx::~TrkTrackCtx() { FreeRgba16Image(search); }

TrkDocModes& TrackingModes() { return gModes; }

void ResolveTrkZWTAt(TrkAxs& axs, int32_t t, int32_t) { RunTrkZWT(axs, t); }

TrkTrackHooks* SetTrkTrackHooks(TrkTrackHooks* hooks) { return gTrackHooks.exchange(hooks); }
TrkTrackHooks& CurrentTrkTrackHooks() {
  TrkTrackHooks* h = gTrackHooks.load();
  return h ? *h : gHeadlessTrack;
}

uint32_t TrkTrackHooks::TrackPlanar(TrkAxs& axs, int32_t t, int32_t n, int32_t*) {
  StoreRecord(axs, t, n, TRK_FLAGS_LOST, Point(), 0);
  return TRK_FLAGS_LOST;
}

int32_t FindNearestValidFrame(TrkAxs& axs, int32_t t, int32_t n) {
  if (axs.FindTrkKey(t, n) >= 0 && axs.IsTrkEnabled(t, n)) return n;
  int32_t first, last;
  ShotRange(axs.doc, axs.GetTrkShot(t), first, last);
  const int32_t step = axs.IsTrkBackward(t) ? 1 : -1;
  for (int32_t f = n + step; f >= first && f <= last; f += step)
    if (Valid(axs, t, f)) return f;
  if (axs.GetTrkType(t) == TRK_TYPE_PLANAR)
    for (int32_t f = n - step; f >= first && f <= last; f -= step)
      if (Valid(axs, t, f)) return f;
  return -1;
}

int32_t GetTrkRefFrame(TrkAxs& axs, int32_t t, int32_t n, int32_t side) {
  const int32_t type = axs.GetTrkType(t);
  if (type == TRK_TYPE_MATCH || type == TRK_TYPE_PLANAR) return RefFrameByKeys(axs, t, n, side);
  return FindNearestValidFrame(axs, t, n);
}

bool PredictTrkPos(TrkAxs& axs, int32_t t, int32_t n, Point& out) {
  out = Point();
  SceneDoc& doc = axs.doc;
  if (gModes.searchFromSolved.load() && TrackerRow(doc, t).SolvedState() == 1 && !axs.HasTrkOffset(t)) {
    const int32_t o = axs.GetTrkObj(t);
    const int32_t cnt = o >= 0 ? ObjectRow(doc, o).PathCount() : 0;
    const bool ok = cnt == 0 || ObjectRow(doc, o).PathSample(std::clamp(n, 0, cnt - 1)).valid != 0;
    Point p;
    if (ok && axs.ProjectTrkSolved(t, n, p)) {
      out = p;
      return true;
    }
  }
  const int32_t mode = ShotRow(doc, axs.GetTrkShot(t)).Int(SHOT_HANDHELD, 0);
  Point p;
  switch (mode) {
    case 0: {
      const int32_t k = axs.FindTrkKey(t, n);
      if (k >= 0) {
        out = axs.GetTrkKeyPos(t, k, false);
        return true;
      }
      if (PredictTrkSteady(axs, t, n, p)) {
        out = p;
        return true;
      }
      break;
    }
    case 2:
      if (PredictTrkFromOthers(axs, t, n, p)) {
        out = p;
        return true;
      }
      break;
    case 3:
      if (Valid(axs, t, n)) {
        out = axs.GetTrkPos(t, n, false);
        return true;
      }
      break;
    default: break;
  }
  const int32_t f = FindNearestValidFrame(axs, t, n);
  if (f < 0) return false;
  out = axs.GetTrkPos(t, f, false);
  const int32_t L = ShotRow(doc, axs.GetTrkShot(t)).Int(SHOT_SURVEY, 0) ? 1 : StayAlive();
  return L == 0 || std::abs(f - n) <= L;
}

bool IsTrkSearchOffEdge(TrkAxs& axs, int32_t t, int32_t n) {
  Point p;
  if (!PredictTrkPos(axs, t, n, p) || !Finite(p)) return false;
  if (axs.IsTrkOffsetActive(t, n)) p = p - axs.GetTrkOffset(t, n);
  const int32_t shot = axs.GetTrkShot(t);
  ShotCacheTable& table = DocShotCacheTable(axs.doc);
  int32_t W = 0, H = 0;
  ShotImageSizeAt(table, shot, W, H);
  if (W <= 0 || H <= 0) return false;
  double r[4];
  ShotValidRectNormalized(table, shot, n, r);
  return OffEdge(p, axs.GetTrkSizeUV(t, n), r, W, H);
}

void ClearTrkFrame(TrkAxs& axs, int32_t t, int32_t n) { StoreRecord(axs, t, n, 0, Point(), 0); }

int32_t CoarseMatchTrk(TrkAxs& axs, const TrkSearchSpec& s, Point& pos, double& fom) {
  if (!SearchSane(s)) return 0;
  const int32_t W = s.width, H = s.height;
  const double px = ToPix(s.predU, W), py = ToPix(s.predV, H);
  const double rx = ToPix(s.refU, W), ry = ToPix(s.refV, H);
  const double hx = 0.5 * s.sizeU * W, hy = 0.5 * s.sizeV * H;
  const double gx = 0.5 * s.srchU * W, gy = 0.5 * s.srchV * H;
  if (!IntOk(px + hx + gx) || !IntOk(py + hy + gy) || !IntOk(px - hx - gx) || !IntOk(py - hy - gy)) return 0;
  const int32_t tx = static_cast<int32_t>(Rint(hx)), ty = static_cast<int32_t>(Rint(hy));
  const int32_t w = 2 * tx + 1, h = 2 * ty + 1;
  const int32_t left = std::max(0, static_cast<int32_t>(Rint(px - tx - gx)));
  const int32_t top = std::max(0, static_cast<int32_t>(Rint(py - ty - gy)));
  const int32_t right = std::min(static_cast<int32_t>(Rint(px + tx + gx)), W - 1);
  const int32_t bottom = std::min(static_cast<int32_t>(Rint(py + ty + gy)), H - 1);
  if (right - left < w || bottom - top < h) return 0;
  if (!IntOk(rx - hx) || !IntOk(ry - hy)) return 0;
  const int32_t pl = static_cast<int32_t>(Rint(rx - hx)), pt = static_cast<int32_t>(Rint(ry - hy));
  const int32_t pr = pl + w, pb = pt + h;
  if (pl < 0 || pr >= W || pt < 0 || pb >= H) return 0;
  const double ox = rx - pl, oy = ry - pt;
  TrkPatternCache* entry = s.tracker >= 0 && s.tracker < axs.CacheCount() ? axs.Cache(s.tracker) : nullptr;
  if (!entry) return 0;
  ShotCacheRef cache = CacheOf(axs, s.shot);
  if (!cache) return 0;
  TrkPattern& slot = entry->slots[s.slot].p8;
  if (!slot.img8 || slot.refFrame != s.refFrame || slot.channel != s.channel || slot.x0 != pl || slot.y0 != pt ||
      slot.x1 != pr || slot.y1 != pb) {
    FreeRgb8Image(slot.img8);
    slot.img8 = Fetch8(*cache, s.refFrame, pl, pt, pr, pb, s.channel);
    slot.refFrame = slot.img8 ? s.refFrame : -1;
    slot.channel = s.channel;
    slot.x0 = pl, slot.y0 = pt, slot.x1 = pr, slot.y1 = pb;
    if (!slot.img8) return 0;
  }
  Rgb8Image* win = Fetch8(*cache, s.frame, left, top, right, bottom, s.channel);
  if (!win) return 0;
  double dx, dy, f;
  const int32_t res = MatchPattern8(*win, *slot.img8, dx, dy, f);
  FreeRgb8Image(win);
  if (!res) return 0;
  pos = Point(ToNorm(left + ox + dx, W), ToNorm(top + oy + dy, H));
  fom = f;
  return res;
}

int32_t FineMatchTrk(TrkAxs& axs, const TrkSearchSpec& s, Point& pos, double& fom) {
  if (!SearchSane(s)) return 0;
  if (s.type < TRK_TYPE_MATCH || s.type > TRK_TYPE_SYMMETRIC) return 0;
  const int32_t k = s.hirez;
  const int64_t W2 = int64_t{s.width - 1} * k + 1, H2 = int64_t{s.height - 1} * k + 1;
  const double Wd = static_cast<double>(W2), Hd = static_cast<double>(H2);
  // Up-sampled pixel X sits on shot pixel X / k: positions go through the
  // shot's pixel grid, not a W' x H' image of its own.
  const auto hiX = [&](double u) { return k * ToPix(u, s.width); };
  const auto hiY = [&](double v) { return k * ToPix(v, s.height); };
  const double px = hiX(s.predU), py = hiY(s.predV);
  const double rx = hiX(s.refU), ry = hiY(s.refV);
  const double spot = (s.type == TRK_TYPE_BLACK || s.type == TRK_TYPE_WHITE) ? 0.6 : 1.0;
  const double hx = 0.5 * s.sizeU * Wd * spot, hy = 0.5 * s.sizeV * Hd * spot;
  const double gx = 0.5 * s.srchU * Wd, gy = 0.5 * s.srchV * Hd;
  if (!IntOk(px + hx + gx) || !IntOk(py + hy + gy) || !IntOk(px - hx - gx) || !IntOk(py - hy - gy)) return 0;
  const int32_t tx = static_cast<int32_t>(Rint(hx)), ty = static_cast<int32_t>(Rint(hy));
  const int32_t w = 2 * tx + 1, h = 2 * ty + 1;
  const int32_t left = std::max(0, static_cast<int32_t>(Rint(px - tx - gx)));
  const int32_t top = std::max(0, static_cast<int32_t>(Rint(py - ty - gy)));
  const int32_t right = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(Rint(px + tx + gx)), W2 - 1));
  const int32_t bottom = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(Rint(py + ty + gy)), H2 - 1));
  if (right - left < w || bottom - top < h) return 0;
  if (!IntOk(rx - hx) || !IntOk(ry - hy)) return 0;
  const int32_t pl = static_cast<int32_t>(Rint(rx - hx)), pt = static_cast<int32_t>(Rint(ry - hy));
  const int32_t pr = pl + w, pb = pt + h;
  if (pl < 0 || pr > W2 - 1 || pt < 0 || pb > H2 - 1) return 0;
  const double cx = s.type == TRK_TYPE_MATCH ? rx - pl : tx, cy = s.type == TRK_TYPE_MATCH ? ry - pt : ty;
  TrkPatternCache* entry = s.tracker >= 0 && s.tracker < axs.CacheCount() ? axs.Cache(s.tracker) : nullptr;
  if (!entry) return 0;
  ShotCacheRef cache = CacheOf(axs, s.shot);
  if (!cache) return 0;
  TrkPattern& slot = entry->slots[s.slot].p16;
  if (s.type == TRK_TYPE_MATCH &&
      (!slot.img16 || slot.refFrame != s.refFrame || slot.channel != s.channel || slot.x0 != pl || slot.y0 != pt ||
       slot.x1 != pr || slot.y1 != pb)) {
    Rgba16Image* old = slot.img16;
    slot.img16 = nullptr;
    slot.img16 = Fetch16(*cache, s, s.refFrame, pl, pt, pr, pb, old);
    slot.refFrame = slot.img16 ? s.refFrame : -1;
    slot.channel = s.channel;
    slot.x0 = pl, slot.y0 = pt, slot.x1 = pr, slot.y1 = pb;
    slot.packed.clear();
    if (!slot.img16) return 0;
  }
  // The reference's packed colour rows, made once for the near match.
  if (s.type == TRK_TYPE_MATCH && slot.packed.empty() && MatchIsa() == kMatchIsaAvx2)
    PackRgb16Image(*slot.img16, slot.packed);
  Rgba16Image* reuse = nullptr;
  if (s.ctx) std::swap(reuse, s.ctx->search);
  Rgba16Image* win = Fetch16(*cache, s, s.frame, left, top, right, bottom, reuse);
  if (!win) return 0;
  double dx = 0, dy = 0, f = 0;
  int32_t res = 0;
  switch (s.type) {
    case TRK_TYPE_MATCH: res = MatchPatternNear16(*win, *slot.img16, dx, dy, f, &slot.packed); break;
    case TRK_TYPE_BLACK: res = MatchSpot16(*win, w, h, dx, dy, f, +1, entry); break;
    case TRK_TYPE_WHITE: res = MatchSpot16(*win, w, h, dx, dy, f, -1, entry); break;
    default: res = MatchSymmetric16(*win, w, h, dx, dy, f); break;
  }
  if (s.ctx && !s.ctx->search)
    s.ctx->search = win;
  else
    FreeRgba16Image(win);
  if (!res) return 0;
  pos = Point(ToNorm((left + cx + dx) / k, s.width), ToNorm((top + cy + dy) / k, s.height));
  fom = f;
  return res;
}

int32_t SearchTrkFrame(TrkAxs& axs, const TrkSearchSpec& req, Point& pos, double& fom) {
  if (!SearchSane(req)) return 0;
  Point cp = pos;
  double cf = 0;
  FloatPatch* liSearch = nullptr;
  const int32_t coarse =
      req.lightInv ? LICoarseMatchTrk(axs, req, cp, cf, liSearch) : CoarseMatchTrk(axs, req, cp, cf);
  std::unique_ptr<FloatPatch> hold(liSearch);
  if (!coarse) return 0;
  if (req.hirez == 1 && req.type == TRK_TYPE_MATCH) {
    pos = cp, fom = cf;
    return 1;
  }
  TrkSearchSpec f = req;
  f.predU = cp.x, f.predV = cp.y;
  const double k = req.hirez;
  Point fp = cp;
  double ff = cf;
  // A plain pattern's coarse point is close: the offsets within two
  // up-sampled pixels of it first (the kernels' candidates run from gx before
  // the window's centre to gx - 2 after it, hence the centre one pixel on),
  // and only a best on that window's border searches the wide window.
  if (req.type == TRK_TYPE_MATCH && !req.lightInv) {
    f.srchU = 6 / (k * req.width), f.srchV = 6 / (k * req.height);
    f.predU = cp.x + 2 / (k * req.width), f.predV = cp.y + 2 / (k * req.height);
    if (RunFine(axs, f, fp, ff, liSearch) == 1) {
      pos = fp, fom = ff;
      return 1;
    }
    f.predU = cp.x, f.predV = cp.y;
    fp = cp, ff = cf;
  }
  f.srchU = 2 * (2 * k - 1) / (k * req.width);
  f.srchV = 2 * (2 * k - 1) / (k * req.height);
  int32_t res = RunFine(axs, f, fp, ff, liSearch);
  if (res & 2) {
    f.srchU *= 2, f.srchV *= 2;
    fp = cp, ff = cf;
    res = RunFine(axs, f, fp, ff, liSearch);
  }
  if (res) pos = fp, fom = ff;
  return res;
}

int32_t RefineTrkAt(TrkAxs& axs, int32_t t, int32_t n, double radius, Point& pos, double& fom) {
  const int32_t type = axs.GetTrkType(t);
  if (type == TRK_TYPE_NEURAL) return CurrentTrkTrackHooks().NNRefine(axs, t, n, radius, pos, fom);
  if (type < TRK_TYPE_BLACK || type > TRK_TYPE_SYMMETRIC) return 0;
  try {
    TrkSearchSpec s;
    s.tracker = t, s.type = type, s.frame = n, s.shot = axs.GetTrkShot(t);
    SceneDoc& doc = axs.doc;
    s.filter = ShotRow(doc, s.shot).Int(SHOT_SUPVFILT, 0);
    s.hirez = ShotRow(doc, s.shot).Int(SHOT_HIREZ, 1);
    s.channel = TrackerRow(doc, t).Channel();
    ShotImageSizeAt(DocShotCacheTable(doc), s.shot, s.width, s.height);
    const Point size = axs.GetTrkSizeUV(t, n);
    s.sizeU = size.x, s.sizeV = size.y;
    if (radius >= 0) {
      s.srchU = 2 * radius / s.width, s.srchV = 2 * radius / s.height;
    } else {
      const Point sr = axs.GetTrkSearch(t, n);
      s.srchU = sr.x, s.srchV = sr.y;
    }
    s.predU = pos.x, s.predV = pos.y;
    // The template is computed, not cut: any reference inside the image does.
    s.refU = 0, s.refV = 0;
    s.refFrame = n;
    Point p = pos;
    double f = 0;
    const int32_t res = FineMatchTrk(axs, s, p, f);
    if (res) pos = p, fom = f;
    return res;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

uint32_t TrackTrkFrame(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeyCount, TrkTrackCtx* ctx,
                       int32_t cacheSlot) {
  if (t < 0 || t >= axs.TNTracker()) return 0;
  if (axs.IsTrkLocked(t)) return Hist(axs, t, n).flags;
  const int32_t type = axs.GetTrkType(t);
  // The tracker's forms, bound once for the frame (by the job when it gave them).
  TrkTrackHooks& track = ctx && ctx->track ? *ctx->track : CurrentTrkTrackHooks();
  if (type == TRK_TYPE_PLANAR) return track.TrackPlanar(axs, t, n, autoKeyCount);
  uint32_t result = TRK_FLAGS_LOST;
  try {
    result = [&]() -> uint32_t {
      if (axs.IsTrkHandAnimated(t, n)) {
        {
          std::lock_guard<std::mutex> lk(axs.Lock());
          axs.HandInterpolateTrk(t, n, 0);
        }
        return Hist(axs, t, n).flags;
      }
      auto lost = [&](uint32_t flags) {
        StoreRecord(axs, t, n, flags, Point(), 0);
        return flags;
      };
      const int32_t key = axs.FindTrkKey(t, n);
      if (!axs.IsTrkEnabled(t, n) && !(key >= 0 && KeyReenables(axs, t, n, ctx))) return lost(TRK_FLAGS_DISABLED);
      if (key >= 0) {
        const TrackerKey k = axs.GetTrkKey(t, key);
        StoreFound(axs, t, n, TRK_FLAGS_KEY, Point(k.u, k.v), 0);
        return TRK_FLAGS_KEY;
      }
      SceneDoc& doc = axs.doc;
      TrkSearchSpec s;
      s.tracker = t, s.type = type, s.frame = n, s.slot = cacheSlot, s.ctx = ctx, s.track = &track;
      s.shot = axs.GetTrkShot(t);
      const Point size = axs.GetTrkSizeUV(t, n), srch = axs.GetTrkSearch(t, n);
      s.sizeU = size.x, s.sizeV = size.y, s.srchU = srch.x, s.srchV = srch.y;
      const int32_t r = GetTrkRefFrame(axs, t, n, 0);
      Point pred;
      if (!PredictTrkPos(axs, t, n, pred) || r < 0 || !Finite(pred)) return lost(TRK_FLAGS_LOST);
      const TrackerHist ref = Hist(axs, t, r);
      s.refFrame = r, s.refU = ref.u, s.refV = ref.v;
      const bool offAtN = axs.IsTrkOffsetActive(t, n);
      if (offAtN) pred = pred - axs.GetTrkOffset(t, n);
      s.predU = pred.x, s.predV = pred.y;
      double valid[4];
      if (ctx) {
        s.width = ctx->width, s.height = ctx->height;
        std::copy_n(s.shot == ctx->shot2 ? ctx->valid2 : ctx->valid, 4, valid);
      } else {
        ShotCacheTable& table = DocShotCacheTable(doc);
        ShotImageSizeAt(table, s.shot, s.width, s.height);
        ShotValidRectNormalized(table, s.shot, n, valid);
      }
      if (s.width <= 0 || s.height <= 0) return lost(TRK_FLAGS_LOST);
      if (!TrackerRow(doc, t).Cliffhanger() && OffEdge(pred, size, valid, s.width, s.height)) {
        {
          std::lock_guard<std::mutex> lk(axs.Lock());
          axs.SetTrkEnabled(t, n, false);
        }
        return lost(TRK_FLAGS_DISABLED);
      }
      s.lightInv = ShotRow(doc, s.shot).Int(SHOT_LIMATCH, 0);
      s.filter = ShotRow(doc, s.shot).Int(SHOT_SUPVFILT, 0);
      s.hirez = ShotRow(doc, s.shot).Int(SHOT_HIREZ, 1);
      s.channel = TrackerRow(doc, t).Channel();
      Point p1 = pred;
      double f1 = 0;
      const int32_t r1 = SearchTrkFrame(axs, s, p1, f1);
      if (!r1) return lost(TRK_FLAGS_LOST);
      Point p = p1;
      double fom = f1;
      bool blended = false;
      // Blend with the search from the key ahead near that key.
      const int32_t M = TrackerRow(doc, t).Mix();
      if (M > 0 && type == TRK_TYPE_MATCH && cacheSlot < 3) {
        const int32_t K = GetTrkRefFrame(axs, t, n, 1);
        const int32_t d = std::abs(n - K);
        if (K >= 0 && d <= M && axs.IsTrkOffsetActive(t, K) == offAtN && std::abs(K - r) > 0) {
          const TrackerHist kh = Hist(axs, t, K);
          TrkSearchSpec s2 = s;
          s2.refFrame = K, s2.refU = kh.u, s2.refV = kh.v, s2.slot = cacheSlot + 1;
          Point p2(kh.u, kh.v);
          double f2 = 0;
          if (SearchTrkFrame(axs, s2, p2, f2) == 1) {
            double q = static_cast<double>(d) / std::min(M + 1, std::abs(K - r));
            if (r1 == 2) q = 0;
            p = (p1 - p2) * q + p2;
            blended = q < 1;
            fom = (f1 - f2) * q + f2;
          }
        }
      }
      // A match that cannot be trusted is lost, not tracked.
      if (!StepFitsMotion(axs, t, n, p, s.width, s.height)) return lost(TRK_FLAGS_LOST);
      if (type == TRK_TYPE_MATCH && !PatternMatchTrusted(axs, s, p, blended)) return lost(TRK_FLAGS_LOST);
      const int32_t A = TrackerRow(doc, t).Int(TRACKER_AUTOKEY, 0);
      if (A > 0 && std::abs(n - r) >= A) {
        {
          std::lock_guard<std::mutex> lk(axs.Lock());
          if (axs.IsTrkLocked(t)) {
            ComplainLocked();
            return Hist(axs, t, n).flags;
          }
          axs.SetTrkFrame(t, n, TRK_FLAGS_KEY, p, 0, true);
          axs.SetTrkKey(t, n, p, true);
        }
        if (autoKeyCount) ++*autoKeyCount;
        return TRK_FLAGS_KEY;
      }
      const uint32_t flags = TRK_FLAGS_TRACKED | (r1 == 2 ? TRK_BORDER : 0u);
      if (!StoreFound(axs, t, n, flags, p, fom)) return Hist(axs, t, n).flags;
      return flags;
    }();
  } catch (const std::bad_alloc&) {
    StoreRecord(axs, t, n, TRK_FLAGS_LOST, Point(), 0);
    result = TRK_FLAGS_LOST;
  }
  // Every write above released the lock: the solve takes it itself.
  if (axs.IsTrkZWT(t)) track.RunZwt(axs, t, n);
  return result;
}
