#include "scene/geohkeys.h"

#include "scene/doc.h"
#include "scenedb/binkeys.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"

namespace {

GeoHJointHooks gHeadless;
GeoHJointHooks* gHooks = &gHeadless;

int32_t IntOr(const SceneDoc& doc, int32_t a0, int32_t a1, int32_t a2, int32_t dflt) {
  return doc.GetSafeType(a0, a1, a2) == DT_INT ? doc.GetInt(a0, a1, a2) : dflt;
}

bool HasRow(const SceneDoc& doc, int32_t o) { return o >= 0 && o < doc.GetSafeCount(A_OBJECT); }

// Refuses a locked object; true when the change may go ahead.
bool MayChange(const SceneDoc& doc, int32_t o) {
  if (!HasRow(doc, o)) return false;
  if (!IsGeoHObjectLocked(doc, o)) return true;
  ComplainLocked();
  return false;
}

bool TrackValue(const SceneDoc& doc, int32_t o, int32_t attr, int32_t frame) {
  if (!HasRow(doc, o) || doc.GetSafeType(A_OBJECT, o, attr) != DT_LIS) return false;
  BinKeys keys(const_cast<SceneDoc&>(doc), A_OBJECT, o, attr);
  return keys.ValueAt(frame, GeoHBackward(doc));
}

bool TrackKeyed(const SceneDoc& doc, int32_t o, int32_t attr, int32_t frame) {
  if (!HasRow(doc, o) || doc.GetSafeType(A_OBJECT, o, attr) != DT_LIS) return false;
  BinKeys keys(const_cast<SceneDoc&>(doc), A_OBJECT, o, attr);
  return keys.Find(frame) >= 0;
}

int32_t KeyFrameCount(const SceneDoc& doc, int32_t o) {
  return doc.GetSafeType(A_OBJECT, o, OBJ_GEOHKEYS) == DT_LIS ? doc.GetCount(A_OBJECT, o, OBJ_GEOHKEYS) : 0;
}

// First position whose frame is not below frame.
int32_t KeyFrameLowerBound(const SceneDoc& doc, int32_t o, int32_t frame) {
  int32_t lo = 0, hi = KeyFrameCount(doc, o);
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (doc.GetInt(A_OBJECT, o, OBJ_GEOHKEYS, mid) < frame)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

bool ValidParam(int32_t p) { return p >= 0 && p < kGeoHParams; }

}  // namespace

bool IsGeoHObject(const SceneDoc& doc, int32_t o) {
  return HasRow(doc, o) && IntOr(doc, A_OBJECT, o, OBJ_SOLVEMD, 0) == SOLVE_GEOHTRACK;
}

bool IsGeoHObjectLocked(const SceneDoc& doc, int32_t o) {
  return HasRow(doc, o) && IntOr(doc, A_OBJECT, o, OBJ_GEOHLOCK, 0) != 0;
}

bool GeoHBackward(const SceneDoc& doc) { return IntOr(doc, A_SCENE, SCENE_GEOHBWD, -1, 0) != 0; }

// ---------------------------------------------------------------- affect parent

bool IsGeoHEnabled(const SceneDoc& doc, int32_t o, int32_t frame) { return TrackValue(doc, o, OBJ_GEOHENA, frame); }
bool IsGeoHEnabledKeyed(const SceneDoc& doc, int32_t o, int32_t frame) {
  return TrackKeyed(doc, o, OBJ_GEOHENA, frame);
}

bool SetGeoHEnabled(SceneDoc& doc, int32_t o, int32_t frame, bool on) {
  if (!MayChange(doc, o) || frame < 0) return false;
  BinKeys(doc, A_OBJECT, o, OBJ_GEOHENA).SetKey(frame, on, GeoHBackward(doc));
  return true;
}

bool UnkeyGeoHEnabled(SceneDoc& doc, int32_t o, int32_t frame, int32_t flags) {
  if (!MayChange(doc, o)) return false;
  if (doc.GetSafeType(A_OBJECT, o, OBJ_GEOHENA) != DT_LIS) return true;
  BinKeys(doc, A_OBJECT, o, OBJ_GEOHENA).RemoveKey(frame, flags, GeoHBackward(doc));
  return true;
}

// ---------------------------------------------------------------- key frames

int32_t FindGeoHKeyFrame(const SceneDoc& doc, int32_t o, int32_t frame) {
  if (!HasRow(doc, o)) return -1;
  const int32_t i = KeyFrameLowerBound(doc, o, frame);
  return i < KeyFrameCount(doc, o) && doc.GetInt(A_OBJECT, o, OBJ_GEOHKEYS, i) == frame ? i : -1;
}

bool SetGeoHKeyFrame(SceneDoc& doc, int32_t o, int32_t frame, bool on) {
  if (!MayChange(doc, o)) return false;
  const int32_t at = FindGeoHKeyFrame(doc, o, frame);
  if (on) {
    if (at >= 0) return true;
    if (doc.GetSafeType(A_OBJECT, o, OBJ_GEOHKEYS) != DT_LIS) {
      const int32_t none = 0;
      doc.MakeList(DT_INT, &none, 4, A_OBJECT, o, OBJ_GEOHKEYS);
    }
    const int32_t i = KeyFrameLowerBound(doc, o, frame);
    doc.InsertItems(1, A_OBJECT, o, OBJ_GEOHKEYS, i);
    doc.SetInt(frame, A_OBJECT, o, OBJ_GEOHKEYS, i);
  } else if (at >= 0) {
    doc.DeleteItems(1, A_OBJECT, o, OBJ_GEOHKEYS, at);
  }
  return true;
}

bool UnkeyGeoHKeyFrame(SceneDoc& doc, int32_t o, int32_t frame, int32_t flags) {
  if (!MayChange(doc, o)) return false;
  if (flags & kDelKeysFromFrame) {
    const int32_t i = KeyFrameLowerBound(doc, o, frame);
    const int32_t n = KeyFrameCount(doc, o);
    if (i < n) doc.DeleteItems(n - i, A_OBJECT, o, OBJ_GEOHKEYS, i);
    return true;
  }
  const int32_t at = FindGeoHKeyFrame(doc, o, frame);
  if (at >= 0) doc.DeleteItems(1, A_OBJECT, o, OBJ_GEOHKEYS, at);
  return true;
}

// ---------------------------------------------------------------- parameter locks

bool IsGeoHLocked(const SceneDoc& doc, int32_t o, int32_t p, int32_t frame) {
  if (!ValidParam(p)) return false;
  const bool stored = TrackValue(doc, o, OBJ_GEOHLOCKS + p, frame);
  return p == 6 ? stored : !stored;
}

bool IsGeoHLockKeyed(const SceneDoc& doc, int32_t o, int32_t p, int32_t frame) {
  return ValidParam(p) && TrackKeyed(doc, o, OBJ_GEOHLOCKS + p, frame);
}

bool SetGeoHLocked(SceneDoc& doc, int32_t o, int32_t p, int32_t frame, bool locked) {
  if (!ValidParam(p) || frame < 0 || !MayChange(doc, o)) return false;
  const bool stored = p == 6 ? locked : !locked;
  BinKeys(doc, A_OBJECT, o, OBJ_GEOHLOCKS + p).SetKey(frame, stored, GeoHBackward(doc));
  return true;
}

bool UnkeyGeoHLocked(SceneDoc& doc, int32_t o, int32_t p, int32_t frame, int32_t flags) {
  if (!ValidParam(p) || !MayChange(doc, o)) return false;
  if (doc.GetSafeType(A_OBJECT, o, OBJ_GEOHLOCKS + p) != DT_LIS) return true;
  BinKeys(doc, A_OBJECT, o, OBJ_GEOHLOCKS + p).RemoveKey(frame, flags, GeoHBackward(doc));
  return true;
}

bool SetGeoHLockValue(SceneDoc& doc, int32_t o, int32_t p, int32_t frame, double value) {
  if (!ValidParam(p) || !MayChange(doc, o)) return false;
  const int32_t attr = OBJ_GEOHCHAN + p;
  if (doc.GetSafeType(A_OBJECT, o, attr) != DT_LIS) {
    const GenKey none{{0.0, 0.0, 0.0}, -1, 0};
    doc.MakeList(DT_GENKEY, &none, sizeof none, A_OBJECT, o, attr);
  }
  GenKeyCurve(&doc, 1, A_OBJECT, o, attr).SetKey1(frame, value);
  return true;
}

bool UnkeyGeoHLockValue(SceneDoc& doc, int32_t o, int32_t p, int32_t frame) {
  if (!ValidParam(p) || !MayChange(doc, o)) return false;
  const int32_t attr = OBJ_GEOHCHAN + p;
  if (doc.GetSafeType(A_OBJECT, o, attr) != DT_LIS) return true;
  const int32_t n = doc.GetCount(A_OBJECT, o, attr);
  for (int32_t i = 0; i < n; ++i) {
    GenKey k;
    doc.GetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, o, attr, i);
    if (k.frame == frame) {
      doc.DeleteItems(1, A_OBJECT, o, attr, i);
      break;
    }
  }
  return true;
}

bool SetGeoHLockValueKeyType(SceneDoc& doc, int32_t o, int32_t p, int32_t frame, int32_t type) {
  if (!ValidParam(p) || !MayChange(doc, o)) return false;
  const int32_t attr = OBJ_GEOHCHAN + p;
  if (doc.GetSafeType(A_OBJECT, o, attr) != DT_LIS) return true;
  const int32_t n = doc.GetCount(A_OBJECT, o, attr);
  for (int32_t i = 0; i < n; ++i) {
    GenKey k;
    doc.GetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, o, attr, i);
    if (k.frame == frame) {
      k.keytype = type;
      doc.SetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, o, attr, i);
      break;
    }
    if (k.frame > frame) break;
  }
  return true;
}

// ---------------------------------------------------------------- hooks

bool GeoHJointHooks::EvalGeoHJoint(SceneDoc& doc, int32_t o, int32_t frame, GeoHJointPose& out) {
  (void)doc;
  (void)o;
  (void)frame;
  (void)out;
  return false;
}

int32_t GeoHJointHooks::SetGeoHChannelValue(SceneDoc& doc, int32_t o, int32_t mode, int32_t i, int32_t frame,
                                            double value, int32_t flags) {
  (void)doc;
  (void)o;
  (void)mode;
  (void)i;
  (void)frame;
  (void)value;
  (void)flags;
  return 0;
}

GeoHJointHooks* SetGeoHJointHooks(GeoHJointHooks* hooks) {
  GeoHJointHooks* prev = gHooks == &gHeadless ? nullptr : gHooks;
  gHooks = hooks ? hooks : &gHeadless;
  return prev;
}

GeoHJointHooks& CurrentGeoHJointHooks() { return *gHooks; }
