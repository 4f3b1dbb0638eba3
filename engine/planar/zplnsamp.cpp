#include "planar/zplnsamp.h"

#include <algorithm>
#include <cmath>

#include "planar/zfilter.h"
#include "planar/zplnaxs.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"

namespace {

int32_t IntOr(const SceneDoc& d, int32_t table, int32_t row, int32_t attr, int32_t dflt) {
  return row >= 0 && d.GetSafeType(table, row, attr) == DT_INT ? d.GetInt(table, row, attr) : dflt;
}
double DoubleOr(const SceneDoc& d, int32_t table, int32_t row, int32_t attr, double dflt) {
  return row >= 0 && d.GetSafeType(table, row, attr) == DT_DBL ? d.GetDouble(table, row, attr) : dflt;
}

void FreePair(ZPImage*& a, ZPImage*& b) {
  if (b != a) delete b;
  delete a;
  a = b = nullptr;
}

}  // namespace

PlnSampler::PlnSampler(SceneDoc& d, int32_t t) : doc(d), tracker(t), axs_(Trk(d)) {
  flags = static_cast<uint32_t>(IntOr(doc, A_TRACKER, t, TRACKER_PLNFLAGS, 0));
  is3D = flags & 1u;
  channel = static_cast<uint32_t>(IntOr(doc, A_TRACKER, t, TRACKER_CHANNEL, 0));
  lighting = static_cast<uint32_t>(IntOr(doc, A_TRACKER, t, TRACKER_PLNMODEB, 0));
  detail = IntOr(doc, A_TRACKER, t, TRACKER_PLNMODEA, 0);
  autoMask = static_cast<uint32_t>(IntOr(doc, A_TRACKER, t, TRACKER_PLNAUTOMASK, 0));
  alphaMode = static_cast<uint32_t>(IntOr(doc, A_TRACKER, t, TRACKER_PLNALPHACH, 0));
  const int32_t obj = axs_.GetTrkObj(t);
  camera = IntOr(doc, A_OBJECT, obj, OBJ_PARENT, obj);
  shot = IntOr(doc, A_OBJECT, camera, OBJ_SHOT, -1);
  if (shot >= 0) {
    ShotImageSizeAt(DocShotCacheTable(doc), shot, width, height);
    pixelAspect = ShotPixelAspect(DocShotCacheTable(doc), shot);
  }
  aspect = DoubleOr(doc, A_SHOT, shot, SHOT_ASPECT, 1.0);
  if (!(aspect > 0.0) || !std::isfinite(aspect)) aspect = 1.0;
  if (!(pixelAspect > 0.0) || !std::isfinite(pixelAspect)) pixelAspect = 1.0;
  invAspect = 1.0 / aspect;
  centre = GetPlnCenter(axs_, t);
}

PlnSampler::~PlnSampler() {
  FreePair(maskFull, maskReduced);
  FreePair(refImage, refImageBlurred);
  FreePair(refPatch, refPatchReduced);
  FreePair(frameImage, frameImageBlurred);
}

void PlnSampler::SetKernels(int32_t f) {
  double fx = f, fy = f;
  if (pixelAspect < 1.0)
    fy = f * pixelAspect;
  else if (pixelAspect > 1.0)
    fx = f / pixelAspect;
  int hx = 0, hy = 0;
  kernelX = ZGaussKernel(0.65 * fx, &hx);
  kernelY = ZGaussKernel(0.65 * fy, &hy);
  kernelHalfX = hx;
  kernelHalfY = hy;
}

int32_t PlnReducedSize(int32_t w, int32_t h, int32_t* rw, int32_t* rh) {
  const int32_t m = std::min(w, h);
  const int32_t f = m > 400 ? 4 : m > 200 ? 2 : 1;
  *rw = f > 1 ? (w - 1) / f + 1 : w;
  *rh = f > 1 ? (h - 1) / f + 1 : h;
  return f > 1 ? f : 0;
}

int32_t FindPlnValidFrame(TrkAxs& axs, int32_t t, int32_t n) {
  if (IsPlnKeyed(axs, t, n) && axs.IsTrkEnabled(t, n)) return n;
  return FindNearestValidFrame(axs, t, n);
}

// ---------------------------------------------------------------- search and grid

void PlnSampler::TransformOffsets(double s, double r, double g, Point* out) const {
  const double c = s * std::cos(r), n = s * std::sin(r);
  for (int k = 0; k < 4; ++k) {
    const Point& o = cornerOffsets[k];
    out[k] = Point(c * o.x - n * invAspect * o.y, n * aspect * o.x + c * o.y);
  }
  if (g != 1.0) {
    const double m = (g - 1.0) / 2.0;
    const Point d01 = out[1] - out[0], d23 = out[3] - out[2];
    out[0] = out[0] - d01 * m;
    out[1] = out[1] + d01 * m;
    out[2] = out[2] - d23 * m;
    out[3] = out[3] + d23 * m;
  }
}

void PlnSampler::ExtendSearchBox(double s, double r, double g) {
  Point o[4];
  TransformOffsets(s, r, g, o);
  for (const Point& d : o) {
    const Point p = searchCentre + d;
    searchBox[0] = std::min(searchBox[0], p.x - searchSize.x / 2);
    searchBox[1] = std::min(searchBox[1], p.y - searchSize.y / 2);
    searchBox[2] = std::max(searchBox[2], p.x + searchSize.x / 2);
    searchBox[3] = std::max(searchBox[3], p.y + searchSize.y / 2);
  }
}

void PlnSampler::CentreRange2D(double s, double r, double g, double* rng) const {
  Point o[4];
  TransformOffsets(s, r, g, o);
  double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
  for (const Point& d : o) {
    lo[0] = std::min(lo[0], d.x), hi[0] = std::max(hi[0], d.x);
    lo[1] = std::min(lo[1], d.y), hi[1] = std::max(hi[1], d.y);
  }
  for (int q = 0; q < 2; ++q) {
    const double low = searchBox[q] - lo[q], high = searchBox[q + 2] - hi[q];
    rng[q] = std::min({rng[q], low, high});
    rng[q + 2] = std::max({rng[q + 2], low, high});
  }
}

void PlnSampler::KeyedSearch2D(int32_t a) {
  static const int32_t kOrder[5] = {0, 1, 3, 2, 0};
  for (int k = 0; k < 5; ++k) searchPoly[k] = GetPlnSearchKey(axs_, tracker, kOrder[k], a);
  searchBox[0] = searchBox[1] = 1e30;
  searchBox[2] = searchBox[3] = -1e30;
  for (int k = 0; k < 4; ++k) {
    searchBox[0] = std::min(searchBox[0], searchPoly[k].x), searchBox[2] = std::max(searchBox[2], searchPoly[k].x);
    searchBox[1] = std::min(searchBox[1], searchPoly[k].y), searchBox[3] = std::max(searchBox[3], searchPoly[k].y);
  }
  double rng[4] = {1e30, 1e30, -1e30, -1e30};
  std::vector<double> scales = {1.0}, stretches = {1.0}, angles = {0.0};
  if (scaleRange != 1.0) scales.insert(scales.end(), {1.0 / scaleRange, scaleRange});
  if (aspectRange != 0.0) stretches.insert(stretches.end(), {1.0 + aspectRange, 1.0 / (1.0 + aspectRange)});
  if (angleRange != 0.0) angles.insert(angles.end(), {angleRange, -angleRange});
  for (double s : scales)
    for (double r : angles)
      for (double g : stretches) CentreRange2D(s, r, g, rng);
  searchCentre = Point((rng[0] + rng[2]) / 2, (rng[1] + rng[3]) / 2);
  searchSize = Point(rng[2] - rng[0], rng[3] - rng[1]);
}

int32_t PlnSampler::SetupSearch2D(int32_t a) {
  const int32_t b = FindPlnValidFrame(axs_, tracker, a);
  if (b < 0) return 0;
  Vector corners[4];
  Point pos[4];
  bool h = false;
  GetPlnCorners(axs_, tracker, b, corners, &h, pos);
  const Point c0 = PlnPlanePoint(corners, h, centre);
  for (int k = 0; k < 4; ++k) cornerOffsets[k] = pos[k] - c0;
  angleRange = flags & PLN_ROTATE ? DoubleOr(doc, A_TRACKER, tracker, TRACKER_PLNROTMAX, 0.0) : 0.0;
  scaleRange = flags & PLN_SCALE ? 1.0 + DoubleOr(doc, A_TRACKER, tracker, TRACKER_PLNSCLMAX, 0.0) : 1.0;
  aspectRange = flags & PLN_ASPECT ? DoubleOr(doc, A_TRACKER, tracker, TRACKER_PLNASPMAX, 0.0) : 0.0;
  searchKeyed = IsPlnSearchKeyed(axs_, tracker, a) ? 1 : 0;
  if (searchKeyed) {
    KeyedSearch2D(a);
  } else {
    if (!PredictTrkPos(axs_, tracker, a, searchCentre)) return 0;
    searchSize = axs_.GetTrkSearch(tracker, a);
    searchBox[0] = searchBox[1] = 1e30;
    searchBox[2] = searchBox[3] = -1e30;
    const double g = 1.0 + aspectRange;
    ExtendSearchBox(scaleRange, 0.0, g);
    ExtendSearchBox(scaleRange, angleRange, g);
    ExtendSearchBox(scaleRange, -angleRange, g);
  }
  SetupGrid();
  return 1;
}

void PlnSampler::SetupGrid() {
  const double pos = PrefDouble(PREF_plnposstep), posAllow = PrefDouble(PREF_plnposallow);
  xStep = width > 0 ? pos / width : 0.0;
  yStep = height > 0 ? pos / height : 0.0;
  auto count = [&](double size, double step) {
    const double q = step > 0.0 ? size * 0.5 / step : 0.0;
    return q > posAllow ? 2 * static_cast<int32_t>(std::nearbyint(q)) + 1 : 1;
  };
  nx = count(searchSize.x, xStep);
  ny = count(searchSize.y, yStep);
  nRot = 1, rotStep = 0.0;
  const double rotPref = PrefDouble(PREF_plnrotstep);
  if (angleRange != 0.0 && rotPref > 0.0) {
    const double r = angleRange / rotPref;
    if (r > PrefDouble(PREF_plnrotallow)) {
      const int32_t k = 2 * static_cast<int32_t>(std::nearbyint(r));
      nRot = k + 1;
      rotStep = angleRange / (k / 2);
    }
  }
  nScale = 1, logScaleStep = 0.0;
  const double sclPref = PrefDouble(PREF_plnsclstep);
  if (scaleRange != 1.0 && scaleRange > 0.0 && sclPref > 0.0) {
    const double L = std::log(scaleRange);
    const double r = L / std::log(1.0 + sclPref);
    if (r > PrefDouble(PREF_plnsclallow)) {
      const int32_t k = 2 * static_cast<int32_t>(std::nearbyint(r));
      nScale = k + 1;
      logScaleStep = L / (k / 2);
    }
  }
}

PlnGridPlace PlnSampler::DecodeCandidate(int32_t i) const {
  PlnGridPlace p;
  const int32_t si = i % nScale, ri = (i / nScale) % nRot, yi = (i / (nScale * nRot)) % ny;
  const int32_t xi = (i / (nScale * nRot * ny)) % nx;
  p.dx = xi - (nx - 1) / 2;
  p.dy = yi - (ny - 1) / 2;
  p.dr = ri - (nRot - 1) / 2;
  p.ds = si - (nScale - 1) / 2;
  return p;
}

void PlnSampler::CandidateCorners(int32_t i, double* corners) const {
  const PlnGridPlace p = DecodeCandidate(i);
  const Point c(searchCentre.x + p.dx * xStep, searchCentre.y + p.dy * yStep);
  const double scale = nScale > 1 ? std::exp(p.ds * logScaleStep) : 1.0;
  Point o[4];
  TransformOffsets(scale, p.dr * rotStep, 1.0, o);
  for (int k = 0; k < 4; ++k) {
    corners[3 * k] = c.x + o[k].x;
    corners[3 * k + 1] = c.y + o[k].y;
    corners[3 * k + 2] = 1.0;
  }
}
