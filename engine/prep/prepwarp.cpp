/*
 * Builds the geometric mapping between a source image and its prepared output for one field, and
 * answers point and rectangle queries about it. Construction settles sizes, padding and lens, then
 * the stabilisation homography, then the inverses and pixel-space products that the queries read.
 * Without a VR mode, a point going from output to source passes stabilisation, lens and padding,
 * and the way back undoes them in reverse; with one, it passes through directions on a sphere.
 * Matrices act on row vectors, so the left factor of a product applies first. Point queries return
 * 1 for success, whereas ComputeRects returns 1 when there is nothing to process.
 */
#include "prep/prepwarp.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "lens/calimap.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Atomic, so a maker can be installed while other threads are creating plans.
std::atomic<PrepWarpPlanMaker> gMaker{nullptr};

bool Finite2(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

int Fail(double out[2]) {
  out[0] = out[1] = 0;
  return 0;
}

// (x, y, 1) through a homography; false for a weight of 0 or less.
bool ApplyH(const Transform& t, double& x, double& y) {
  const auto& m = t.m;
  const double X = x * m[0][0] + y * m[1][0] + m[2][0];
  const double Y = x * m[0][1] + y * m[1][1] + m[2][1];
  const double W = x * m[0][2] + y * m[1][2] + m[2][2];
  // Written as a negation so that a NaN weight fails as well. Dividing by a negative weight would
  // give a mirrored point from behind the view.
  if (!(W > 0)) return false;
  x = X / W;
  y = Y / W;
  return Finite2(x, y);
}

Transform Diag(double a, double b, double c) {
  Transform t;
  t.m[0][0] = a, t.m[1][1] = b, t.m[2][2] = c;
  return t;
}

// x' = x * sx + ox, y' = y * sy + oy as a homography.
Transform Affine(double sx, double sy, double ox, double oy) {
  // Points are row vectors, so the offsets belong in the third row.
  Transform t = Diag(sx, sy, 1);
  t.m[2][0] = ox, t.m[2][1] = oy;
  return t;
}

Transform Rot(double a, double b, double c) {
  Transform t;
  t.RotFromAnglesZXY(Vector(a, b, c));
  return t;
}

double Det3(const Transform& t) {
  const auto& R = t.m;
  return R[0][0] * (R[1][1] * R[2][2] - R[1][2] * R[2][1]) - R[0][1] * (R[1][0] * R[2][2] - R[1][2] * R[2][0]) +
         R[0][2] * (R[1][0] * R[2][1] - R[1][1] * R[2][0]);
}

bool FiniteH(const Transform& t) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!std::isfinite(t.m[i][j])) return false;
  return true;
}

// Stands for a mapping that does not exist: its weight is 0 for finite points, so ApplyH rejects
// them.
Transform Zero() {
  Transform t;
  for (auto& row : t.m)
    for (double& v : row) v = 0;
  return t;
}

int32_t ClampSide(double v) {
  // NaN and negative sizes give 0, and the upper limit is applied before the cast, so an oversized
  // double is never converted.
  if (!(v > 0)) return 0;
  return v >= kPrepMaxSide ? kPrepMaxSide : static_cast<int32_t>(v);
}

// NaN and infinity become 0, and finite values are capped at 10000 to keep the padding arithmetic
// within range.
double NonNeg(double v) { return v > 0 && std::isfinite(v) ? std::min(v, 1e4) : 0.0; }

// The equirectangular direction of pixel (x, y) of a w x h image.
Vector EquiDir(double x, double y, int32_t w, int32_t h) {
  // Half a pixel is added to use pixel centres. In a 4 x 2 image the middle (1.5, 0.5) gives
  // latitude and longitude 0, hence the direction (0, 0, -1); the top of the image points to
  // positive y.
  const double lat = (y + 0.5) / h * kPi - kPi / 2, lon = (x + 0.5) / w * 2 * kPi - kPi;
  return Vector(std::sin(lon) * std::cos(lat), -std::sin(lat), -std::cos(lon) * std::cos(lat));
}

// Inverse of EquiDir: (0, 0, -1) in a 4 x 2 image returns to (1.5, 0.5). Only ratios of the
// components enter, so d need not have unit length.
void EquiPix(const Vector& d, int32_t w, int32_t h, double out[2]) {
  out[0] = (std::atan2(d.x, -d.z) + kPi) / (2 * kPi) * w - 0.5;
  out[1] = (kPi / 2 - std::atan2(d.y, std::sqrt(d.z * d.z + d.x * d.x))) / kPi * h - 0.5;
}

}  // namespace

PrepWarpPlan::PrepWarpPlan(const PrepPlan& r, int32_t field, int32_t w, int32_t h, int32_t fl) : flags(fl) {
  Build(r, field, w, h);
}

PrepWarpPlan::PrepWarpPlan(int32_t w, int32_t h, double imageAspect) {
  PrepPlan r;
  // An aspect that is zero, negative or not finite is replaced by 1, keeping the later divisions
  // by it meaningful.
  r.srcAspect = r.outAspect = imageAspect > 0 && std::isfinite(imageAspect) ? imageAspect : 1.0;
  Build(r, 0, w, h);
}

PrepWarpPlan::~PrepWarpPlan() {
  if (lensFile) lensFile->Release();
  if (lensMap) lensMap->Release();
}

// Meant for a newly constructed object: it adds references to the lens maps without releasing
// earlier ones. The statement order matters, since later values build on earlier ones.
void PrepWarpPlan::Build(const PrepPlan& r, int32_t field, int32_t w, int32_t h) {
  interp = r.interp;
  applyDist = r.preApply;
  lensFile = r.lensCali;
  if (lensFile) lensFile->AddRef();
  distort = r.distort, cubic = r.cubic, quartic = r.quartic, vScale = r.vScale, eccent = r.eccentricity;
  scale = r.scale;
  invScale = 1 / scale;
  vrMode = r.vrMode;
  const StabFrame& s = field == 1 ? r.stabB : r.stabA;
  for (int i = 0; i < 3; ++i) act[i] = s.act[i], ref[i] = s.ref[i];
  motU = s.fixMotion[0], motV = s.fixMotion[1], rot = s.fixRotation, zoom = s.fixScale, fov = s.fixFov;
  for (int i = 0; i < 4; ++i) roi[i] = r.roi[i];
  w = ClampSide(w), h = ClampSide(h);
  padL = NonNeg(r.padding[0]), padT = NonNeg(r.padding[1]), padR = NonNeg(r.padding[2]), padB = NonNeg(r.padding[3]);
  const bool hasOut = r.outWidth > 0 && r.outHeight > 0;
  const int32_t reqOutW = ClampSide(r.outWidth), reqOutH = ClampSide(r.outHeight);

  // Without preApply, w x h is the source and the output size follows from it. With preApply, w x
  // h is the output and the source size is worked back from it.
  if (!applyDist) {
    srcW = w, srcH = h;
    srcAspect = r.srcAspect;
    srcPixAspect = srcW > 0 ? srcAspect * srcH / srcW : 1;
    const int32_t f = (flags & PREP_GEOMONLY) ? 1 : r.resample;
    // Reduction is by 1, 2 or 4, so a resample of 3 counts as 2. Half the factor happens to be the
    // matching shift: 1, 2 and 4 give 0, 1 and 2.
    factor = f >= 4 ? 4 : f >= 2 ? 2 : 1;
    shift = factor / 2;
    downW = srcW >> shift, downH = srcH >> shift;
    // Padding is a fraction of the reduced size: a width of 1920 at factor 4 is 480, and 0.1 on
    // both sides adds 48 twice, giving 576.
    padPixL = static_cast<int32_t>(std::rint(downW * padL));
    padPixT = static_cast<int32_t>(std::rint(downH * padT));
    padPixR = static_cast<int32_t>(std::rint(downW * padR));
    padPixB = static_cast<int32_t>(std::rint(downH * padB));
    paddedW = std::min(downW + padPixL + padPixR, kPrepMaxSide);
    paddedH = std::min(downH + padPixT + padPixB, kPrepMaxSide);
    paddedAspect = paddedH > 0 ? paddedW * srcPixAspect / paddedH : 1;
    outW = hasOut ? reqOutW >> shift : paddedW;
    outH = hasOut ? reqOutH >> shift : paddedH;
    outAspect = r.outAspect;
  } else {
    int32_t u, v;
    auto padded = [](int32_t n, double a, double b) {
      return n + static_cast<int32_t>(std::rint(n * a)) + static_cast<int32_t>(std::rint(n * b));
    };
    // Finds the size whose padded size is W. The division ignores the separate rounding of the two
    // sides, so up to three steps of one pixel correct it. With W 10 and 0.25 on both sides, the
    // first guess 7 pads to 11, and 6 then pads to 10. If no size fits exactly, a neighbouring one
    // is returned.
    auto unpadded = [&](int32_t W, double a, double b) {
      int32_t n = static_cast<int32_t>(std::rint(W / (a + 1 + b)));
      for (int k = 0; k < 3; ++k) {
        const int32_t sum = padded(n, a, b);
        if (sum < W) ++n;
        else if (sum > W) --n;
      }
      return n;
    };
    if (hasOut) {
      u = reqOutW, v = reqOutH;
      paddedW = std::min(padded(u, padL, padR), kPrepMaxSide);
      paddedH = std::min(padded(v, padT, padB), kPrepMaxSide);
    } else {
      paddedW = w, paddedH = h;
      u = unpadded(w, padL, padR), v = unpadded(h, padT, padB);
    }
    padPixL = static_cast<int32_t>(std::rint(padL * u));
    padPixT = static_cast<int32_t>(std::rint(padT * v));
    // In this branch padPixR and padPixB are the far edges of the unpadded image inside the padded
    // one; in the branch above they are the widths of the padding.
    padPixR = std::min(padPixL + u, paddedW);
    padPixB = std::min(padPixT + v, paddedH);
    srcW = u, srcH = v;
    // The plan's two aspects change places, because here the source is the image that has the
    // output's proportions.
    srcAspect = r.outAspect;
    srcPixAspect = u > 0 ? srcAspect * v / u : 1;
    paddedAspect = paddedH > 0 ? paddedW * srcPixAspect / paddedH : 1;
    factor = 1, shift = 0;
    downW = u, downH = v;
    outW = w, outH = h;
    outAspect = r.srcAspect;
  }
  outPixAspect = outW > 0 ? outAspect * outH / outW : 1;

  lensUnit = 1;
  // For a lens file in millimetres, this is half the height of the padded plate. A 36 wide plate
  // without padding at aspect 1.5 gives 36 * 0.5 / 1.5 = 12.
  if (lensFile && r.lensCaliMode) lensUnit = (1 + padL + padR) * r.plateWidth * 0.5 / paddedAspect;
  // A plate width of 0, or an aspect that makes the quotient unusable, falls back to no
  // conversion.
  if (!(lensUnit > 0) || !std::isfinite(lensUnit)) lensUnit = 1;
  invLensUnit = 1 / lensUnit;

  PrepLens lens;
  lens.fileMap = lensFile;
  lens.k2 = distort, lens.k3 = cubic, lens.k4 = quartic, lens.h = vScale, lens.e = eccent;
  lens.model = r.lensType;
  // Further parameters are dropped so that the fixed-size array is not overrun.
  lens.advCount = static_cast<int32_t>(std::min<size_t>(r.lensParms.size(), LENS_PARM_MAX));
  for (int32_t i = 0; i < lens.advCount; ++i) lens.adv[i] = r.lensParms[i];
  lens.squeeze = r.squeeze;
  // The last argument is a radius reaching the image corner when the eccentricity is 1: at aspect
  // 1.7778 it is about 2.04. A negative eccentricity is taken as 0 to keep the root real.
  lensMap = MakePrepLensCali(lens, fov, std::sqrt(std::max(eccent, 0.0) + paddedAspect * paddedAspect));
  if (lensMap) lensMap->AddRef();

  // A scale or vertical scale other than 1 makes the lens step necessary even if the map itself
  // would change nothing.
  if (lensFile || scale != 1 || vScale != 1) lensNull = 0;
  else if (lensMap) lensNull = lensMap->IsNull() ? 1 : 0;
  else lensNull = (distort == 0 && cubic == 0 && quartic == 0) ? 1 : 0;
  // A lens-only plan ignores stabilisation and output size when deciding whether there is work to
  // do.
  warpNeeded = (flags & PREP_LENSONLY) ? 1 - lensNull : r.needsGeometry;
  stabAfterRef = r.stabBlend;

  // Converts padded coordinates to source coordinates, both from -1 to 1. With 0.2 on the left
  // only, the scale is 1.2 and the offset -0.2: -1 maps to -1.4, outside the source, while 1 stays
  // at 1.
  padScaleX = 1 + padL + padR, padScaleY = 1 + padT + padB;
  padOffX = padR - padL, padOffY = padB - padT;
  pixScaleX = padScaleX * srcW / 2, pixScaleY = padScaleY * srcH / 2;
  // The final half pixel puts integer positions at pixel centres, so without padding -1 becomes
  // -0.5, the outer edge of pixel 0.
  pixOffX = padOffX * srcW / 2 + srcW / 2.0 - 0.5;
  pixOffY = padOffY * srcH / 2 + srcH / 2.0 - 0.5;
  // An empty source gets 0 here instead of a division by zero.
  invPixScaleX = pixScaleX != 0 ? 1 / pixScaleX : 0, invPixScaleY = pixScaleY != 0 ? 1 / pixScaleY : 0;
  invPixOffX = -pixOffX * invPixScaleX, invPixOffY = -pixOffY * invPixScaleY;

  // Takes pixel centres to the range -1 to 1: with a width of 4, pixel 0 becomes -0.75 and pixel 3
  // becomes 0.75.
  outPixNorm = outW > 0 && outH > 0 ? Affine(2.0 / outW, 2.0 / outH, 1.0 / outW - 1, 1.0 / outH - 1) : Zero();
  // Needs the aspects, the angles and stabAfterRef from above, and sets srcToOut and degenerate,
  // which the next lines use.
  BuildStabilisation();
  outToSrc = degenerate ? Zero() : Transform::Inverse(srcToOut);
  outPixToSrc = outPixNorm * outToSrc;
  srcToOutPix = degenerate ? Zero() : Transform::Inverse(outPixToSrc);
  // Without a lens, the padding and pixel conversion fold into the homography, so one matrix does
  // the whole job. With a lens, the nonlinear step lies between them and they must stay separate.
  if (lensNull) {
    outPixToSrcPix = outPixToSrc * Affine(pixScaleX, pixScaleY, pixOffX, pixOffY);
    outPixDirect = 1;
  } else {
    outPixToSrcPix = outPixToSrc;
    outPixDirect = 0;
  }
  if (lensMap) lensMap->PrepareEngine(paddedAspect);
}

// Builds the source-to-output homography by turning a source point into a direction, rotating it
// and projecting it again. The VR modes use the rotation and the projection factors directly.
void PrepWarpPlan::BuildStabilisation() {
  const bool vr = vrMode != 0;
  const Transform A = Transform::Inverse(Rot(act[1], act[0], act[2]));
  const Transform B = Rot(ref[1], ref[0], ref[2]);
  Transform Z;
  if (!vr) {
    Z = Rot(0, 0, rot);
    // Scaling the first two rows enlarges x and y before the rotation, leaving the depth row
    // alone.
    if (zoom != 1)
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) Z.m[i][j] *= zoom;
  }
  // The left factor acts first, so stabAfterRef decides whether the fixed roll and zoom come
  // before or after the reference rotation, and also whether that rotation is applied forwards or
  // inverted.
  const Transform M = stabAfterRef ? A * (Z * B) : A * Transform::Inverse(B) * Z;
  Transform S;
  if (!vr) {
    S = M * Rot(motV, motU, 0);
  } else {
    // In VR the fixed roll joins the motion in one inverted rotation, and the zoom is not used.
    S = M * Transform::Inverse(Rot(motV, motU, rot));
    vrRot = S;
    vrInvRot = Transform::Inverse(S);
  }
  stabRot = S;
  // The focal factor: a field of view of pi/2 gives 1, and the default pi/4 gives about 2.414.
  const double t = 1 / std::tan(fov / 2);
  // In VR the factors in vrInvK unproject output pixels, so they need the output's aspect instead
  // of the padded source's.
  const double aOut = outAspect, aIn = vr ? outAspect : paddedAspect;
  // The negative second factor turns image y, which points down, into direction y, which points
  // up; the -1 makes the view look along negative z.
  vrK[0] = t, vrK[1] = -t * aOut, vrK[2] = -1;
  vrInvK[0] = 1 / t, vrInvK[1] = -(1 / t) / aIn, vrInvK[2] = -1;
  srcToOut = Diag(vrInvK[0], vrInvK[1], vrInvK[2]) * S * Diag(vrK[0], vrK[1], vrK[2]);
  const double det = Det3(srcToOut);
  // A field of view at (or within rounding of) 0 or pi, a zoom of 0, or numbers
  // out of range leave nothing to map.
  degenerate = (!FiniteH(srcToOut) || !std::isfinite(det) || std::fabs(det) < 1e-24 || !(t > 1e-12) ||
                !std::isfinite(t) || !std::isfinite(aIn) || !std::isfinite(aOut) || aIn <= 0 || aOut <= 0)
                   ? 1
                   : 0;
  if (degenerate) srcToOut = Zero();
}

// Works out the output rectangle to fill and the source and reduced-source rectangles it reads.
// Right and bottom are exclusive.
int PrepWarpPlan::ComputeRects() {
  for (int i = 0; i < 4; ++i) outRect[i] = srcRect[i] = downRect[i] = 0;
  if (degenerate || outW <= 0 || outH <= 0 || srcW <= 0 || srcH <= 0) return 1;
  if (flags & PREP_GEOMONLY) {
    outRect[2] = outW, outRect[3] = outH;
  } else {
    const double cx = roi[0], cy = roi[1], hw = roi[2], hh = roi[3];
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(hw) || !std::isfinite(hh)) return 1;
    // Rounds outwards, so partly covered pixels are included. A centre of 0 and half width of 0.5
    // on a 1920 wide output give 480 to 1440.
    outRect[0] = static_cast<int32_t>(std::floor((std::max(cx - hw, -1.0) + 1) * 0.5 * outW));
    outRect[1] = static_cast<int32_t>(std::floor((std::max(cy - hh, -1.0) + 1) * 0.5 * outH));
    outRect[2] = static_cast<int32_t>(std::ceil((std::min(cx + hw, 1.0) + 1) * 0.5 * outW));
    outRect[3] = static_cast<int32_t>(std::ceil((std::min(cy + hh, 1.0) + 1) * 0.5 * outH));
    if (outRect[0] >= outRect[2] || outRect[1] >= outRect[3]) return 1;
  }
  const bool whole = outRect[0] == 0 && outRect[1] == 0 && outRect[2] == outW && outRect[3] == outH;
  // In these cases the source area is not traced from the border, because a border alone need not
  // enclose what the inside reads, for instance when a VR view crosses the image seam.
  if (vrMode != 0 || (lensMap && lensMap->NeedsWholeSource()) || (applyDist && whole)) {
    srcRect[2] = srcW, srcRect[3] = srcH;
  } else {
    double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
    auto add = [&](double x, double y) {
      const double in[2] = {x, y};
      double p[2];
      if (!OutPixToSrcPix(in, p)) return;
      lo[0] = std::min(lo[0], p[0]), lo[1] = std::min(lo[1], p[1]);
      hi[0] = std::max(hi[0], p[0]), hi[1] = std::max(hi[1], p[1]);
    };
    const double x0 = outRect[0], y0 = outRect[1], x1 = outRect[2] - 1, y1 = outRect[3] - 1;
    // Traces the border at 101 points a side and leaves out points that do not map.
    for (int i = 0; i <= 100; ++i) {
      const double t = i / 100.0;
      add(x0 + (x1 - x0) * t, y0);
      add(x1, y0 + (y1 - y0) * t);
      add(x1 - (x1 - x0) * t, y1);
      add(x0, y1 - (y1 - y0) * t);
    }
    // The bounds are still inverted, so not one border point reached the source.
    if (lo[0] > hi[0]) return 1;
    const int32_t limW = srcW, limH = srcH;
    auto clampd = [](double v, double a, double b) { return std::min(std::max(v, a), b); };
    // Leaves two pixels of margin on both sides; the upper side adds one more because its bound is
    // exclusive. Traced bounds of 10.4 and 99.6 give 8 and 103. Clamping happens before the cast
    // to keep it in range.
    srcRect[0] = static_cast<int32_t>(clampd(std::rint(lo[0]) - 2, 0, limW));
    srcRect[1] = static_cast<int32_t>(clampd(std::rint(lo[1]) - 2, 0, limH));
    srcRect[2] = static_cast<int32_t>(clampd(std::rint(hi[0]) + 3, 0, limW));
    srcRect[3] = static_cast<int32_t>(clampd(std::rint(hi[1]) + 3, 0, limH));
  }
  const int32_t fW = srcW, fH = srcH;
  // Aligns to whole reduced pixels: at factor 4, 10 to 103 becomes 8 to 104, which is 2 to 26 in
  // the reduced image. The far edges stop at the source size even if that is no multiple of the
  // factor.
  srcRect[0] -= srcRect[0] % factor;
  srcRect[1] -= srcRect[1] % factor;
  srcRect[2] = std::min((srcRect[2] + factor - 1) / factor * factor, fW);
  srcRect[3] = std::min((srcRect[3] + factor - 1) / factor * factor, fH);
  for (int i = 0; i < 4; ++i) downRect[i] = srcRect[i] / factor;
  return (downRect[2] <= downRect[0] || downRect[3] <= downRect[1]) ? 1 : 0;
}

// The lens step from output to source, in place. The scale is divided out before the lens, so with
// scale 2 and unit 1 an x of 0.5 enters the lens as 0.25.
int PrepWarpPlan::LensDistort(double& x, double& y) const {
  if (lensNull) return 1;
  Point q;
  int32_t valid = 1;
  lensMap->Distort(q, Point(x * lensUnit * invScale, y * lensUnit * invScale), paddedAspect, &valid);
  x = q.x * invLensUnit, y = q.y * invLensUnit;
  return Finite2(x, y) ? 1 : 0;
}

// Reverses LensDistort, so the scale is multiplied in after the lens. A point for which the map
// clears the valid flag fails.
int PrepWarpPlan::LensUndistort(double& x, double& y) const {
  if (lensNull) return 1;
  Point q;
  int32_t valid = 1;
  lensMap->Undistort(q, Point(x * lensUnit, y * lensUnit), paddedAspect, &valid);
  if (!valid) return 0;
  x = q.x * invLensUnit * scale, y = q.y * invLensUnit * scale;
  return Finite2(x, y) ? 1 : 0;
}

// Maps one point in coordinates from -1 to 1, applying just the stages named by the bits of mode.
// Without WARP_OUT_TO_SRC it goes from source to output.
int PrepWarpPlan::MapPoint(int32_t mode, const double in[2], double out[2]) const {
  if (!Finite2(in[0], in[1])) return Fail(out);
  if (vrMode != 0) {
    // In VR only the stabilisation bit has an effect; without it the point passes through
    // unchanged.
    if (!(mode & WARP_STAB)) {
      out[0] = in[0], out[1] = in[1];
      return 1;
    }
    const bool toSrc = mode & WARP_OUT_TO_SRC;
    const int32_t fw = toSrc ? outW : srcW, fh = toSrc ? outH : srcH;
    const int32_t tw = toSrc ? srcW : outW, th = toSrc ? srcH : outH;
    // The VR functions work in pixels, so the point is converted with the starting image's size
    // and converted back with the target's.
    const double pix[2] = {fw * (in[0] + 1) / 2 - 0.5, fh * (in[1] + 1) / 2 - 0.5};
    double p[2];
    if (!(toSrc ? VrOutToSrc(pix, p) : VrSrcToOut(pix, p))) return Fail(out);
    out[0] = (p[0] + 0.5) * 2 / tw - 1, out[1] = (p[1] + 0.5) * 2 / th - 1;
    return Finite2(out[0], out[1]) ? 1 : Fail(out);
  }
  double x = in[0], y = in[1];
  if (mode & WARP_OUT_TO_SRC) {
    if ((mode & WARP_STAB) && !ApplyH(outToSrc, x, y)) return Fail(out);
    if ((mode & WARP_LENS) && !LensDistort(x, y)) return Fail(out);
    if (mode & WARP_PAD) x = x * padScaleX + padOffX, y = y * padScaleY + padOffY;
  } else {
    // Undoes the steps of the other direction in reverse: padding, then lens, then stabilisation.
    if (mode & WARP_PAD) x = (x - padOffX) / padScaleX, y = (y - padOffY) / padScaleY;
    if ((mode & WARP_LENS) && !LensUndistort(x, y)) return Fail(out);
    if ((mode & WARP_STAB) && !ApplyH(srcToOut, x, y)) return Fail(out);
  }
  if (!Finite2(x, y)) return Fail(out);
  out[0] = x, out[1] = y;
  return 1;
}

// With vrMode 0 this equals MapPoint from output to source with the stabilisation, lens and
// padding bits set.
int PrepWarpPlan::OutToSrcNorm(const double in[2], double out[2]) const {
  double x = in[0], y = in[1];
  if (!Finite2(x, y) || !ApplyH(outToSrc, x, y) || !LensDistort(x, y)) return Fail(out);
  out[0] = x * padScaleX + padOffX, out[1] = y * padScaleY + padOffY;
  return Finite2(out[0], out[1]) ? 1 : Fail(out);
}

int PrepWarpPlan::OutPixToSrcPix(const double in[2], double out[2]) const {
  if (vrMode != 0) return VrOutToSrc(in, out);
  double x = in[0], y = in[1];
  if (!Finite2(x, y) || !ApplyH(outPixToSrcPix, x, y)) return Fail(out);
  // When outPixDirect is set, the matrix has already delivered source pixels. Otherwise the point
  // is still normalised and needs the lens and the padding.
  if (!outPixDirect) {
    if (!LensDistort(x, y)) return Fail(out);
    x = x * pixScaleX + pixOffX, y = y * pixScaleY + pixOffY;
  }
  if (!Finite2(x, y)) return Fail(out);
  out[0] = x, out[1] = y;
  return 1;
}

int PrepWarpPlan::SrcPixToOutPix(const double in[2], double out[2]) const {
  if (vrMode != 0) return VrSrcToOut(in, out);
  // Padding is removed along with the pixel conversion; LensUndistort then returns at once if
  // there is no lens.
  double x = in[0] * invPixScaleX + invPixOffX, y = in[1] * invPixScaleY + invPixOffY;
  if (!Finite2(x, y) || !LensUndistort(x, y) || !ApplyH(srcToOutPix, x, y)) return Fail(out);
  out[0] = x, out[1] = y;
  return 1;
}

// Takes pixels of the padded image, not of the output, and leaves stabilisation out.
int PrepWarpPlan::LensOnlyPixToSrcPix(const double in[2], double out[2]) const {
  if (paddedW <= 0 || paddedH <= 0) return Fail(out);
  double x = (in[0] + 0.5) * 2 / paddedW - 1, y = (in[1] + 0.5) * 2 / paddedH - 1;
  if (!Finite2(x, y) || !LensDistort(x, y)) return Fail(out);
  out[0] = ((x * padScaleX + padOffX) + 1) * 0.5 * srcW - 0.5;
  out[1] = ((y * padScaleY + padOffY) + 1) * 0.5 * srcH - 0.5;
  return Finite2(out[0], out[1]) ? 1 : Fail(out);
}

int PrepWarpPlan::VrOutToSrc(const double in[2], double out[2]) const {
  if (!Finite2(in[0], in[1]) || outW <= 0 || outH <= 0) return Fail(out);
  Vector d;
  if (vrMode == 1) {
    // Mode 1 has an equirectangular output; other VR modes have a flat view whose pixels become
    // rays through vrInvK. The source is read as equirectangular in both cases.
    d = EquiDir(in[0], in[1], outW, outH);
  } else {
    const double xn = (in[0] + 0.5) * 2 / outW - 1, yn = (in[1] + 0.5) * 2 / outH - 1;
    d = Vector(xn * vrInvK[0], yn * vrInvK[1], vrInvK[2]);
    const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (n > 0) d = d * (1 / n);
  }
  EquiPix(RotateVector(d, vrInvRot), srcW, srcH, out);
  if (lensFile && srcW > 0 && srcH > 0) {
    Point q;
    int32_t valid = 1;
    // The lens file is applied directly to the source image here, without the unit conversion or
    // scale used by LensDistort.
    lensFile->Distort(q, Point((out[0] + 0.5) * 2 / srcW - 1, (out[1] + 0.5) * 2 / srcH - 1), srcAspect, &valid);
    out[0] = (q.x + 1) * srcW / 2 - 0.5, out[1] = (q.y + 1) * srcH / 2 - 0.5;
  }
  return Finite2(out[0], out[1]) ? 1 : Fail(out);
}

int PrepWarpPlan::VrSrcToOut(const double in[2], double out[2]) const {
  if (!Finite2(in[0], in[1]) || srcW <= 0 || srcH <= 0) return Fail(out);
  double x = in[0], y = in[1];
  if (lensFile) {
    Point q;
    int32_t valid = 1;
    lensFile->Undistort(q, Point((x + 0.5) * 2 / srcW - 1, (y + 0.5) * 2 / srcH - 1), srcAspect, &valid);
    if (!valid) return Fail(out);
    x = (q.x + 1) * srcW / 2 - 0.5, y = (q.y + 1) * srcH / 2 - 0.5;
  }
  const Vector d = RotateVector(EquiDir(x, y, srcW, srcH), vrRot);
  if (vrMode == 1) {
    EquiPix(d, outW, outH, out);
  } else {
    // Only directions in front of the view, with negative z, can be projected onto a flat output.
    if (!(d.z < 0)) return Fail(out);
    const double xn = d.x * vrK[0] / -d.z, yn = d.y * vrK[1] / -d.z;
    out[0] = (xn + 1) * outW / 2 - 0.5, out[1] = (yn + 1) * outH / 2 - 0.5;
  }
  return Finite2(out[0], out[1]) ? 1 : Fail(out);
}

// Bounds of the output's border mapped to the source, in normalised coordinates. If no point maps,
// the box stays inverted, with its low sides at 1e30, and callers must expect that.
void PrepWarpPlan::EdgeBounds(double box[4]) const {
  box[0] = box[1] = 1e30;
  box[2] = box[3] = -1e30;
  auto add = [&](double x, double y) {
    const double in[2] = {x, y};
    double p[2];
    if (!OutToSrcNorm(in, p)) return;
    box[0] = std::min(box[0], p[0]), box[1] = std::min(box[1], p[1]);
    box[2] = std::max(box[2], p[0]), box[3] = std::max(box[3], p[1]);
  };
  for (int i = 0; i < 100; ++i) {
    // The four sides run head to tail: t stops at 0.98, and the next side starts at the corner, so
    // corners are visited once.
    const double t = -1 + 2.0 * i / 100;
    add(t, -1);
    add(1, t);
    add(-t, 1);
    add(-1, -t);
  }
}

// Finds the largest box inside the mapped edges, the smallest box around them, and a zoom. If no
// point maps, both boxes keep their extreme starting values and the zoom stays 0.
void PrepWarpPlan::FillBounds(double inner[4], double outer[4], double& zoomOut) const {
  // The longer side gets proportionally more steps: an aspect of 1.7778 gives 178 horizontally and
  // 100 vertically.
  const int nx = static_cast<int>(std::rint(std::max(srcAspect, 1.0) * 100));
  const int ny = static_cast<int>(std::rint(std::max(1 / srcAspect, 1.0) * 100));
  inner[0] = inner[1] = -1e30;
  inner[2] = inner[3] = 1e30;
  outer[0] = outer[1] = 1e30;
  outer[2] = outer[3] = -1e30;
  zoomOut = 0;
  // edge: 0 top, 1 right, 2 bottom, 3 left.
  auto add = [&](int edge, double x, double y) {
    const double in[2] = {x, y};
    double p[2];
    if (!MapPoint(WARP_STAGES, in, p)) return;
    switch (edge) {
      // The inner box is limited by the point of each edge that reaches furthest inwards; for the
      // top edge that is its largest y.
      case 0: inner[1] = std::max(inner[1], p[1]); break;
      case 1: inner[2] = std::min(inner[2], p[0]); break;
      case 2: inner[3] = std::min(inner[3], p[1]); break;
      default: inner[0] = std::max(inner[0], p[0]); break;
    }
    outer[0] = std::min(outer[0], p[0]), outer[1] = std::min(outer[1], p[1]);
    outer[2] = std::max(outer[2], p[0]), outer[3] = std::max(outer[3], p[1]);
    // A border point at (0.8, 0.3) needs a zoom of 1 / 0.8 = 1.25 to reach the frame, and the
    // largest such need is kept.
    const double m = std::max(std::fabs(p[0]), std::fabs(p[1]));
    if (m > 0) zoomOut = std::max(zoomOut, 1 / m);
  };
  for (int i = 0; i <= nx; ++i) {
    const double t = nx > 0 ? -1 + 2.0 * i / nx : 0;
    add(0, t, -1);
    add(2, t, 1);
  }
  for (int i = 0; i <= ny; ++i) {
    const double t = ny > 0 ? -1 + 2.0 * i / ny : 0;
    add(3, -1, t);
    add(1, 1, t);
  }
}

namespace {

// Bounds of the unit square's border (100 points a side) under a mapping; all
// four 0 when nothing maps.
template <class Map>
void MappedBorderBounds(Map map, double out[4]) {
  bool any = false;
  double lo[2] = {0, 0}, hi[2] = {0, 0};
  auto add = [&](double x, double y) {
    const double in[2] = {x, y};
    double p[2];
    if (!map(in, p)) return;
    for (int k = 0; k < 2; ++k) {
      // The first mapped point sets the bounds directly, so no extreme starting values can leak
      // into the result.
      lo[k] = any ? std::min(lo[k], p[k]) : p[k];
      hi[k] = any ? std::max(hi[k], p[k]) : p[k];
    }
    any = true;
  };
  for (int i = 0; i < 100; ++i) {
    // Dividing by 99 makes the 100 points include both ends, so corners are mapped twice, which
    // does not affect the bounds.
    const double t = -1.0 + 2.0 * i / 99;
    add(t, -1.0);
    add(t, 1.0);
    add(-1.0, t);
    add(1.0, t);
  }
  out[0] = lo[0], out[1] = lo[1], out[2] = hi[0], out[3] = hi[1];
}

}  // namespace

void PrepWarpPlan::BorderBounds(double out[4]) const {
  MappedBorderBounds([this](const double in[2], double p[2]) { return MapPoint(WARP_STAGES, in, p) != 0; }, out);
}

void PrepWarpPlan::SourceBounds(double out[4]) const {
  MappedBorderBounds([this](const double in[2], double p[2]) { return OutputToSource(in, p) != 0; }, out);
}

// Transposes the matrix for use with column vectors. Outside VR it also contains the zoom, so it
// is a pure rotation only when zoom is 1.
void PrepWarpPlan::StabRotation(double m[3][3]) const {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = stabRot.m[j][i];
}

// Returns the previous maker so that the caller can put it back; null restores the built-in plan.
PrepWarpPlanMaker SetPrepWarpPlanMaker(PrepWarpPlanMaker maker) { return gMaker.exchange(maker); }

PrepWarpPlan* MakePrepWarpPlan(const FetchRequest& r, int32_t field, int32_t srcWidth, int32_t srcHeight,
                               int32_t flags) {
  // The maker is loaded once, so a concurrent change cannot turn it null between test and call. A
  // maker that returns null declines, and the built-in plan is created with new instead.
  if (PrepWarpPlanMaker m = gMaker.load()) {
    if (PrepWarpPlan* p = m(r, field, srcWidth, srcHeight, flags)) return p;
  }
  return new PrepWarpPlan(r, field, srcWidth, srcHeight, flags);
}
