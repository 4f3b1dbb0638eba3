/*
 * Reads and writes per-frame curve points stored as nested lists, checking the type at each level
 * before going deeper, so that a missing curve, point or list reads as empty. SetCurveKey creates
 * the levels that are missing. It does not refit the frames between keys; that takes a later call
 * of InterpolateCurveCP.
 */
#include "roto/curverows.h"

#include <vector>

#include "numeric/cuspline.h"
#include "scenedb/binkeys.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"

namespace {

// The checks run from the outside in: the count and the inner type are asked for only once the
// outer node is known to exist.
bool PointList(const SceneDb& db, int32_t curve, int32_t point) {
  return curve >= 0 && point >= 0 && db.GetSafeType(A_CURVEAUX, curve) == DT_NOD &&
         point < db.GetCount(A_CURVEAUX, curve) && db.GetSafeType(A_CURVEAUX, curve, point) == DT_LIS;
}

int32_t Elements(const SceneDb& db, int32_t curve, int32_t point) {
  return PointList(db, curve, point) ? db.GetCount(A_CURVEAUX, curve, point) : 0;
}

// Fits x and y separately as functions of the frame number, through the elements with flag 1. With
// keys at frames 0 and 10 holding x of 0 and 1, frame 5 gets 0.5. A point without keys is left as
// it is, and the list is never lengthened.
void InterpolatePoint(SceneDb& db, int32_t curve, int32_t point) {
  const int32_t n = Elements(db, curve, point);
  if (n == 0) return;
  std::vector<RotoKey> keys(static_cast<size_t>(n));
  for (int32_t f = 0; f < n; ++f) db.GetValue(DT_ROTOKEY, &keys[f], 12, A_CURVEAUX, curve, point, f);
  std::vector<double> kx, ky, kf;
  for (int32_t f = 0; f < n; ++f)
    if (keys[f].flag == 1) {
      kf.push_back(f);
      kx.push_back(keys[f].x);
      ky.push_back(keys[f].y);
    }
  if (kf.empty()) return;
  const int32_t m = static_cast<int32_t>(kf.size());
  std::vector<double> x2(kf.size()), y2(kf.size());
  CuSplineSetup(kf.data(), kx.data(), m, x2.data());
  CuSplineSetup(kf.data(), ky.data(), m, y2.data());
  for (int32_t f = 0; f < n; ++f) {
    if (keys[f].flag == 1) continue;
    RotoKey k;
    k.flag = 0;
    k.x = static_cast<float>(CuSplineEval(kf.data(), kx.data(), x2.data(), m, f));
    k.y = static_cast<float>(CuSplineEval(kf.data(), ky.data(), y2.data(), m, f));
    // Elements that already hold the result are not written, which spares the undo group needless
    // records.
    if (k.x != keys[f].x || k.y != keys[f].y || keys[f].flag != 0)
      db.SetValue(DT_ROTOKEY, &k, 12, A_CURVEAUX, curve, point, f);
  }
}

}  // namespace

int32_t CurveCount(const SceneDb& db) { return db.GetSafeCount(A_CURVE); }

int32_t CurveObject(const SceneDb& db, int32_t curve) {
  if (curve < 0 || curve >= CurveCount(db) || db.GetSafeType(A_CURVE, curve, CURVE_CAMERA) != DT_INT) return -1;
  const int32_t o = db.GetInt(A_CURVE, curve, CURVE_CAMERA);
  return o >= 0 && o < TableRows(db, A_OBJECT) ? o : -1;
}

int32_t CurvePointCount(const SceneDb& db, int32_t curve) {
  if (curve < 0 || db.GetSafeType(A_CURVEAUX, curve) != DT_NOD) return 0;
  return db.GetCount(A_CURVEAUX, curve);
}

bool IsCurveEnabled(const SceneDb& db, int32_t curve, int32_t frame) {
  if (curve < 0 || curve >= CurveCount(db)) return false;
  // An empty track counts as no track.
  if (db.GetSafeType(A_CURVE, curve, CURVE_ENA) != DT_LIS || db.GetCount(A_CURVE, curve, CURVE_ENA) == 0) return true;
  // BinKeys only reads here.
  BinKeys track(const_cast<SceneDb&>(db), A_CURVE, curve, CURVE_ENA);
  return track.ValueAt(frame, false);
}

bool CurveHasKeyAt(const SceneDb& db, int32_t curve, int32_t frame) {
  const int32_t n = CurvePointCount(db, curve);
  for (int32_t j = 0; j < n; ++j) {
    // No clamping here: a frame past the end of a list has no key, although GetCurveKey returns
    // the last element for it.
    if (frame < 0 || frame >= Elements(db, curve, j)) continue;
    RotoKey k;
    db.GetValue(DT_ROTOKEY, &k, 12, A_CURVEAUX, curve, j, frame);
    if (k.flag == 1) return true;
  }
  return false;
}

bool GetCurveKey(const SceneDb& db, int32_t curve, int32_t point, int32_t frame, RotoKey& out) {
  const int32_t n = Elements(db, curve, point);
  if (n == 0) return false;
  // With 5 elements, frame 9 reads element 4 and frame -2 reads element 0. The flag returned is
  // that element's own, so it does not tell whether the requested frame is a key.
  const int32_t f = frame < 0 ? 0 : frame >= n ? n - 1 : frame;
  db.GetValue(DT_ROTOKEY, &out, 12, A_CURVEAUX, curve, point, f);
  return true;
}

bool GetCurvePoint(const SceneDb& db, int32_t curve, int32_t point, int32_t frame, double& x, double& y) {
  RotoKey k;
  // On false, x and y keep the caller's values.
  if (!GetCurveKey(db, curve, point, frame, k)) return false;
  x = k.x;
  y = k.y;
  return true;
}

void SetCurveKey(SceneDb& db, int32_t curve, int32_t point, int32_t frame, const RotoKey& key) {
  if (curve < 0 || point < 0 || frame < 0) return;
  if (db.GetSafeType(A_CURVEAUX, curve) != DT_NOD) db.MakeNode(A_CURVEAUX, curve);
  if (db.GetSafeType(A_CURVEAUX, curve, point) != DT_LIS) {
    const RotoKey none;
    db.MakeList(DT_ROTOKEY, &none, 12, A_CURVEAUX, curve, point);
  }
  // Frames before the new element take the last one's place, not the default.
  const int32_t n = db.GetCount(A_CURVEAUX, curve, point);
  if (frame > n && n > 0) {
    RotoKey last;
    db.GetValue(DT_ROTOKEY, &last, 12, A_CURVEAUX, curve, point, n - 1);
    last.flag = 0;
    // With 3 elements and frame 6, elements 3, 4 and 5 repeat element 2, with flag 0 so that they
    // do not count as keys.
    for (int32_t f = n; f < frame; ++f) db.SetValue(DT_ROTOKEY, &last, 12, A_CURVEAUX, curve, point, f);
  }
  db.SetValue(DT_ROTOKEY, &key, 12, A_CURVEAUX, curve, point, frame);
}

void InterpolateCurveCP(SceneDb& db, int32_t curve, int32_t point) {
  if (point >= 0) {
    InterpolatePoint(db, curve, point);
    return;
  }
  const int32_t n = CurvePointCount(db, curve);
  for (int32_t j = 0; j < n; ++j) InterpolatePoint(db, curve, j);
}
