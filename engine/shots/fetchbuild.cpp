#include "shots/fetchbuild.h"

#include <atomic>
#include <cmath>

#include "foundation/crash.h"
#include "foundation/str.h"
#include "imaging/colormap.h"
#include "imaging/image.h"
#include "lens/lensparms.h"
#include "prefs/prefs.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/genkey.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

std::atomic<int32_t> PrepWindowOpen{0};

namespace {

std::atomic<ColorMapSource> colorMapSource{nullptr};
std::atomic<PreprocessFrameFn> preprocessFn{nullptr};

constexpr double kQuarterPi = 0.7853981633974483;

SceneDb* Mut(const SceneDb& db) { return const_cast<SceneDb*>(&db); }  // curves only read

double Num(const SceneDb& db, int32_t shot, int32_t attr, double dflt) {
  switch (db.GetSafeType(A_SHOT, shot, attr)) {
    case DT_DBL: return db.GetDouble(A_SHOT, shot, attr);
    case DT_INT: return db.GetInt(A_SHOT, shot, attr);
    default: return dflt;
  }
}

int32_t Int(const SceneDb& db, int32_t shot, int32_t attr, int32_t dflt) {
  switch (db.GetSafeType(A_SHOT, shot, attr)) {
    case DT_INT: return db.GetInt(A_SHOT, shot, attr);
    case DT_DBL: return static_cast<int32_t>(db.GetDouble(A_SHOT, shot, attr));
    default: return dflt;
  }
}

// A one-component key list at the frame; dflt when the list is missing.
double Chan(const SceneDb& db, int32_t shot, int32_t attr, int32_t frame, double dflt) {
  if (db.GetSafeType(A_SHOT, shot, attr) != DT_LIS) return dflt;
  GenKeyCurve k(Mut(db), 1, A_SHOT, shot, attr);
  return k.Eval1(frame);
}

double NonNeg(double v) { return v > 0 ? v : 0; }

bool FixedChannelNeutral(const SceneDb& db, int32_t shot, int32_t attr, int32_t nc, const double* neutral) {
  if (db.GetSafeType(A_SHOT, shot, attr) != DT_LIS) return true;
  if (db.GetCount(A_SHOT, shot, attr) > 1) return false;
  GenKeyCurve k(Mut(db), nc, A_SHOT, shot, attr);
  double v[3] = {0, 0, 0};
  if (nc == 2)
    k.Eval2(0, v);
  else
    v[0] = k.Eval1(0);
  for (int i = 0; i < nc; ++i)
    if (!(v[i] == neutral[i])) return false;
  return true;
}

void ReadPathElement(const SceneDb& db, int32_t shot, int32_t attr, int32_t field, double out[3]) {
  out[0] = out[1] = out[2] = 0;
  if (db.GetSafeType(A_SHOT, shot, attr) != DT_LIS || field < 0 || field >= db.GetCount(A_SHOT, shot, attr)) return;
  db.GetValue(DT_VEC, out, static_cast<int32_t>(3 * sizeof(double)), A_SHOT, shot, attr, field);
}

StabFrame StabForField(const SceneDb& db, int32_t shot, int32_t field, int32_t stabFlags) {
  StabFrame s;
  if (stabFlags & 1) {
    ReadPathElement(db, shot, SHOT_GYRO_ACT, field, s.act);
    ReadPathElement(db, shot, SHOT_GYRO_REF, field, s.ref);
  }
  if (db.GetSafeType(A_SHOT, shot, SHOT_GYRO_FIXMOT) == DT_LIS) {
    GenKeyCurve m(Mut(db), 2, A_SHOT, shot, SHOT_GYRO_FIXMOT);
    m.Eval2(field, s.fixMotion);
  }
  s.fixRotation = Chan(db, shot, SHOT_GYRO_FIXROT, field, 0);
  s.fixScale = Chan(db, shot, SHOT_GYRO_FIXSCL, field, 1);
  s.fixFov = Chan(db, shot, SHOT_GYRO_FIXFOV, field, kQuarterPi);
  s.unused = 0;
  return s;
}

void ClearArrays(FetchRequest& r) {
  FreeFetchRequest(r);
  FetchRequest blank;
  CopyFetchRequest(r, blank);
}

}  // namespace

bool LateStageActive() { return RawCache.load() != 0; }

ColorMapSource SetFetchColorMapSource(ColorMapSource source) { return colorMapSource.exchange(source); }

PreprocessFrameFn SetPreprocessFrame(PreprocessFrameFn fn) { return preprocessFn.exchange(fn); }

ImgBuffer* PreprocessFrame(const FetchRequest& r, int32_t flags, ImgBuffer* image, bool keepInput, int32_t flags2) {
  PreprocessFrameFn fn = preprocessFn.load();
  if (!fn || !image) return image;
  return fn(r, flags, image, keepInput, flags2);
}

void BuildFetchRequest(FetchRequest& r, const SceneDb& db, int32_t shot, int32_t frame, int32_t stage) {
  BuildFetchRequest(r, db, shot, frame, stage, LateStageActive());
}

void BuildFetchRequest(FetchRequest& r, const SceneDb& db, int32_t shot, int32_t frame, int32_t stage,
                       bool rawCaching) {
  ClearArrays(r);
  if (!rawCaching) {
    ZV_ASSERT_TEXT(stage != LATE_STAGE, "stage != LATE_STAGE");
    stage = BOTH_STAGES;
  }
  const int32_t alfLev = Int(db, shot, SHOT_ALFLEV, 0);
  const int32_t preChan = Int(db, shot, SHOT_PRECHAN, 0);
  r.wantAlpha = (alfLev > 1 || Int(db, shot, SHOT_KEEPALPHA, 0) != 0 || preChan == 5) ? 1 : 0;
  r.srcDepth = Int(db, shot, SHOT_16BITSRC, 0);
  const int32_t out = Int(db, shot, SHOT_16BITOUT, -1);
  r.outDepth = out >= 0 ? out : r.srcDepth;
  r.rangeAdjust = Num(db, shot, SHOT_RANGEADJ, 0);
  r.interlace = Int(db, shot, SHOT_INTLC, 0);
  r.fieldsPerFrame = (r.interlace == 1 || r.interlace == 2) ? 2 : 1;
  r.frame = r.fieldsPerFrame == 2 ? (frame >> 1) : frame;
  r.preApply = Int(db, shot, SHOT_PREAPPLY, 0);

  bool filters = true;
  if (stage == LATE_STAGE) {
    r.resample = 0;
    r.roi[0] = 0, r.roi[1] = 0, r.roi[2] = 1, r.roi[3] = 1;
  } else {
    r.resample = Int(db, shot, SHOT_PRESUB, 1);
    double cx = 0, cy = 0, w = 1, h = 1;
    GetShotRoiAt(db, shot, frame, &cx, &cy, &w, &h);
    r.roi[0] = cx, r.roi[1] = cy, r.roi[2] = w, r.roi[3] = h;
    if (stage == EARLY_STAGE && r.resample == 0) filters = false;
  }
  if (filters) {
    r.blur = NonNeg(Chan(db, shot, SHOT_PREBLUR, frame, 0));
    r.lumaBlur = NonNeg(Chan(db, shot, SHOT_PRELUMABLUR, frame, 0));
    r.chromaBlur = NonNeg(Chan(db, shot, SHOT_PRECHROMABLUR, frame, 0));
  } else {
    r.blur = r.lumaBlur = r.chromaBlur = 0;
  }
  r.srcAspect = Num(db, shot, SHOT_SRCASP, 1.7778);
  r.plateWidth = Num(db, shot, SHOT_PLATEW, 0);
  r.squeeze = Num(db, shot, SHOT_SQEZ, 1);
  const int32_t lensType = GetShotPreLensType(db, shot);

  if (stage != EARLY_STAGE) {
    r.hiPass = NonNeg(Chan(db, shot, SHOT_PREHIPASS, frame, 0));
    r.channel = preChan;
    GetShotPadding(db, shot, r.padding);
    r.lensCali = nullptr;  // lens calibrations come with the lens subsystem
    r.lensCaliMode = 0;
    r.scale = Chan(db, shot, SHOT_PRESCALE, frame, 1);
    r.lensType = lensType;
    if (r.lensCali) {
      r.distort = r.cubic = r.quartic = 0;
      r.vScale = r.eccentricity = 1;
    } else if (lensType == 1) {
      r.distort = Chan(db, shot, SHOT_PREDISTORT, frame, 0);
      r.cubic = Chan(db, shot, SHOT_PRECUBIC, frame, 0);
      r.quartic = Chan(db, shot, SHOT_PREQUARTIC, frame, 0);
      r.vScale = Chan(db, shot, SHOT_PREVSCALE, frame, 1);
      const double e = Chan(db, shot, SHOT_PREECCENTRIC, frame, 1);
      r.eccentricity = e * std::fabs(e);
    } else {
      const int32_t n = (lensType >= 2 && lensType <= 12) ? ShotLensParmCount(lensType) : 0;
      r.lensParms.resize(n);
      for (int32_t i = 0; i < n; ++i) r.lensParms[i] = GetShotAdvParm(db, i, shot, frame);
      r.distort = r.cubic = r.quartic = 0;
      r.vScale = r.eccentricity = 1;
    }
    Str mapName;
    GetShotPreColorName(db, shot, mapName);
    ColorMapSource src = colorMapSource.load();
    if (src && mapName.Len() > 0) {
      ColorMap* m = src(mapName.Text());
      r.colorMap = m;  // the source's reference becomes the request's
    }
    double b = 0, m = 0.5, w = 1;
    GetShotLevelsAt(db, shot, frame, &b, &m, &w);
    r.levels[0] = b, r.levels[1] = m, r.levels[2] = w;
    r.color = Chan(db, shot, SHOT_PRECOLOR, frame, 1);
    r.hue = Chan(db, shot, SHOT_PREHUE, frame, 0);
    r.exposure = Chan(db, shot, SHOT_PREEXPOSE, frame, 0);
    r.invert = Int(db, shot, SHOT_PREINVERT, 0);
    r.interp = Int(db, shot, SHOT_PREINTERP, 1);
    r.mirror = Int(db, shot, SHOT_PREMIRROR, 0);
    r.denoise = NonNeg(Chan(db, shot, SHOT_PREDENOISE, frame, 0));
    r.vrMode = ShotVrMode(db, shot);
    r.curveMask = Int(db, shot, SHOT_CURVEENA, 0);
    if (r.curveMask != 0) {
      GetShotCurveParams(db, shot, r.curveParms);
      std::vector<CurvePoint> pts;
      for (int c = 0; c < kCurveChannels; ++c) {
        if (!(r.curveMask & (1 << c))) continue;
        GetShotCurvePoints(db, shot, c, frame, pts);
        ShotCurveKnots(db, shot, c, pts, r.curveX[c], r.curveY[c]);
      }
    }
  }
  // (Stage 1 keeps the neutral late-stage values the blank request holds.)

  const int32_t gyro = Int(db, shot, SHOT_GYRO_MODE, 0);
  if ((gyro & 0x80) && stage != EARLY_STAGE) {
    r.outWidth = Int(db, shot, SHOT_GYRO_OUTHRES, 0);
    r.outHeight = Int(db, shot, SHOT_GYRO_OUTVRES, 0);
    r.outAspect = Num(db, shot, SHOT_GYRO_OUTASP, 1.7778);
  } else {
    r.outWidth = r.outHeight = 0;
    r.outAspect = Num(db, shot, SHOT_ASPECT, 1.7778);
  }
  r.stabFlags = 0;
  if (stage != EARLY_STAGE) {
    if (db.GetSafeCount(A_SHOT, shot, SHOT_GYRO_ACT) > 0 && db.GetSafeCount(A_SHOT, shot, SHOT_GYRO_REF) > 0 &&
        (gyro & 0x03))
      r.stabFlags |= 1;
    static const double kZero2[2] = {0, 0}, kZero[1] = {0}, kOne[1] = {1};
    if (!(FixedChannelNeutral(db, shot, SHOT_GYRO_FIXMOT, 2, kZero2) &&
          FixedChannelNeutral(db, shot, SHOT_GYRO_FIXROT, 1, kZero) &&
          FixedChannelNeutral(db, shot, SHOT_GYRO_FIXSCL, 1, kOne)))
      r.stabFlags |= 2;
  }

  const bool records = r.stabFlags != 0 || (r.vrMode & 2) != 0 || (r.lensType >= 9 && r.lensType <= 12);
  if (records) {
    const int32_t f = r.frame;
    switch (r.interlace) {
      case 1:
        r.stabA = StabForField(db, shot, 2 * f, r.stabFlags);
        r.stabB = StabForField(db, shot, 2 * f + 1, r.stabFlags);
        break;
      case 2:
        r.stabB = StabForField(db, shot, 2 * f, r.stabFlags);
        r.stabA = StabForField(db, shot, 2 * f + 1, r.stabFlags);
        break;
      case 4:
        r.stabA = IdentityStabFrame();
        r.stabB = StabForField(db, shot, f, r.stabFlags);
        break;
      default:
        r.stabA = StabForField(db, shot, f, r.stabFlags);
        r.stabB = IdentityStabFrame();
        break;
    }
    r.stabBlend = ((gyro & 0x01) && (gyro & 0x20)) ? 1 : 0;
  } else {
    r.stabA = r.stabB = IdentityStabFrame();
    r.stabBlend = 0;
  }

  if (r.stabFlags != 0 || r.outWidth != 0 || r.outHeight != 0 || r.lensCali || (r.vrMode & 2) || r.scale != 1) {
    r.needsGeometry = 1;
  } else if (r.lensType == 1) {
    r.needsGeometry = (r.distort != 0 || r.cubic != 0 || r.quartic != 0 || r.vScale != 1) ? 1 : 0;
  } else if (r.lensType >= 2 && r.lensType <= 12) {
    r.needsGeometry = 0;
    if (r.lensType >= 9) r.needsGeometry = 1;
    for (size_t i = 0; i < r.lensParms.size() && !r.needsGeometry; ++i)
      if (r.lensParms[i] != LensParmDefault(r.lensType, static_cast<int32_t>(i))) r.needsGeometry = 1;
  } else {
    ZV_ASSERT_TEXT(r.lensType == 1, "lensty == LENSTYPE_PERSP");
    r.needsGeometry = 1;
  }
}

ImgBuffer* PreprocessShotImage(const SceneDb& db, int32_t shot, int32_t frame, ImgBuffer* image, int32_t options) {
  if (!image) return nullptr;
  FetchRequest r;
  BuildFetchRequest(r, db, shot, frame, BOTH_STAGES);
  FetchRequest* held = NewFetchRequestCopy(r);
  ImgBuffer* out = PreprocessFrame(*held, options, image, true, 0);
  if (out == image) image->AddRef();
  DeleteFetchRequest(held);
  return out;
}
