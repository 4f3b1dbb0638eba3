/*
 * Turns a shot's settings into a plan for one frame and stage, and decides whether a stored plan
 * can serve a wanted one. Evaluation starts from a fresh plan and fills it in a fixed order:
 * interlace and filters, then lens and colour, then stabilisation, then the geometry flag, because
 * later steps read fields set by earlier ones. The two map pointers are counted references owned
 * by the plan, so copying, clearing and destruction balance them through shared helpers. The
 * comparison overlooks some differences that the wanted plan makes irrelevant, and a NaN in a
 * compared setting counts as a mismatch.
 */
#include "prep/prepplan.h"

#include <cmath>

#include "foundation/crash.h"
#include "foundation/str.h"
#include "imaging/colormap.h"
#include "lens/lensfile.h"
#include "lens/lensparms.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/genkey.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

StabFrame IdentityStabFrame() { return StabFrame{}; }

PrepPlan::~PrepPlan() { FreePrepPlanArrays(*this); }

void SetPlanColorMap(PrepPlan& p, ColorMap* map) {
  // The new map is retained before the old one is released. If both are the same object and the
  // plan holds its last reference, the opposite order would destroy it just before storing it.
  if (map) RetainColorMap(map);
  if (p.colorMap) ReleaseColorMap(p.colorMap);
  p.colorMap = map;
}

void SetPlanLensCali(PrepPlan& p, CaliMap* map) {
  // The new reference is taken first here too, so setting the map already held is harmless. Null
  // just empties the slot.
  if (map) map->AddRef();
  if (p.lensCali) p.lensCali->Release();
  p.lensCali = map;
}

// The pointers are set to null after release, so the destructor can run this again after an
// explicit call without releasing twice.
void FreePrepPlanArrays(PrepPlan& p) {
  if (p.colorMap) ReleaseColorMap(p.colorMap);
  p.colorMap = nullptr;
  if (p.lensCali) p.lensCali->Release();
  p.lensCali = nullptr;
  p.lensParms.clear();
  for (int c = 0; c < kCurveChannels; ++c) {
    p.curveX[c].clear();
    p.curveY[c].clear();
  }
}

// Copies member by member because the two maps need their counts adjusted. A setting added to
// PrepPlan must be added here as well, or a copy keeps the target's old value. The copy
// constructor also comes through here, starting from null maps.
PrepPlan& PrepPlan::operator=(const PrepPlan& s) {
  if (&s == this) return *this;
  PrepPlan& d = *this;
  SetPlanColorMap(d, s.colorMap);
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
  SetPlanLensCali(d, s.lensCali);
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
  // The mask is tested as a whole, not by channel: a mask of 4 copies the arrays of all five
  // channels. With mask 0 the target's arrays are emptied, so a reused plan does not keep earlier
  // knots.
  for (int c = 0; c < kCurveChannels; ++c) {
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
  return *this;
}

// ---- reading the shot's settings

namespace {

// The same value as StabFrame's default fixFov, so a shot without a field-of-view key list gets
// the identity record's value.
constexpr double kQuarterPi = 0.7853981633974483;

SceneDb* Mut(const SceneDb& db) { return const_cast<SceneDb*>(&db); }  // curves only read

// The plan reads the preprocessor's settings by attribute, whole or real as
// a file holds them.
double Num(const SceneDb& db, int32_t shot, int32_t attr, double dflt) {
  const ShotRow r(db, shot);
  switch (r.Type(attr)) {
    case DT_DBL: return r.Dbl(attr, dflt);
    case DT_INT: return r.Int(attr, 0);
    default: return dflt;
  }
}

// A value stored as a real is truncated toward zero: 2.9 reads as 2 and -0.5 as 0.
int32_t Int(const SceneDb& db, int32_t shot, int32_t attr, int32_t dflt) {
  const ShotRow r(db, shot);
  switch (r.Type(attr)) {
    case DT_INT: return r.Int(attr, dflt);
    case DT_DBL: return static_cast<int32_t>(r.Dbl(attr, 0.0));
    default: return dflt;
  }
}

// A one-component key list at the frame; dflt when the list is missing.
double Chan(const SceneDb& db, int32_t shot, int32_t attr, int32_t frame, double dflt) {
  // A plain number stored under the attribute also gives dflt, since the value must be a key list.
  if (ShotRow(db, shot).Type(attr) != DT_LIS) return dflt;
  GenKeyCurve k(Mut(db), 1, A_SHOT, shot, attr);
  return k.Eval1(frame);
}

// The comparison is false for NaN, so NaN becomes 0 just as negative values do.
double NonNeg(double v) { return v > 0 ? v : 0; }

// Tells whether a fixed correction has no effect. nc is 1 or 2, and neutral must hold that many
// values; a missing list counts as neutral.
bool FixedChannelNeutral(const SceneDb& db, int32_t shot, int32_t attr, int32_t nc, const double* neutral) {
  if (ShotRow(db, shot).Type(attr) != DT_LIS) return true;
  // Several keys can vary over time, so they count as a correction even if each one holds the
  // neutral value.
  if (ShotRow(db, shot).ListCount(attr) > 1) return false;
  GenKeyCurve k(Mut(db), nc, A_SHOT, shot, attr);
  double v[3] = {0, 0, 0};
  if (nc == 2)
    k.Eval2(0, v);
  else
    v[0] = k.Eval1(0);
  // The negated equality makes a NaN count as not neutral.
  for (int i = 0; i < nc; ++i)
    if (!(v[i] == neutral[i])) return false;
  return true;
}

void ReadPathElement(const SceneDb& db, int32_t shot, int32_t attr, int32_t field, double out[3]) {
  const ShotRow r(db, shot);
  // A field past the end of the path gets a default Vector instead of reading outside the list.
  const Vector v = field < r.ListCount(attr) ? r.ListElem<Vector>(attr, DT_VEC, field, Vector()) : Vector();
  out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

// The field number serves both as index into the gyro paths and as the time at which the fixed
// corrections are evaluated. The paths are read only with bit 1 of stabFlags; the fixed
// corrections are read regardless.
StabFrame StabForField(const SceneDb& db, int32_t shot, int32_t field, int32_t stabFlags) {
  StabFrame s;
  if (stabFlags & 1) {
    ReadPathElement(db, shot, SHOT_GYRO_ACT, field, s.act);
    ReadPathElement(db, shot, SHOT_GYRO_REF, field, s.ref);
  }
  if (ShotRow(db, shot).Type(SHOT_GYRO_FIXMOT) == DT_LIS) {
    GenKeyCurve m(Mut(db), 2, A_SHOT, shot, SHOT_GYRO_FIXMOT);
    m.Eval2(field, s.fixMotion);
  }
  s.fixRotation = Chan(db, shot, SHOT_GYRO_FIXROT, field, 0);
  s.fixScale = Chan(db, shot, SHOT_GYRO_FIXSCL, field, 1);
  s.fixFov = Chan(db, shot, SHOT_GYRO_FIXFOV, field, kQuarterPi);
  s.unused = 0;
  return s;
}

// The lens part of the late stage: the preprocessor's lens model and its
// parameters at the frame.
void ReadLens(PrepPlan& p, const SceneDb& db, int32_t shot, int32_t frame, int32_t lensType) {
  // Releases a map the plan may still hold, because the assignment from the cache below overwrites
  // the pointer without releasing it.
  SetPlanLensCali(p, nullptr);
  p.lensCaliMode = 0;
  Str lensName = ShotRow(db, shot).Text(SHOT_PRELENSNAME);
  if (lensName.Len() > 0) {
    p.lensCali = TheLensCaliCache().GetLensFileCali(lensName.Text());  // the cache's added reference is the plan's
    if (p.lensCali) p.lensCaliMode = p.lensCali->inMillimetres;
  }
  p.scale = Chan(db, shot, SHOT_PRESCALE, frame, 1);
  p.lensType = lensType;
  // A loaded lens file replaces the numeric model, so the polynomial terms and the two shape
  // factors go to neutral whatever the shot holds for them.
  if (p.lensCali) {
    p.distort = p.cubic = p.quartic = 0;
    p.vScale = p.eccentricity = 1;
  } else if (lensType == 1) {
    p.distort = Chan(db, shot, SHOT_PREDISTORT, frame, 0);
    p.cubic = Chan(db, shot, SHOT_PRECUBIC, frame, 0);
    p.quartic = Chan(db, shot, SHOT_PREQUARTIC, frame, 0);
    p.vScale = Chan(db, shot, SHOT_PREVSCALE, frame, 1);
    const double e = Chan(db, shot, SHOT_PREECCENTRIC, frame, 1);
    // Squares the value but keeps its sign: 1.5 becomes 2.25, -0.5 becomes -0.25, and the default
    // 1 stays 1.
    p.eccentricity = e * std::fabs(e);
  } else {
    // Lens types outside 2 to 12 get an empty parameter list.
    const int32_t n = (lensType >= 2 && lensType <= 12) ? ShotLensParmCount(lensType) : 0;
    p.lensParms.resize(n);
    for (int32_t i = 0; i < n; ++i) p.lensParms[i] = GetShotAdvParm(db, i, shot, frame);
    p.distort = p.cubic = p.quartic = 0;
    p.vScale = p.eccentricity = 1;
  }
}

// The colour part of the late stage: map, levels, grading and curves.
void ReadColour(PrepPlan& p, const SceneDb& db, int32_t shot, int32_t frame, ColorMapSource maps) {
  Str mapName;
  GetShotPreColorName(db, shot, mapName);
  // Nothing is released here, so colorMap must be null on entry; EvaluatePrepPlan ensures that by
  // clearing the plan first.
  if (maps && mapName.Len() > 0) p.colorMap = maps(mapName.Text());  // the source's reference becomes the plan's
  double b = 0, m = 0.5, w = 1;
  GetShotLevelsAt(db, shot, frame, &b, &m, &w);
  p.levels[0] = b, p.levels[1] = m, p.levels[2] = w;
  p.color = Chan(db, shot, SHOT_PRECOLOR, frame, 1);
  p.hue = Chan(db, shot, SHOT_PREHUE, frame, 0);
  p.exposure = Chan(db, shot, SHOT_PREEXPOSE, frame, 0);
  p.invert = Int(db, shot, SHOT_PREINVERT, 0);
  p.interp = Int(db, shot, SHOT_PREINTERP, 1);
  p.mirror = Int(db, shot, SHOT_PREMIRROR, 0);
  p.denoise = NonNeg(Chan(db, shot, SHOT_PREDENOISE, frame, 0));
  p.vrMode = ShotVrMode(db, shot);
  p.curveMask = Int(db, shot, SHOT_CURVEENA, 0);
  if (p.curveMask != 0) {
    GetShotCurveParams(db, shot, p.curveParms);
    std::vector<CurvePoint> pts;
    for (int c = 0; c < kCurveChannels; ++c) {
      // Bit c switches channel c: a mask of 5 reads channels 0 and 2, and the others keep empty
      // arrays.
      if (!(p.curveMask & (1 << c))) continue;
      GetShotCurvePoints(db, shot, c, frame, pts);
      ShotCurveKnots(db, shot, c, pts, p.curveX[c], p.curveY[c]);
    }
  }
}

// The stabiliser's flags, output size and the records of the source frame's fields.
void ReadStabilisation(PrepPlan& p, const SceneDb& db, int32_t shot, int32_t sourceFrame, int32_t stage) {
  const int32_t gyro = Int(db, shot, SHOT_GYRO_MODE, 0);
  if ((gyro & 0x80) && stage != EARLY_STAGE) {
    p.outWidth = Int(db, shot, SHOT_GYRO_OUTHRES, 0);
    p.outHeight = Int(db, shot, SHOT_GYRO_OUTVRES, 0);
    p.outAspect = Num(db, shot, SHOT_GYRO_OUTASP, 1.7778);
  } else {
    // A size of 0 by 0 means that no output size is requested; the warp plan then derives it from
    // the image.
    p.outWidth = p.outHeight = 0;
    p.outAspect = Num(db, shot, SHOT_ASPECT, 1.7778);
  }
  p.stabFlags = 0;
  if (stage != EARLY_STAGE) {
    // Bit 1 needs both gyro paths to have elements and one of the low two mode bits. A mode of
    // 0x80 alone sets an output size but does not follow the paths.
    if (ShotRow(db, shot).GyroPathCount(0) > 0 && ShotRow(db, shot).GyroPathCount(1) > 0 &&
        (gyro & 0x03))
      p.stabFlags |= 1;
    static const double kZero2[2] = {0, 0}, kZero[1] = {0}, kOne[1] = {1};
    // Bit 2 is set as soon as a fixed motion, rotation or scale departs from neutral,
    // independently of the gyro paths.
    if (!(FixedChannelNeutral(db, shot, SHOT_GYRO_FIXMOT, 2, kZero2) &&
          FixedChannelNeutral(db, shot, SHOT_GYRO_FIXROT, 1, kZero) &&
          FixedChannelNeutral(db, shot, SHOT_GYRO_FIXSCL, 1, kOne)))
      p.stabFlags |= 2;
  }

  // Records are also needed without stabilisation flags, because the warp plan takes its field of
  // view from them. Keep this test in step with NeedsStabRecords, which decides whether the
  // comparison looks at them.
  const bool records = p.stabFlags != 0 || (p.vrMode & 2) != 0 || (p.lensType >= 9 && p.lensType <= 12);
  if (records) {
    const int32_t f = sourceFrame;
    // With two fields, source frame 10 covers fields 20 and 21. Mode 1 puts field 20 in stabA and
    // 21 in stabB, and mode 2 swaps them. The warp plan uses stabB for field 1 and stabA
    // otherwise.
    switch (p.interlace) {
      case 1:
        p.stabA = StabForField(db, shot, 2 * f, p.stabFlags);
        p.stabB = StabForField(db, shot, 2 * f + 1, p.stabFlags);
        break;
      case 2:
        p.stabB = StabForField(db, shot, 2 * f, p.stabFlags);
        p.stabA = StabForField(db, shot, 2 * f + 1, p.stabFlags);
        break;
      // One field per frame, but its record goes to the second slot, and the first stays identity.
      case 4:
        p.stabA = IdentityStabFrame();
        p.stabB = StabForField(db, shot, f, p.stabFlags);
        break;
      default:
        p.stabA = StabForField(db, shot, f, p.stabFlags);
        p.stabB = IdentityStabFrame();
        break;
    }
    // Both bits are required: a mode of 0x21 gives 1, while 0x20 alone gives 0.
    p.stabBlend = ((gyro & 0x01) && (gyro & 0x20)) ? 1 : 0;
  } else {
    p.stabA = p.stabB = IdentityStabFrame();
    p.stabBlend = 0;
  }
}

// Whether the plan moves pixels: stabilisation, an output size, a lens or a scale.
int32_t NeedsGeometry(const PrepPlan& p) {
  if (p.stabFlags != 0 || p.outWidth != 0 || p.outHeight != 0 || p.lensCali || (p.vrMode & 2) || p.scale != 1)
    return 1;
  if (p.lensType == 1) return (p.distort != 0 || p.cubic != 0 || p.quartic != 0 || p.vScale != 1) ? 1 : 0;
  if (p.lensType >= 2 && p.lensType <= 12) {
    // Types 9 to 12 move pixels whatever their parameters are; types 2 to 8 do so only when a
    // parameter differs from its model's default.
    if (p.lensType >= 9) return 1;
    for (size_t i = 0; i < p.lensParms.size(); ++i)
      if (p.lensParms[i] != LensParmDefault(p.lensType, static_cast<int32_t>(i))) return 1;
    return 0;
  }
  // Reached only by lens types outside 1 to 12. If the assertion lets execution go on, the plan
  // counts as moving pixels.
  ZV_ASSERT_TEXT(p.lensType == 1, "lensty == LENSTYPE_PERSP");
  return 1;
}

}  // namespace

void EvaluatePrepPlan(PrepPlan& p, const SceneDb& db, int32_t shot, int32_t frame, int32_t stage,
                      ColorMapSource maps) {
  FreePrepPlanArrays(p);
  // The fresh plan supplies the neutral values for whatever the chosen stage does not read below.
  p = PrepPlan();
  const int32_t alfLev = Int(db, shot, SHOT_ALFLEV, 0);
  const int32_t preChan = Int(db, shot, SHOT_PRECHAN, 0);
  p.wantAlpha = (alfLev > 1 || Int(db, shot, SHOT_KEEPALPHA, 0) != 0 || preChan == 5) ? 1 : 0;
  p.srcDepth = Int(db, shot, SHOT_16BITSRC, 0);
  const int32_t out = Int(db, shot, SHOT_16BITOUT, -1);
  // A missing or negative output depth means the output follows the source depth.
  p.outDepth = out >= 0 ? out : p.srcDepth;
  p.rangeAdjust = Num(db, shot, SHOT_RANGEADJ, 0);
  p.interlace = Int(db, shot, SHOT_INTLC, 0);
  // Must be set before SourceFrame is called below: with two fields, shot frame 21 comes from
  // source frame 10, otherwise from 21.
  p.fieldsPerFrame = (p.interlace == 1 || p.interlace == 2) ? 2 : 1;
  p.preApply = Int(db, shot, SHOT_PREAPPLY, 0);

  bool filters = true;
  if (stage == LATE_STAGE) {
    p.resample = 0;
    // The region is a centre followed by half extents in coordinates from -1 to 1, so 0, 0, 1, 1
    // covers the whole image.
    p.roi[0] = 0, p.roi[1] = 0, p.roi[2] = 1, p.roi[3] = 1;
  } else {
    p.resample = Int(db, shot, SHOT_PRESUB, 1);
    double cx = 0, cy = 0, w = 1, h = 1;
    GetShotRoiAt(db, shot, frame, &cx, &cy, &w, &h);
    p.roi[0] = cx, p.roi[1] = cy, p.roi[2] = w, p.roi[3] = h;
    // Applies to the early stage alone; with both stages in one plan, a resample of 0 keeps the
    // blurs.
    if (stage == EARLY_STAGE && p.resample == 0) filters = false;
  }
  if (filters) {
    p.blur = NonNeg(Chan(db, shot, SHOT_PREBLUR, frame, 0));
    p.lumaBlur = NonNeg(Chan(db, shot, SHOT_PRELUMABLUR, frame, 0));
    p.chromaBlur = NonNeg(Chan(db, shot, SHOT_PRECHROMABLUR, frame, 0));
  } else {
    p.blur = p.lumaBlur = p.chromaBlur = 0;
  }
  p.srcAspect = Num(db, shot, SHOT_SRCASP, 1.7778);
  p.plateWidth = Num(db, shot, SHOT_PLATEW, 0);
  p.squeeze = Num(db, shot, SHOT_SQEZ, 1);
  const int32_t lensType = GetShotPreLensType(db, shot);

  if (stage != EARLY_STAGE) {
    p.hiPass = NonNeg(Chan(db, shot, SHOT_PREHIPASS, frame, 0));
    p.channel = preChan;
    GetShotPadding(db, shot, p.padding);
    ReadLens(p, db, shot, frame, lensType);
    ReadColour(p, db, shot, frame, maps);
  }
  // (The early stage keeps the neutral late-stage values of a fresh plan.)

  ReadStabilisation(p, db, shot, p.SourceFrame(frame), stage);
  // Comes last because it tests the lens, the scale, the VR mode, the output size and the
  // stabilisation flags together.
  p.needsGeometry = NeedsGeometry(p);
}

// ---- comparing plans

namespace {

// Equal only when neither is NaN.
inline bool Eq(double a, double b) { return a == b; }

bool EqN(const double* a, const double* b, int n) {
  for (int i = 0; i < n; ++i)
    if (!Eq(a[i], b[i])) return false;
  return true;
}

bool EqVec(const std::vector<double>& a, const std::vector<double>& b) {
  // EqN reads the same number of elements from both arrays, so the sizes must agree first.
  if (a.size() != b.size()) return false;
  return EqN(a.data(), b.data(), static_cast<int>(a.size()));
}

bool NoDistortion(const PrepPlan& a) { return a.distort == 0 && a.cubic == 0 && a.quartic == 0 && !a.lensCali; }

bool NoBlur(const PrepPlan& a) { return a.blur == 0 && a.lumaBlur == 0 && a.chromaBlur == 0 && a.hiPass == 0; }

// True when nothing in the plan mixes or moves neighbouring pixels. resample must be exactly 1, so
// a late-stage plan, which has 0, does not qualify.
bool SpatiallyNeutral(const PrepPlan& a) {
  static const double kFullRoi[4] = {0, 0, 1, 1};
  static const double kNoPad[4] = {0, 0, 0, 0};
  return NoDistortion(a) && a.scale == 1 && a.vScale == 1 && a.eccentricity == 1 && NoBlur(a) &&
         a.resample == 1 && EqN(a.padding, kNoPad, 4) && EqN(a.roi, kFullRoi, 4) && a.stabFlags == 0;
}

bool NeedsStabRecords(const PrepPlan& a) {
  return a.stabFlags != 0 || (a.vrMode & 2) != 0 || (a.lensType >= 9 && a.lensType <= 12);
}

// The field named unused is left out, so it cannot cause a mismatch.
bool StabEqual(const StabFrame& a, const StabFrame& b) {
  return EqN(a.act, b.act, 3) && EqN(a.ref, b.ref, 3) && EqN(a.fixMotion, b.fixMotion, 2) &&
         Eq(a.fixRotation, b.fixRotation) && Eq(a.fixScale, b.fixScale) && Eq(a.fixFov, b.fixFov);
}

}  // namespace

bool PrepPlanEqual(const PrepPlan& a, const PrepPlan& b) {
  if (a.wantAlpha != b.wantAlpha || a.srcDepth != b.srcDepth || a.outDepth != b.outDepth ||
      !Eq(a.rangeAdjust, b.rangeAdjust) || a.preApply != b.preApply)
    return false;
  // Modes 1 and 2 count as alike here, and for a spatially neutral plan both also match 0. So 2
  // against 0 passes without a blur but fails with one; mode 4 matches only itself. Testing a
  // alone is enough, because the settings behind its neutrality are compared with b's further
  // down.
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
  // Differing aspects are accepted only if the wanted plan has no distortion, blur, output size or
  // stabilisation, the steps where the image's proportions matter.
  if (!Eq(a.srcAspect, b.srcAspect) || !Eq(a.outAspect, b.outAspect)) {
    if (!(NoDistortion(a) && NoBlur(a) && a.outWidth == 0 && a.outHeight == 0 && a.stabFlags == 0)) return false;
  }
  if (a.outWidth != b.outWidth || a.outHeight != b.outHeight || !EqN(a.padding, b.padding, 4) ||
      !EqN(a.roi, b.roi, 4) || a.lensCali != b.lensCali || !Eq(a.squeeze, b.squeeze))
    return false;
  // With a lens file the polynomial terms are not compared. The plate width counts only for a file
  // in millimetres, since the warp plan uses it just for that conversion.
  if (!a.lensCali) {
    if (!Eq(a.distort, b.distort) || !Eq(a.cubic, b.cubic) || !Eq(a.quartic, b.quartic)) return false;
  } else if (a.lensCaliMode != 0 && !Eq(a.plateWidth, b.plateWidth)) {
    return false;
  }
  if (!Eq(a.scale, b.scale) || !Eq(a.vScale, b.vScale) || !Eq(a.eccentricity, b.eccentricity) ||
      a.colorMap != b.colorMap || !EqN(a.levels, b.levels, 3) || !Eq(a.color, b.color) || !Eq(a.hue, b.hue) ||
      !Eq(a.exposure, b.exposure) || a.channel != b.channel || a.invert != b.invert || a.interp != b.interp ||
      a.mirror != b.mirror || !Eq(a.denoise, b.denoise) || a.vrMode != b.vrMode || a.lensType != b.lensType)
    return false;
  if (a.lensType != 1 && !EqVec(a.lensParms, b.lensParms)) return false;
  if (a.stabBlend != b.stabBlend || a.needsGeometry != b.needsGeometry || a.stabFlags != b.stabFlags) return false;
  // The fields tested by NeedsStabRecords were found equal above, so asking it about a answers for
  // b too.
  if (NeedsStabRecords(a) && (!StabEqual(a.stabA, b.stabA) || !StabEqual(a.stabB, b.stabB))) return false;
  if (a.curveMask != b.curveMask) return false;
  // With the curves off, leftover parameters or knots do not prevent a match.
  if (a.curveMask == 0) return true;
  if (!EqN(a.curveParms, b.curveParms, 4)) return false;
  for (int c = 0; c < kCurveChannels; ++c)
    if (!EqVec(a.curveX[c], b.curveX[c]) || !EqVec(a.curveY[c], b.curveY[c])) return false;
  return true;
}
