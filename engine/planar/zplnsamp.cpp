/*
 * Prepares what a planar tracker needs to match its reference patch against a frame: cut, blurred,
 * warped and masked images at a full and a reduced level, and a grid of candidate places.
 * PrepareReference picks and cuts the reference; SetupSearch2D or SetupSearch3D sets the search
 * box and grid; PrepareLevels needs both the reference cut and the box. Candidates are plain
 * numbers that DecodeCandidate splits into steps, which CandidateCorners (2-D) or CandidatePose
 * (3-D) applies. Full and reduced pointers may share one image, which governs how they are masked
 * and freed.
 */
#include "planar/zplnsamp.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "planar/zcornerpin.h"
#include "planar/zfilter.h"
#include "planar/zplnaxs.h"
#include "planar/zpwarp.h"
#include "planar/zsampler.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"

namespace {

// Without a reduced level both pointers name the same image, so b is deleted only when it differs;
// otherwise it would be freed twice.
void FreePair(ZPImage*& a, ZPImage*& b) {
  if (b != a) delete b;
  delete a;
  a = b = nullptr;
}

}  // namespace

PlnSampler::PlnSampler(SceneDoc& d, int32_t t) : doc(d), tracker(t), axs_(Trk(d)) {
  flags = static_cast<uint32_t>(TrackerRow(doc, t).PlanarFlags());
  is3D = flags & 1u;
  channel = static_cast<uint32_t>(TrackerRow(doc, t).Channel());
  lighting = static_cast<uint32_t>(TrackerRow(doc, t).PlanarLighting());
  detail = TrackerRow(doc, t).PlanarDetail();
  autoMask = static_cast<uint32_t>(TrackerRow(doc, t).PlanarAutoMask());
  alphaMode = static_cast<uint32_t>(TrackerRow(doc, t).PlanarAlphaChannel());
  const int32_t obj = axs_.GetTrkObj(t);
  camera = ObjectRow(doc, obj).Int(OBJ_PARENT, obj);
  shot = ObjectRow(doc, camera).Shot();
  if (shot >= 0) ShotImageSizeAt(DocShotCacheTable(doc), shot, width, height);
  aspect = ShotRow(doc, shot).Aspect(1.0);
  if (!(aspect > 0.0) || !std::isfinite(aspect)) aspect = 1.0;
  // The shot's pixel aspect: its image aspect over its pixel size's.
  if (width > 0 && height > 0) pixelAspect = aspect * height / width;
  // Square pixels give 1. An aspect of 16/9 on 1440 x 1080 pixels gives 1.333, pixels wider than
  // high. An unusable ratio falls back to 1.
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

// Shortens the kernel along the pixel's longer side so the blur is equally wide both ways in the
// picture: f = 4 with pixel aspect 2 gives 0.65 * 2 = 1.3 across and 0.65 * 4 = 2.6 down.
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

// The shorter side picks the divisor and sizes round up: 1000 x 401 is divided by 4 into 250 x
// 101. At 200 or less the size is kept and 0 is returned, which PrepareLevels reads as having no
// reduced level.
int32_t PlnReducedSize(int32_t w, int32_t h, int32_t* rw, int32_t* rh) {
  const int32_t m = std::min(w, h);
  const int32_t f = m > 400 ? 4 : m > 200 ? 2 : 1;
  *rw = f > 1 ? (w - 1) / f + 1 : w;
  *rh = f > 1 ? (h - 1) / f + 1 : h;
  return f > 1 ? f : 0;
}

// Frame n itself wins when it is both keyed and enabled. Callers take a negative result as no
// frame found.
int32_t FindPlnValidFrame(TrkAxs& axs, int32_t t, int32_t n) {
  if (IsPlnKeyed(axs, t, n) && axs.IsTrkEnabled(t, n)) return n;
  return FindNearestValidFrame(axs, t, n);
}

// ---------------------------------------------------------------- reference and levels

namespace {

// Inverse of the pixel-centre position: in 100 pixels the centre of pixel 0 lies at -0.99, and
// (0.01 * 50) - 0.5 gives 0. Positions outside the picture give numbers outside 0 .. size - 1,
// which the cut rectangles rely on.
int32_t PixelOf(double u, int32_t size) { return static_cast<int32_t>(std::nearbyint((1.0 + u) * 0.5 * size - 0.5)); }

}  // namespace

namespace {

// A separable filter on the pool, or on the calling thread for images under 32 x 32.
ZPImage* Filtered(const ZPImage* img, const float* kx, int a, const float* ky, int b) {
  if (!img) return nullptr;
  if (img->wid >= 32 || img->hei >= 32) return ZI2IFilter(img, kx, a, ky, b);
  return ZI2IFilterSmall(img, kx, a, ky, b);
}

}  // namespace

// Uses whichever kernels SetKernels set last, so the order of calls in PrepareReference and
// PrepareLevels matters. The caller owns the returned image.
ZPImage* PlnSampler::AntiAlias(const ZPImage* img) const {
  return Filtered(img, kernelX.data(), kernelHalfX, kernelY.data(), kernelHalfY);
}

// Ratios below 1 are raised to 1, so a kernel never gets narrower than the base blur. With sx =
// 1.5 the frame is blurred 1.5 times as wide while the reference, asked for 1 / 1.5, keeps the
// base blur.
PlnSampler::FullLevelKernels PlnSampler::FullLevelKernelsFor(double rx, double ry) const {
  // Scales over 64 are no patch of this plane; keep the kernels bounded.
  double sx = kFullLevelBlur * std::clamp(std::isfinite(rx) ? rx : 1.0, 1.0, 64.0);
  double sy = kFullLevelBlur * std::clamp(std::isfinite(ry) ? ry : 1.0, 1.0, 64.0);
  if (pixelAspect < 1.0)
    sy *= pixelAspect;
  else if (pixelAspect > 1.0)
    sx /= pixelAspect;
  FullLevelKernels k;
  k.x = ZGaussKernel(sx, &k.a);
  k.y = ZGaussKernel(sy, &k.b);
  return k;
}

ZPImage* PlnSampler::FullLevelFilter(const ZPImage* img, const FullLevelKernels& k) const {
  return Filtered(img, k.x.data(), k.a, k.y.data(), k.b);
}

// Compares the plane's size at the valid frame nearest to a with the patch size w x h; 300 pixels
// across over a patch of 200 gives 1.5. Both stay 1 when there is no valid frame.
void PlnSampler::ScaleOverPatch(int32_t a, int32_t w, int32_t h, double* sx, double* sy) {
  *sx = *sy = 1.0;
  const int32_t b = FindPlnValidFrame(axs_, tracker, a);
  if (b < 0) return;
  double c[12];
  Point pos[4];
  const int32_t homog = PlnCornerArray(axs_, tracker, b, c, pos);
  int32_t W = 0, H = 0;
  PlnRectSize(width, height, aspect, c, homog, 1.0, &W, &H);
  *sx = static_cast<double>(W) / w, *sy = static_cast<double>(H) / h;
}

void PlnSampler::ApplyAutoMask(ZPImage* patch, int32_t a) {
  if (!patch || !autoMask) return;
  std::unique_ptr<ZPImage> m(AutoMask(a, patch->wid, patch->hei));
  ZApplyMask(patch, m.get());
}

int32_t PlnSampler::PrepareReference(int32_t a) {
  refFrame = PlnRefKeyFrame(axs_, tracker, a);
  if (refFrame < 0) return 0;
  Vector c[4];
  bool h = false;
  GetPlnCorners(axs_, tracker, refFrame, c, &h, refPos);
  for (int k = 0; k < 4; ++k) refCorners[3 * k] = c[k].x, refCorners[3 * k + 1] = c[k].y, refCorners[3 * k + 2] = c[k].z;
  // A known field of view poses the reference at that view.
  double F = 0.0;
  // F = 0 makes PlnPoseFromCornersAtFov fall back to the view the corners themselves imply.
  if (!((flags & PLN_KNOWNFOV) && GetObjFovSeedKey(doc, camera, refFrame, F) != 0)) F = 0.0;
  if (is3D && PlnPoseFromCornersAtFov(refPos, aspect, F, &refPose) == 0) return 0;
  // The factor is not known yet, so the cut is sized for the wider kernels of a reduction by 4.
  // PrepareLevels may narrow them to 2, which still fits inside this border.
  SetKernels(4);
  int32_t cx0 = 1 << 30, cy0 = 1 << 30, cx1 = -(1 << 30), cy1 = -(1 << 30);
  for (const Point& p : refPos) {
    // Refuses corners that are not finite or lie far outside the picture before they become
    // integer pixel numbers.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 1e6 || std::fabs(p.y) > 1e6) return 0;
    cx0 = std::min(cx0, PixelOf(p.x, width)), cx1 = std::max(cx1, PixelOf(p.x, width));
    cy0 = std::min(cy0, PixelOf(p.y, height)), cy1 = std::max(cy1, PixelOf(p.y, height));
  }
  PlnRect r{cx0 - margin - kernelHalfX, cy0 - margin - kernelHalfY, cx1 + margin + kernelHalfX,
            cy1 + margin + kernelHalfY};
  refImage = CutPlnFrame(axs_, tracker, refFrame, &r, static_cast<int32_t>(channel));
  return refImage ? 1 : 0;
}

int32_t PlnSampler::PrepareLevels(int32_t a) {
  if (!refImage) return 0;
  int32_t w = 0, h = 0, rw = 0, rh = 0;
  PlnRectSize(width, height, aspect, refCorners, static_cast<int32_t>(is3D), 1.0, &w, &h);
  const int32_t f = PlnReducedSize(w, h, &rw, &rh);
  reduced = f ? 1 : 0;
  // Must come before the first AntiAlias and before the frame's cut is sized, as both read these
  // kernels.
  if (f == 2) SetKernels(2);
  refImageBlurred = reduced ? AntiAlias(refImage) : refImage;
  if (!refImageBlurred) return 0;
  maskFull = RenderPlnMasks(axs_, tracker, w, h, &boxFull);
  if (reduced)
    maskReduced = RenderPlnMasks(axs_, tracker, rw, rh, &boxReduced);
  else
    maskReduced = maskFull, boxReduced = boxFull;
  const int32_t homog = static_cast<int32_t>(is3D);
  // "Low" compares only the reduced level when there is one. The frame is filtered
  // over its own pixels, and more where the plane is larger than its patch; the
  // reference more where the plane is smaller, so both carry the same blur in the
  // patch. With "Uniform" lighting a change of gain, which that lighting leaves in
  // the figure, outweighs what the blur takes from the alignment: unfiltered there.
  const bool fineFull = (detail > 0 || !reduced) && lighting == 0;
  FullLevelKernels frameKernels;  // none: the frame's cut stays unfiltered
  // The fine level starts from the reference as cut, not from refImageBlurred, so its light blur
  // isn't added to the reduced level's.
  if (fineFull) {
    double sx = 1.0, sy = 1.0;
    ScaleOverPatch(a, w, h, &sx, &sy);
    frameKernels = FullLevelKernelsFor(sx, sy);
    std::unique_ptr<ZPImage> fine(FullLevelFilter(refImage, FullLevelKernelsFor(1.0 / sx, 1.0 / sy)));
    if (!fine) return 0;
    refPatch = WarpPlnPatch(fine.get(), refCorners, homog, w, h, boxFull);
  } else {
    refPatch = WarpPlnPatch(refImage, refCorners, homog, w, h, boxFull);
  }
  ApplyAutoMask(refPatch, a);
  if (reduced) {
    refPatchReduced = WarpPlnPatch(refImageBlurred, refCorners, homog, rw, rh, boxReduced);
    ApplyAutoMask(refPatchReduced, a);
  } else
    refPatchReduced = refPatch, boxReduced = boxFull;
  // When both levels share one mask they share one patch too; clearing maskReduced keeps that
  // patch from being masked twice and the mask from being deleted twice.
  if (maskFull) {
    ZApplyMask(refPatch, maskFull);
    if (maskReduced == maskFull) maskReduced = nullptr;
    delete maskFull;
    maskFull = nullptr;
  }
  if (maskReduced) {
    ZApplyMask(refPatchReduced, maskReduced);
    delete maskReduced;
    maskReduced = nullptr;
  }
  if (!refPatch || !refPatchReduced) return 0;
  frame = a;
  const int fa = frameKernels.a, fb = frameKernels.b;
  // The cut is widened by the reach of both kernels, so filtering near the edge of the search box
  // still has real pixels to read.
  PlnRect r{PixelOf(searchBox[0], width) - (margin + kernelHalfX + fa),
            PixelOf(searchBox[1], height) - (margin + kernelHalfY + fb),
            PixelOf(searchBox[2], width) + margin + kernelHalfX + fa,
            PixelOf(searchBox[3], height) + margin + kernelHalfY + fb};
  // An inverted box is refused, and the negated comparison also catches a NaN in either horizontal
  // side.
  if (!(searchBox[0] <= searchBox[2]) || std::fabs(searchBox[0]) > 1e6 || std::fabs(searchBox[2]) > 1e6 ||
      std::fabs(searchBox[1]) > 1e6 || std::fabs(searchBox[3]) > 1e6)
    return 0;
  std::unique_ptr<ZPImage> cut(CutPlnFrame(axs_, tracker, a, &r, static_cast<int32_t>(channel)));
  if (!cut) return 0;
  // Without the fine filter the cut itself becomes frameImage and the release empties cut. The
  // next line depends on that: the reduced blur is taken from the unfiltered cut if it still
  // exists, so the frame is not blurred twice.
  frameImage = fineFull ? FullLevelFilter(cut.get(), frameKernels) : cut.release();
  if (!frameImage) return 0;
  frameImageBlurred = reduced ? AntiAlias(cut ? cut.get() : frameImage) : frameImage;
  return frameImageBlurred ? 1 : 0;
}

// ---------------------------------------------------------------- search and grid

void PlnSampler::TransformOffsets(double s, double r, double g, Point* out) const {
  // The rotation happens in square units, hence aspect and its inverse in the cross terms. At
  // aspect 2 a quarter turn takes offset (0.1, 0) to (0, 0.2), the same length on screen.
  const double c = s * std::cos(r), n = s * std::sin(r);
  for (int k = 0; k < 4; ++k) {
    const Point& o = cornerOffsets[k];
    out[k] = Point(c * o.x - n * invAspect * o.y, n * aspect * o.x + c * o.y);
  }
  if (g != 1.0) {
    // Stretches sides 0-1 and 2-3 about their middles: g = 1.2 gives m = 0.1, and each end moves
    // out by a tenth of the side.
    const double m = (g - 1.0) / 2.0;
    const Point d01 = out[1] - out[0], d23 = out[3] - out[2];
    out[0] = out[0] - d01 * m;
    out[1] = out[1] + d01 * m;
    out[2] = out[2] - d23 * m;
    out[3] = out[3] + d23 * m;
  }
}

// Grows the existing box, so the caller must first reset it to its inverted start and set
// searchCentre and searchSize.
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
    // The centre positions that bring the shape's edges to the box's edges. A box of -0.5 .. 0.5
    // and offsets of -0.2 .. 0.2 give -0.3 .. 0.3. For a shape larger than the box low exceeds
    // high, so both enter the minimum and the maximum.
    const double low = searchBox[q] - lo[q], high = searchBox[q + 2] - hi[q];
    rng[q] = std::min({rng[q], low, high});
    rng[q + 2] = std::max({rng[q + 2], low, high});
  }
}

// Reads cornerOffsets and the scale, angle and aspect ranges, which must be set before. The range
// of centres is the union over the combinations of scale, angle and stretch, and its middle and
// extent become searchCentre and searchSize.
void PlnSampler::KeyedSearch(int32_t a, bool stretch) {
  // Walks the corners around the outline, since 2 and 3 are both on the lower side; the repeated 0
  // closes the polygon.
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
  if (stretch && aspectRange != 0.0) stretches.insert(stretches.end(), {1.0 + aspectRange, 1.0 / (1.0 + aspectRange)});
  if (angleRange != 0.0) angles.insert(angles.end(), {angleRange, -angleRange});
  for (double s : scales)
    for (double r : angles)
      for (double g : stretches) CentreRange2D(s, r, g, rng);
  searchCentre = Point((rng[0] + rng[2]) / 2, (rng[1] + rng[3]) / 2);
  searchSize = Point(rng[2] - rng[0], rng[3] - rng[1]);
}

int32_t PlnSampler::SetupSearch2D(int32_t a) {
  Vector corners[4];
  Point pos[4];
  bool h = false;
  if (!StartCorners(a, corners, &h, pos)) return 0;
  const Point c0 = PlnPlanePoint(corners, h, centre);
  // Offsets are taken from the image of the nominal centre, the point the predicted position
  // stands for. A motion whose flag is off gets a neutral range (angle 0, scale 1, aspect 0) and
  // adds no candidates.
  for (int k = 0; k < 4; ++k) cornerOffsets[k] = pos[k] - c0;
  angleRange = flags & PLN_ROTATE ? TrackerRow(doc, tracker).PlanarRotSearch() : 0.0;
  scaleRange = flags & PLN_SCALE ? 1.0 + TrackerRow(doc, tracker).PlanarScaleSearch() : 1.0;
  aspectRange = flags & PLN_ASPECT ? TrackerRow(doc, tracker).PlanarAspectSearch() : 0.0;
  searchKeyed = IsPlnSearchKeyed(axs_, tracker, a) ? 1 : 0;
  if (searchKeyed)
    KeyedSearch2D(a);
  else if (!PredictedSearch(a, Point(0, 0), 1.0 + aspectRange))
    return 0;
  SetupGrid();
  return 1;
}

void PlnSampler::SetupGrid() {
  const double pos = PrefDouble(PREF_plnposstep), posAllow = PrefDouble(PREF_plnposallow);
  xStep = width > 0 ? pos / width : 0.0;
  yStep = height > 0 ? pos / height : 0.0;
  // Counts are odd so that the middle candidate is the unmoved one. Half a size of 0.02 over a
  // step of 0.001 is 10 steps each way, 21 in total; at or below the allowance the axis keeps a
  // single place.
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
      // Rescales the step so the outermost angle lands on the range: a range of 10 with a
      // preferred step of 3 rounds to 3 steps each way of 3.33, 7 angles in all.
      rotStep = angleRange / (k / 2);
    }
  }
  nScale = 1, logScaleStep = 0.0;
  const double sclPref = PrefDouble(PREF_plnsclstep);
  if (scaleRange != 1.0 && scaleRange > 0.0 && sclPref > 0.0) {
    // Scale steps are even in the logarithm, so enlarging and shrinking mirror each other: a range
    // of 1.2 runs from 1 / 1.2 to 1.2.
    const double L = std::log(scaleRange);
    const double r = L / std::log(1.0 + sclPref);
    if (r > PrefDouble(PREF_plnsclallow)) {
      const int32_t k = 2 * static_cast<int32_t>(std::nearbyint(r));
      nScale = k + 1;
      logScaleStep = L / (k / 2);
    }
  }
}

// Scale varies fastest, then rotation, y and x. With nScale = 3, nRot = 3, ny = 5 and nx = 5,
// number 50 splits into scale 2, rotation 1, y 0, x 1, or ds = 1, dr = 0, dy = -2, dx = -1 from
// the middle.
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

// Goes with SetupSearch2D, whose yStep is in image units. The third value of each corner is its
// weight, 1 because this motion has no perspective.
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

bool PlnSampler::StartCorners(int32_t a, Vector* corners, bool* h, Point* pos) {
  const int32_t b = FindPlnValidFrame(axs_, tracker, a);
  if (b < 0) return false;
  GetPlnCorners(axs_, tracker, b, corners, h, pos);
  return true;
}

// d shifts the predicted position when the offsets are measured from another point. The box is
// taken at the largest scale, unrotated and at both extreme angles.
int32_t PlnSampler::PredictedSearch(int32_t a, const Point& d, double g) {
  if (!PredictTrkPos(axs_, tracker, a, searchCentre)) return 0;
  searchCentre = searchCentre + d;
  searchSize = axs_.GetTrkSearch(tracker, a);
  searchBox[0] = searchBox[1] = 1e30;
  searchBox[2] = searchBox[3] = -1e30;
  ExtendSearchBox(scaleRange, 0.0, g);
  if (angleRange != 0.0) {
    ExtendSearchBox(scaleRange, angleRange, g);
    ExtendSearchBox(scaleRange, -angleRange, g);
  }
  return 1;
}

int32_t PlnSampler::SetupSearch3D(int32_t a, PlnPose* P) {
  Vector corners[4];
  Point pos[4];
  bool h = false;
  if (!StartCorners(a, corners, &h, pos)) return 0;
  PlnPose pose;
  if (PlnPoseFromCorners(pos, aspect, &pose) == 0) return 0;
  const Point pc(pose.v[PLNPOSE_CX], aspect * pose.v[PLNPOSE_CY]);
  for (int k = 0; k < 4; ++k) cornerOffsets[k] = pos[k] - pc;
  // The prediction follows the nominal centre, while the offsets here start from the pose's
  // centre; d carries one to the other.
  const Point d = pc - PlnPlanePoint(corners, h, centre);
  // The reference's field of view and aspect, once the reference is prepared.
  const bool ref = refFrame >= 0;
  if (!(flags & PLN_ZOOM) && ref) pose.v[PLNPOSE_TANFOV] = refPose.v[PLNPOSE_TANFOV];
  double F = 0.0;
  // A seeded view for this frame comes first, then the solved history if the camera has one.
  // Either replaces the tangent chosen above; an unusable value leaves it alone.
  bool found = (flags & PLN_KNOWNFOV) && GetObjFovSeedKey(doc, camera, a, F) != 0;
  if (!found && ObjHasSolvedFov(doc, camera)) found = GetObjFovHistKey(doc, camera, a, F) != 0;
  if (found && F > 0.0 && std::isfinite(F)) pose.v[PLNPOSE_TANFOV] = std::tan(F / 2);
  if (flags & PLN_KNOWNASPECT)
    pose.v[PLNPOSE_ASPECT] = axs_.GetTrkAspect(tracker, a);
  else if (ref)
    pose.v[PLNPOSE_ASPECT] = refPose.v[PLNPOSE_ASPECT];
  angleRange = TrackerRow(doc, tracker).PlanarRotSearch();
  scaleRange = 1.0 + TrackerRow(doc, tracker).PlanarScaleSearch();
  aspectRange = 0.0;
  searchKeyed = IsPlnSearchKeyed(axs_, tracker, a) ? 1 : 0;
  if (searchKeyed)
    KeyedSearch3D(a);
  else if (!PredictedSearch3D(a, d))
    return 0;
  pose.v[PLNPOSE_CX] = searchCentre.x;
  pose.v[PLNPOSE_CY] = searchCentre.y / aspect;
  SetupGrid();
  // Has to follow SetupGrid, which counts rows in image units. CandidatePose adds this step to the
  // pose's centre y, which is in square units.
  yStep /= aspect;
  if (P) *P = pose;
  return 1;
}

PlnPose PlnSampler::CandidatePose(int32_t i, const PlnPose& start) const {
  const PlnGridPlace g = DecodeCandidate(i);
  PlnPose p = start;
  p.v[PLNPOSE_CX] += g.dx * xStep;
  p.v[PLNPOSE_CY] += g.dy * yStep;
  p.v[PLNPOSE_RZ] += g.dr * rotStep;
  // Scaling multiplies the size alone, so the rectangle aspect, the tilt and the view stay those
  // of the start pose.
  if (nScale > 1) p.v[PLNPOSE_SIZE] *= std::exp(g.ds * logScaleStep);
  return p;
}

bool GetPlnSearchCorners(TrkAxs& axs, int32_t t, int32_t n, Point* out) {
  if (IsPlnSearchKeyed(axs, t, n)) {
    for (int k = 0; k < 4; ++k) out[k] = GetPlnSearchKey(axs, t, k, n);
    return true;
  }
  // A temporary sampler runs just the search setup, without PrepareReference, for the sake of its
  // box. The box is then given out as corners in the order top-left, top-right, bottom-left,
  // bottom-right.
  PlnSampler s(axs.doc, t);
  PlnPose pose;
  if (!(s.is3D ? s.SetupSearch3D(n, &pose) : s.SetupSearch2D(n))) return false;
  out[0] = Point(s.searchBox[0], s.searchBox[1]);
  out[1] = Point(s.searchBox[2], s.searchBox[1]);
  out[2] = Point(s.searchBox[0], s.searchBox[3]);
  out[3] = Point(s.searchBox[2], s.searchBox[3]);
  return true;
}
