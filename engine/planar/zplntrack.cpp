#include "planar/zplntrack.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "planar/zcornerpin.h"
#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "planar/zplnsamp.h"
#include "planar/zpwarp.h"
#include "planar/zsolvecommon.h"
#include "planar/zsolve2d.h"
#include "planar/zsolve3d.h"
#include "numeric/matrix.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "tracking/runtrk.h"
#include "tracking/zwt.h"

namespace {

constexpr uint32_t kKeyed = 15, kTracked = 7, kNotTracked = 1;

// A solve is trusted when the frame, warped through its corners onto the
// reference patch, agrees with the reference over at least kMinFitAgree of
// the reference's texture. The patch is judged in cells of about kFitCell
// pixels: a cell agrees when it and its pixel differences correlate with the
// reference's (zero-mean, weighted, the colour planes together) at least
// kMinCellCorr and, with lighting "None" or "Uniform", its mean difference
// (with "Uniform" after the patch's mean difference and contrast change are taken
// out) is at most kMaxCellResid times the reference's own mean deviation there. A cell the frame does not
// cover disagrees. Over the cells that agree, the root mean square of their
// own misregistration (weighed by texture) is at most kMaxShiftRms pixels.
constexpr int32_t kFitCell = 16;
constexpr double kMinCellCorr = 0.5;
constexpr double kMaxCellResid = 1.2;
constexpr double kMinFitAgree = 0.5;
constexpr double kMaxShiftRms = 1.0;
// The largest contrast change "Uniform" lighting is judged through (either way).
constexpr double kMaxUniformGain = 8.0;
// An automatic key is taken only from a frame agreeing over this much of the texture.
constexpr double kMinKeyAgree = 0.9;

// The misregistration over the whole patch, as a small homography's displacement
// (dx, dy) = (a0 + a1 X + a2 Y + X q, b0 + b1 X + b2 Y + Y q), q = c1 X + c2 Y, fitted
// to the cells that agree, moves the plane's corners in the image by at most
// kMaxCornerShift pixels (root mean square over the four): a model that cannot
// follow the plane fits the middle and leaves the corners off, where the cells no
// longer agree and so tell nothing of their own shift.
constexpr int kFieldTerms = 8;
constexpr double kMaxCornerShift = 1.0;

// One sample of a cell: weight, the reference's gradient, the difference and the
// patch position (-1 to 1).
struct FieldSample {
  double w, gx, gy, e, X, Y;
};

void AddFieldTerms(const std::vector<FieldSample>& samples, double* A, double* b) {
  for (const FieldSample& p : samples) {
    const double q = p.gx * p.X + p.gy * p.Y;
    const double j[kFieldTerms] = {p.gx, p.gx * p.X, p.gx * p.Y, p.gy, p.gy * p.X, p.gy * p.Y, q * p.X, q * p.Y};
    for (int r = 0; r < kFieldTerms; ++r) {
      b[r] += p.w * j[r] * p.e;
      for (int c = r; c < kFieldTerms; ++c) A[r * kFieldTerms + c] += p.w * j[r] * j[c];
    }
  }
}

// The fitted field's corner shift in image pixels (RMS over the corners); 0 when it
// cannot be solved.
double FieldCornerShift(const PlnSampler& s, int32_t W, int32_t H, const double* A0, const double* b) {
  double A[kFieldTerms * kFieldTerms], x[kFieldTerms];
  double trace = 0;
  for (int r = 0; r < kFieldTerms; ++r) trace += A0[r * kFieldTerms + r];
  if (!(trace > 0)) return 0;
  for (int r = 0; r < kFieldTerms; ++r) {
    x[r] = b[r];
    for (int c = 0; c < kFieldTerms; ++c) A[r * kFieldTerms + c] = A0[std::min(r, c) * kFieldTerms + std::max(r, c)];
    // A light ridge keeps terms the texture hardly tells near 0.
    A[r * kFieldTerms + r] += 1e-3 * trace / kFieldTerms;
  }
  if (!SolveSmallSystem(A, x, kFieldTerms)) return 0;
  double sum = 0;
  for (int k = 0; k < 4; ++k) {
    const double X = k & 1 ? 1.0 : -1.0, Y = k & 2 ? 1.0 : -1.0, q = x[6] * X + x[7] * Y;
    const double dx = x[0] + x[1] * X + x[2] * Y + X * q, dy = x[3] + x[4] * X + x[5] * Y + Y * q;
    const double at[2] = {k & 1 ? 1.0 : 0.0, k & 2 ? 1.0 : 0.0};
    const double moved[2] = {at[0] + (W > 1 ? dx / (W - 1) : 0.0), at[1] + (H > 1 ? dy / (H - 1) : 0.0)};
    double p0[2], p1[2];
    PlnPinPoint(p0, at, s.resultCorners, s.is3D ? 1 : 0);
    PlnPinPoint(p1, moved, s.resultCorners, s.is3D ? 1 : 0);
    const double ex = (p1[0] - p0[0]) * 0.5 * s.width, ey = (p1[1] - p0[1]) * 0.5 * s.height;
    sum += ex * ex + ey * ey;
  }
  return std::sqrt(sum / 4);
}

// How the fit of a sampler's result corners compares with its reference patch.
enum class Fit {
  kGood,       // agrees, registered
  kOff,        // agrees over most of the texture, but misregistered
  kUnlike,     // disagrees over most of the texture (or cannot be warped)
  kNoTexture,  // nothing to judge by
};

// agreement: the share of the texture that agrees (1 with none to judge by).
Fit JudgeFit(const PlnSampler& s, double* agreement = nullptr) {
  if (agreement) *agreement = 0.0;
  // The level the solve compared last: the reduced one alone with detail "Low".
  const bool low = s.detail == 0;
  const ZPImage* ref = low ? s.refPatchReduced : s.refPatch;
  const ZPImage* frame = low ? s.frameImageBlurred : s.frameImage;
  const PlnBBox& box = low ? s.boxReduced : s.boxFull;
  if (!ref || !frame || (ref->nchan != 2 && ref->nchan != 4)) return Fit::kUnlike;
  std::unique_ptr<ZSampSource> src(zplnsolve::BilinearSource(frame));
  if (!src) return Fit::kUnlike;
  std::unique_ptr<ZPImage> warp(zplnsolve::ScratchFor(src.get(), ref, ref->hei));
  if (!warp || warp->nchan != ref->nchan) return Fit::kUnlike;
  const ZPWarpRect r = zplnsolve::RectOf(box);
  if (!ZPWarpImageSerial(warp.get(), src.get(), s.resultCorners, s.is3D ? 1 : 0, ref->wid, ref->hei, &r))
    return Fit::kUnlike;
  const int32_t x0 = std::max(box.x0, 0), x1 = std::min(box.x1, ref->wid - 1);
  const int32_t y0 = std::max(box.y0, 0), y1 = std::min(box.y1, ref->hei - 1);
  if (x0 > x1 || y0 > y1) return Fit::kUnlike;
  const int32_t planes = ref->nchan - 1;
  std::vector<FieldSample> cellJ;
  cellJ.reserve(size_t(kFitCell) * kFitCell * planes);
  // With "Uniform" lighting the frame is judged as scale[k] * value + off[k] per
  // plane: the patch's mean difference taken out, and its overall contrast brought to
  // the reference's, so that a plane grown uniformly brighter or darker (a gain, as
  // an exposure change gives) is judged by its fit alone; a change over part of it
  // (a shadow, something crossing it) still leaves its cells off.
  double off[3] = {}, scale[3] = {1.0, 1.0, 1.0};
  if (s.lighting == 1) {
    double sw = 0, ma[3] = {}, mb[3] = {}, va[3] = {}, vb[3] = {};
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        const double w = double(ref->Line(y, 0)[x]) * warp->Line(y, 0)[x];
        if (!(w > 0)) continue;
        sw += w;
        for (int32_t k = 0; k < planes; ++k) {
          const double a = ref->Line(y, k + 1)[x], b = warp->Line(y, k + 1)[x];
          ma[k] += w * a, mb[k] += w * b, va[k] += w * a * a, vb[k] += w * b * b;
        }
      }
    for (int32_t k = 0; k < planes && sw > 0; ++k) {
      ma[k] /= sw, mb[k] /= sw;
      const double da = va[k] / sw - ma[k] * ma[k], db = vb[k] / sw - mb[k] * mb[k];
      if (da > 0 && db > 0) scale[k] = std::clamp(std::sqrt(da / db), 1.0 / kMaxUniformGain, kMaxUniformGain);
      off[k] = ma[k] - scale[k] * mb[k];
    }
  }
  const bool judgeResid = s.lighting == 0 || s.lighting == 1;
  double texture = 0, agree = 0, shifted = 0, measured = 0;
  // Over the cells that agree, the misregistration as one smooth field (a small
  // homography, patch coordinates from -1 to 1): normal equations of its eight
  // terms.
  double field[kFieldTerms * kFieldTerms] = {}, fieldRhs[kFieldTerms] = {};
  const double sx = ref->wid > 1 ? 2.0 / (ref->wid - 1) : 0.0, sy = ref->hei > 1 ? 2.0 / (ref->hei - 1) : 0.0;
  for (int32_t cy = y0; cy <= y1; cy += kFitCell)
    for (int32_t cx = x0; cx <= x1; cx += kFitCell) {
      const int32_t ex = std::min(x1, cx + kFitCell - 1), ey = std::min(y1, cy + kFitCell - 1);
      // The reference's own spread over its weights, and the pairs both weigh.
      double rw = 0, rs[3] = {}, rss = 0, covered = 0;
      double sw = 0, sr[3] = {}, sc[3] = {}, srr = 0, scc = 0, src2 = 0;
      double gw = 0, ga = 0, gb = 0, gab = 0;
      for (int32_t y = cy; y <= ey; ++y) {
        const float* wr = ref->Line(y, 0);
        const float* wc = warp->Line(y, 0);
        for (int32_t x = cx; x <= ex; ++x) {
          const double a0 = wr[x];
          if (!(a0 > 0)) continue;
          rw += a0;
          const double w = a0 * wc[x];
          for (int32_t k = 0; k < planes; ++k) {
            const double a = ref->Line(y, k + 1)[x];
            rs[k] += a0 * a, rss += a0 * a * a;
            if (!(w > 0)) continue;
            const double b = scale[k] * warp->Line(y, k + 1)[x] + off[k];
            sr[k] += w * a, sc[k] += w * b, srr += w * a * a, scc += w * b * b, src2 += w * a * b;
          }
          if (w > 0) sw += w, covered += a0;
          // The differences to the next pixel across and down, both weighed.
          if (!(w > 0)) continue;
          for (int32_t d = 0; d < 2; ++d) {
            const int32_t nx = d ? x : x + 1, ny = d ? y + 1 : y;
            if (nx > x1 || ny > y1 || !(ref->Line(ny, 0)[nx] > 0) || !(warp->Line(ny, 0)[nx] > 0)) continue;
            gw += w;
            for (int32_t k = 0; k < planes; ++k) {
              const double a = ref->Line(ny, k + 1)[nx] - ref->Line(y, k + 1)[x];
              const double b = scale[k] * (warp->Line(ny, k + 1)[nx] - warp->Line(y, k + 1)[x]);
              ga += w * a * a, gb += w * b * b, gab += w * a * b;
            }
          }
        }
      }
      if (!(rw > 0)) continue;
      double spread = rss;
      for (int32_t k = 0; k < planes; ++k) spread -= rs[k] * rs[k] / rw;
      // Flat cells say nothing of the fit.
      if (!(spread > 1e-6 * rw * planes * ref->whiteval * ref->whiteval)) continue;
      texture += spread;
      if (!(covered > 0.5 * rw)) continue;
      double vr = srr, vc = scc, cov = src2;
      for (int32_t k = 0; k < planes; ++k)
        vr -= sr[k] * sr[k] / sw, vc -= sc[k] * sc[k] / sw, cov -= sr[k] * sc[k] / sw;
      if (!(vr > 0 && vc > 0) || cov < kMinCellCorr * std::sqrt(vr * vc)) continue;
      // The detail lines up: the pixel differences correlate too (a shift of
      // a few pixels keeps a smooth texture's values alike, not its edges).
      if (!(gw > 0 && ga > 0 && gb > 0) || gab < kMinCellCorr * std::sqrt(ga * gb)) continue;
      if (judgeResid) {
        // Mean squared difference against the reference's own mean deviation
        // (both as squares: rms figures).
        const double diff = (srr - 2 * src2 + scc) / sw, dev = vr / sw;
        if (diff > kMaxCellResid * kMaxCellResid * dev) continue;
      }
      agree += spread;
      // The cell's misregistration: one Lucas-Kanade step of the frame's
      // values (brought to the reference's mean and spread) against the
      // reference's gradients.
      double mr[3], mc[3];
      for (int32_t k = 0; k < planes; ++k) mr[k] = sr[k] / sw, mc[k] = sc[k] / sw;
      const double gain = std::sqrt(vr / vc);
      double gxx = 0, gxy = 0, gyy = 0, bx = 0, by = 0;
      for (int32_t y = std::max(cy, y0 + 1); y <= std::min(ey, y1 - 1); ++y)
        for (int32_t x = std::max(cx, x0 + 1); x <= std::min(ex, x1 - 1); ++x) {
          const double w = double(ref->Line(y, 0)[x]) * warp->Line(y, 0)[x];
          if (!(w > 0) || !(ref->Line(y, 0)[x - 1] > 0) || !(ref->Line(y, 0)[x + 1] > 0) ||
              !(ref->Line(y - 1, 0)[x] > 0) || !(ref->Line(y + 1, 0)[x] > 0))
            continue;
          for (int32_t k = 0; k < planes; ++k) {
            const double gx = 0.5 * (ref->Line(y, k + 1)[x + 1] - ref->Line(y, k + 1)[x - 1]);
            const double gy = 0.5 * (ref->Line(y + 1, k + 1)[x] - ref->Line(y - 1, k + 1)[x]);
            const double e =
                (scale[k] * warp->Line(y, k + 1)[x] + off[k] - mc[k]) * gain - (ref->Line(y, k + 1)[x] - mr[k]);
            gxx += w * gx * gx, gxy += w * gx * gy, gyy += w * gy * gy, bx += w * gx * e, by += w * gy * e;
            cellJ.push_back({w, gx, gy, e, x * sx - 1.0, y * sy - 1.0});
          }
        }
      AddFieldTerms(cellJ, field, fieldRhs);
      cellJ.clear();
      const double det = gxx * gyy - gxy * gxy;
      // A cell whose texture runs one way only tells no shift.
      if (!(det > 1e-3 * (gxx + gyy) * (gxx + gyy))) continue;
      const double dx = (gyy * bx - gxy * by) / det, dy = (gxx * by - gxy * bx) / det;
      shifted += spread * (dx * dx + dy * dy), measured += spread;
    }
  // A patch without texture cannot be judged.
  if (agreement) *agreement = texture > 0 ? agree / texture : 1.0;
  if (!(texture > 0)) return Fit::kNoTexture;
  if (!(agree >= kMinFitAgree * texture)) return Fit::kUnlike;
  const bool misregistered = shifted > kMaxShiftRms * kMaxShiftRms * measured ||
                   FieldCornerShift(s, ref->wid, ref->hei, field, fieldRhs) > kMaxCornerShift;
  return misregistered ? Fit::kOff : Fit::kGood;
}

// A solve is trusted when its fit is good against its reference key (or there is
// no texture to judge it by) and, when that key is not the tracker's main frame,
// is not misregistered against the main frame's key either: each automatic key
// carries the error of the frame it was taken from, which no comparison with that
// key can show. Where the plane looks too unlike its main frame to be compared,
// the reference key's verdict stands.
// agreement: the share of the reference key's texture the frame agrees with.
bool FitTrusted(TrkAxs& axs, int32_t t, const PlnSampler& s, double* agreement) {
  const Fit own = JudgeFit(s, agreement);
  if (own != Fit::kGood && own != Fit::kNoTexture) return false;
  const int32_t main = GetPlnRefFrame(axs, t);
  if (main == s.refFrame || main == s.frame || !IsPlnKeyed(axs, t, main)) return true;
  PlnSampler m(axs.doc, t);
  if (!m.PrepareReference(main) || m.refFrame != main) return true;
  std::copy(s.searchBox, s.searchBox + 4, m.searchBox);
  if (!m.PrepareLevels(s.frame)) return true;
  std::copy(s.resultCorners, s.resultCorners + 12, m.resultCorners);
  return JudgeFit(m) != Fit::kOff;
}



void ToVectors(const double* c, Vector* v) {
  for (int k = 0; k < 4; ++k) v[k] = Vector(c[3 * k], c[3 * k + 1], c[3 * k + 2]);
}

void StoreFrame(TrkAxs& axs, int32_t t, int32_t n, uint32_t flags, const Point& pos, double fom,
                const Vector* corners, const Point* keys) {
  std::lock_guard<std::mutex> lk(axs.Lock());
  axs.SetTrkFrame(t, n, flags, pos, fom, false);
  if (corners) SetPlnCorners(axs, t, n, corners);
  if (keys)
    for (int k = 0; k < 4; ++k) SetPlnKey(axs, t, k, n, keys[k]);
}

int32_t TrkIntOr(TrkAxs& axs, int32_t t, int32_t attr) {
  SceneDoc& d = axs.doc;
  return TrackerRow(d, t).Int(attr, 0);
}

// The stored corners of a key frame: the pose's perspective image for a 3-D tracker
// whose keys admit one, else the keys with w = 1.
uint32_t KeyFrame(TrkAxs& axs, int32_t t, int32_t n, bool is3D) {
  Point keys[4];
  for (int k = 0; k < 4; ++k) keys[k] = GetPlnKey(axs, t, k, n);
  double c[12];
  PlnPose pose;
  bool homog = is3D && PlnPoseFromCorners(keys, axs.GetTrkShotAspect(t), &pose) != 0;
  if (homog) homog = PlnPoseCorners(pose, axs.GetTrkShotAspect(t), c);
  if (!homog)
    for (int k = 0; k < 4; ++k) c[3 * k] = keys[k].x, c[3 * k + 1] = keys[k].y, c[3 * k + 2] = 1.0;
  const Point st = GetPlnCenter(axs, t);
  double uv[2] = {st.x, st.y}, pos[2];
  PlnPinPoint(pos, uv, c, homog ? 1 : 0);
  Vector corners[4];
  ToVectors(c, corners);
  StoreFrame(axs, t, n, kKeyed, Point(pos[0], pos[1]), 0.0, corners, nullptr);
  return kKeyed;
}

uint32_t Solved(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeyCount, ParallelTaskPool* pool) {
  PlnSampler s(axs.doc, t);
  double fom = 0.0;
  const int32_t ok = s.is3D ? SolvePlanar3D(s, n, &fom, pool) : SolvePlanar2D(s, n, &fom, pool);
  if (!ok || !std::isfinite(s.resultCentre.x) || !std::isfinite(s.resultCentre.y) || !std::isfinite(fom))
    return 0;
  // A fit that fails its own check is no tracked frame and makes no key.
  double agreement = 0.0;
  if (!FitTrusted(axs, t, s, &agreement)) return 0;
  Vector corners[4];
  ToVectors(s.resultCorners, corners);
  const int32_t A = TrkIntOr(axs, t, TRACKER_AUTOKEY);
  // A frame where part of the plane differs from its key (something crossing it)
  // would take that into the reference of the frames after it: the key waits for
  // a frame that agrees nearly all over.
  if (A > 0 && s.refFrame >= 0 && std::abs(n - s.refFrame) >= A && agreement >= kMinKeyAgree) {
    Point keys[4];
    for (int k = 0; k < 4; ++k) {
      const Vector& c = corners[k];
      keys[k] = s.is3D && c.z != 0.0 ? Point(c.x / c.z, c.y / c.z) : Point(c.x, c.y);
    }
    StoreFrame(axs, t, n, kKeyed, s.resultCentre, 0.0, corners, keys);
    if (autoKeyCount) ++*autoKeyCount;
    return kKeyed;
  }
  StoreFrame(axs, t, n, kTracked, s.resultCentre, fom, corners, nullptr);
  return kTracked;
}

}  // namespace

uint32_t TrackPlnFrame(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeyCount, ParallelTaskPool* pool) {
  if (t < 0 || t >= axs.TNTracker()) return 0;
  if (axs.IsTrkLocked(t)) return axs.GetTrkFlags(t, n);
  uint32_t result = 0;
  try {
    if (axs.IsTrkEnabled(t, n)) {
      const bool is3D = TrkIntOr(axs, t, TRACKER_PLNFLAGS) & PLN_3D;
      result = IsPlnKeyed(axs, t, n) ? KeyFrame(axs, t, n, is3D) : Solved(axs, t, n, autoKeyCount, pool);
    }
  } catch (const std::bad_alloc&) {
    result = 0;
  }
  if (!result) {
    try {
      StoreFrame(axs, t, n, kNotTracked, Point(), 0.0, nullptr, nullptr);
    } catch (const std::bad_alloc&) {
    }
    result = kNotTracked;
  }
  if (axs.IsTrkZWT(t)) {
    try {
      RunTrkZWT(axs, t);
    } catch (const std::bad_alloc&) {
    }
  }
  return result;
}

uint32_t PlanarTrackHook(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeyCount) {
  return TrackPlnFrame(axs, t, n, autoKeyCount);
}

namespace {

class PlanarTrackHooks final : public TrkTrackHooks {
 public:
  explicit PlanarTrackHooks(TrkTrackHooks& below) : below_(below) {}
  uint32_t TrackPlanar(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeyCount) override {
    return PlanarTrackHook(axs, t, n, autoKeyCount);
  }
  int32_t NNMatch(TrkAxs& axs, const TrkSearchSpec& req, Point& pos, double& fom) override {
    return below_.NNMatch(axs, req, pos, fom);
  }
  int32_t NNRefine(TrkAxs& axs, int32_t t, int32_t n, double radius, Point& pos, double& fom) override {
    return below_.NNRefine(axs, t, n, radius, pos, fom);
  }
  void RunZwt(TrkAxs& axs, int32_t t, int32_t n) override { below_.RunZwt(axs, t, n); }

 private:
  TrkTrackHooks& below_;
};

}  // namespace

TrkTrackHooks& PlanarTrackForm(TrkTrackHooks& below) {
  static std::mutex lock;
  static std::map<TrkTrackHooks*, std::unique_ptr<PlanarTrackHooks>> forms;
  std::lock_guard<std::mutex> hold(lock);
  std::unique_ptr<PlanarTrackHooks>& f = forms[&below];
  if (!f) f = std::make_unique<PlanarTrackHooks>(below);
  return *f;
}

