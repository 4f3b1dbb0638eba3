/*
 * Copies, frees and compares the fetch requests that serve as cache keys: the frame cache keeps a
 * copy of the request beside each image and hands the image out again only when FetchRequestEqual
 * accepts a new request. Each request holds one reference to its color map, taken and given back
 * through SetRequestColorMap and FreeFetchRequest. The comparison skips fields that other settings
 * make irrelevant, so requests that differ only there share one image. A field added to the
 * request needs a place in both CopyFetchRequest and FetchRequestEqual.
 */
#include "shots/fetchreq.h"

#include <cmath>

#include "imaging/colormap.h"

StabFrame IdentityStabFrame() { return StabFrame{}; }

FetchRequest::~FetchRequest() { FreeFetchRequest(*this); }

// Retains the new map before releasing the old one. If both are the same map and this request
// holds its last reference, the other order could destroy it before it is stored again.
void SetRequestColorMap(FetchRequest& r, ColorMap* map) {
  if (map) RetainColorMap(map);
  if (r.colorMap) ReleaseColorMap(r.colorMap);
  r.colorMap = map;
}

// Gives up only what the request owns; plain values stay as they are. The pointer is nulled so
// that the destructor, which calls this again, does not release the map twice.
void FreeFetchRequest(FetchRequest& r) {
  if (r.colorMap) ReleaseColorMap(r.colorMap);
  r.colorMap = nullptr;
  r.lensParms.clear();
  for (int c = 0; c < kCurveChannels; ++c) {
    r.curveX[c].clear();
    r.curveY[c].clear();
  }
}

void CopyFetchRequest(FetchRequest& d, const FetchRequest& s) {
  if (&d == &s) return;
  SetRequestColorMap(d, s.colorMap);
  d.frame = s.frame;
  d.wantAlpha = s.wantAlpha;
  d.srcDepth = s.srcDepth;
  d.outDepth = s.outDepth;
  d.rangeAdjust = s.rangeAdjust;
  d.preApply = s.preApply;
  d.interlace = s.interlace;
  d.fieldsPerFrame = s.fieldsPerFrame;
  d.resample = s.resample;
  d.blur = s.blur;
  d.hiPass = s.hiPass;
  d.lumaBlur = s.lumaBlur;
  d.chromaBlur = s.chromaBlur;
  d.srcAspect = s.srcAspect;
  d.plateWidth = s.plateWidth;
  d.squeeze = s.squeeze;
  d.outAspect = s.outAspect;
  d.outWidth = s.outWidth;
  d.outHeight = s.outHeight;
  for (int i = 0; i < 4; ++i) d.padding[i] = s.padding[i], d.roi[i] = s.roi[i], d.curveParms[i] = s.curveParms[i];
  d.lensCali = s.lensCali;
  d.lensCaliMode = s.lensCaliMode;
  d.distort = s.distort;
  d.cubic = s.cubic;
  d.quartic = s.quartic;
  d.scale = s.scale;
  d.vScale = s.vScale;
  d.eccentricity = s.eccentricity;
  for (int i = 0; i < 3; ++i) d.levels[i] = s.levels[i];
  d.color = s.color;
  d.hue = s.hue;
  d.exposure = s.exposure;
  d.channel = s.channel;
  d.invert = s.invert;
  d.interp = s.interp;
  d.mirror = s.mirror;
  d.denoise = s.denoise;
  d.vrMode = s.vrMode;
  d.lensType = s.lensType;
  d.lensParms = s.lensParms;
  d.curveMask = s.curveMask;
  for (int c = 0; c < kCurveChannels; ++c) {
    // With a zero mask the target's curves are emptied rather than left alone, or a reused request
    // would keep points from its earlier contents.
    if (s.curveMask) {
      d.curveX[c] = s.curveX[c];
      d.curveY[c] = s.curveY[c];
    } else {
      d.curveX[c].clear();
      d.curveY[c].clear();
    }
  }
  d.stabBlend = s.stabBlend;
  d.needsGeometry = s.needsGeometry;
  d.stabFlags = s.stabFlags;
  d.stabA = s.stabA;
  d.stabB = s.stabB;
}

// The caller owns the copy, with its own color map reference, and ends it with DeleteFetchRequest.
FetchRequest* NewFetchRequestCopy(const FetchRequest& src) {
  auto* r = new FetchRequest;
  CopyFetchRequest(*r, src);
  return r;
}

void DeleteFetchRequest(FetchRequest* r) { delete r; }

namespace {

// Equal only when neither is NaN.
inline bool Eq(double a, double b) { return a == b; }

bool EqN(const double* a, const double* b, int n) {
  for (int i = 0; i < n; ++i)
    if (!Eq(a[i], b[i])) return false;
  return true;
}

bool EqVec(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  return EqN(a.data(), b.data(), static_cast<int>(a.size()));
}

bool NoDistortion(const FetchRequest& a) {
  return a.distort == 0 && a.cubic == 0 && a.quartic == 0 && !a.lensCali;
}

bool NoBlur(const FetchRequest& a) {
  return a.blur == 0 && a.lumaBlur == 0 && a.chromaBlur == 0 && a.hiPass == 0;
}

// True when no setting here moves, scales, crops, pads or filters the picture; FetchRequestEqual
// then ignores more interlace differences.
bool SpatiallyNeutral(const FetchRequest& a) {
  static const double kFullRoi[4] = {0, 0, 1, 1};
  static const double kNoPad[4] = {0, 0, 0, 0};
  return NoDistortion(a) && a.scale == 1 && a.vScale == 1 && a.eccentricity == 1 && NoBlur(a) &&
         a.resample == 1 && EqN(a.padding, kNoPad, 4) && EqN(a.roi, kFullRoi, 4) && a.stabFlags == 0;
}

bool NeedsStabRecords(const FetchRequest& a) {
  return a.stabFlags != 0 || (a.vrMode & 2) != 0 || (a.lensType >= 9 && a.lensType <= 12);
}

bool StabEqual(const StabFrame& a, const StabFrame& b) {
  return EqN(a.act, b.act, 3) && EqN(a.ref, b.ref, 3) && EqN(a.fixMotion, b.fixMotion, 2) &&
         Eq(a.fixRotation, b.fixRotation) && Eq(a.fixScale, b.fixScale) && Eq(a.fixFov, b.fixFov);
}

}  // namespace

bool FetchRequestEqual(const FetchRequest& a, const FetchRequest& b) {
  if (a.frame != b.frame || a.wantAlpha != b.wantAlpha || a.srcDepth != b.srcDepth || a.outDepth != b.outDepth ||
      !Eq(a.rangeAdjust, b.rangeAdjust) || a.preApply != b.preApply)
    return false;
  // Mode 2 counts as 1, and for a spatially neutral request 1 counts as 0. So 1 and 2 match, while
  // 0 and 2 match only when neutral; other values stay distinct. Testing a alone is enough, since
  // the fields behind SpatiallyNeutral are themselves compared further down.
  if (a.interlace != b.interlace) {
    int ma = a.interlace == 2 ? 1 : a.interlace;
    int mb = b.interlace == 2 ? 1 : b.interlace;
    if (SpatiallyNeutral(a)) {
      if (ma == 1) ma = 0;
      if (mb == 1) mb = 0;
    }
    if (ma != mb) return false;
  }
  if (!Eq(a.blur, b.blur) || !Eq(a.lumaBlur, b.lumaBlur) || !Eq(a.chromaBlur, b.chromaBlur) ||
      !Eq(a.hiPass, b.hiPass) || a.resample != b.resample)
    return false;
  // Differing aspects are tolerated only without distortion, blur, an explicit output size or
  // stabilisation flags. With srcAspect 1.5 against 1.8 and all of those at zero, the comparison
  // goes on; a blur of 2 in both makes it fail.
  if (!Eq(a.srcAspect, b.srcAspect) || !Eq(a.outAspect, b.outAspect)) {
    if (!(NoDistortion(a) && NoBlur(a) && a.outWidth == 0 && a.outHeight == 0 && a.stabFlags == 0)) return false;
  }
  if (a.outWidth != b.outWidth || a.outHeight != b.outHeight || !EqN(a.padding, b.padding, 4) ||
      !EqN(a.roi, b.roi, 4) || a.lensCali != b.lensCali || !Eq(a.squeeze, b.squeeze))
    return false;
  // Under lensCali the three distortion coefficients are not compared, and plateWidth takes their
  // place when lensCaliMode is nonzero.
  if (!a.lensCali) {
    if (!Eq(a.distort, b.distort) || !Eq(a.cubic, b.cubic) || !Eq(a.quartic, b.quartic)) return false;
  } else if (a.lensCaliMode != 0 && !Eq(a.plateWidth, b.plateWidth)) {
    return false;
  }
  // The color map is compared by pointer, so two maps with the same contents still make the
  // requests unequal.
  if (!Eq(a.scale, b.scale) || !Eq(a.vScale, b.vScale) || !Eq(a.eccentricity, b.eccentricity) ||
      a.colorMap != b.colorMap || !EqN(a.levels, b.levels, 3) || !Eq(a.color, b.color) || !Eq(a.hue, b.hue) ||
      !Eq(a.exposure, b.exposure) || a.channel != b.channel || a.invert != b.invert || a.interp != b.interp ||
      a.mirror != b.mirror || !Eq(a.denoise, b.denoise) || a.vrMode != b.vrMode || a.lensType != b.lensType)
    return false;
  if (a.lensType != 1 && !EqVec(a.lensParms, b.lensParms)) return false;
  if (a.stabBlend != b.stabBlend || a.needsGeometry != b.needsGeometry || a.stabFlags != b.stabFlags) return false;
  // The stabilisation records count only when a flag, bit 2 of vrMode or a lensType from 9 to 12
  // calls for them. Otherwise they may differ without costing a cache hit.
  if (NeedsStabRecords(a) && (!StabEqual(a.stabA, b.stabA) || !StabEqual(a.stabB, b.stabB))) return false;
  if (a.curveMask != b.curveMask) return false;
  // This must come before the curve tests: CopyFetchRequest empties the curves when the mask is 0,
  // so comparing them could make a copy unequal to its source.
  if (a.curveMask == 0) return true;
  if (!EqN(a.curveParms, b.curveParms, 4)) return false;
  for (int c = 0; c < kCurveChannels; ++c)
    if (!EqVec(a.curveX[c], b.curveX[c]) || !EqVec(a.curveY[c], b.curveY[c])) return false;
  return true;
}
