/*
 * Holds a shot's preprocessing settings: plain values, lens model changes, animated filters,
 * levels, region of interest and colour curves, plus the resets that bring them back to neutral.
 * Plain values go through ShotRow and ShotEdit, animated ones through GenKeyCurve. A colour curve
 * channel is a pair of attributes, a node with one key list per point and a list of corner flags,
 * and the two are matched by point index. The curve resets take any table and row and work on the
 * database directly. PrepShotHooks at the end passes the program's calls on to these functions.
 */
#include "scene/shotprep.h"

#include <initializer_list>

#include "foundation/crash.h"
#include "lens/lensparms.h"
#include "scene/doc.h"
#include "scene/shotpre.h"
#include "scene/shotstereo.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

constexpr int32_t kKeyLen = static_cast<int32_t>(sizeof(GenKey));

SceneDb* Mut(const SceneDb& db) { return const_cast<SceneDb*>(&db); }  // read-only curve use

// Channel 4 differs from the others in its defaults: its curve starts at (0, 1) instead of (0, 0),
// which makes it flat at 1, and its points carry corner flag 1.
bool IsSat(int32_t c) { return c == 4; }

// Points(c) and Corners(c) turn a channel into its two attributes, relying on consecutive
// attribute numbers per channel.
int32_t Points(int32_t c) { return SHOT_CURVE0 + c; }
int32_t Corners(int32_t c) { return SHOT_CORNER0 + c; }

// The first key at or after the frame (binary search over keys sorted by frame).
int32_t LowerBound(const GenKeyCurve& k, int32_t frame) {
  // hi starts one past the last key, so the answer is nkeys when the list is empty or every key is
  // earlier. With keys at 0, 10 and 20, frame 11 gives index 2 and frame 21 gives 3.
  int32_t lo = 0, hi = k.nkeys;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (k.keys[mid].frame < frame) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

int32_t ExactKey(const GenKeyCurve& k, int32_t frame) {
  const int32_t i = LowerBound(k, frame);
  // The index test has to come first, because LowerBound may answer nkeys, where there is no key
  // to read.
  return i < k.nkeys && k.keys[i].frame == frame ? i : -1;
}


// Deletes every key of a key list, making the list when it is missing.
void ClearKeys(SceneDb& db, int32_t shot, int32_t attr, const GenKey& dflt) { ShotEdit(db, shot).ClearKeys(attr, dflt); }

// Leaves the list with this single key. The default element gets the same values and key type but
// frame -1, so the list still reads the same should its key be deleted later. The key is stored
// only when ClearKeys reports success.
void StoreOnlyKey(SceneDb& db, int32_t shot, int32_t attr, const GenKey& key) {
  ShotEdit edit(db, shot);
  if (edit.ClearKeys(attr, GenKey{{key.val[0], key.val[1], key.val[2]}, -1, key.keytype})) edit.SetKey(attr, 0, key);
}

double Eval1(const SceneDb& db, int32_t shot, int32_t attr, int32_t frame) {
  GenKeyCurve k(Mut(db), 1, A_SHOT, shot, attr);
  return k.Eval1(frame);
}

}  // namespace

// Accepts an attribute stored as either a double or an integer; any other type, or none, counts as
// 0.
double ReadNumber(const SceneDb& db, int32_t table, int32_t row, int32_t attr) {
  switch (db.GetSafeType(table, row, attr)) {
    case DT_DBL: return db.GetDouble(table, row, attr);
    case DT_INT: return db.GetInt(table, row, attr);
    default: return 0.0;
  }
}

// ---- plain settings ----

void SetShotPreSub(SceneDb& db, int32_t shot, int32_t v) { ShotEdit(db, shot).SetPreSubsample(v); }
// Stored as a yes/no value, so any nonzero v means on. The neighbouring setters pass v through
// unchanged.
void SetShotPreApply(SceneDb& db, int32_t shot, int32_t v) { ShotEdit(db, shot).SetPreApply(v != 0); }
void SetShotPreChan(SceneDb& db, int32_t shot, int32_t v) { ShotEdit(db, shot).SetPreChannel(v); }
void SetShotPreInvert(SceneDb& db, int32_t shot, int32_t v) { ShotEdit(db, shot).SetPreInvert(v); }
void SetShotPreInterp(SceneDb& db, int32_t shot, int32_t v) { ShotEdit(db, shot).SetPreInterpolation(v); }
void SetShotPreMirror(SceneDb& db, int32_t shot, int32_t v) { ShotEdit(db, shot).SetPreMirror(v); }

void GetShotPreColorName(const SceneDb& db, int32_t shot, Str& out) {
  out = ShotRow(db, shot).Text(SHOT_PRECOLORNAME);
}
void SetShotPreColorName(SceneDb& db, int32_t shot, const char* name) {
  ShotEdit(db, shot).SetPreColorName(name);
}
void SetShotPreLensName(SceneDb& db, int32_t shot, const char* name) {
  ShotEdit(db, shot).SetPreLensName(name);
}
// A shot without the attribute (written before 360-degree shots) is not one.
int32_t ShotVrMode(const SceneDb& db, int32_t shot) {
  return ShotRow(db, shot).VrMode();
}
void SetShotVrMode(SceneDb& db, int32_t shot, int32_t v) { ShotEdit(db, shot).SetVrMode(v); }

// Writes only the type and leaves the parameter lists alone. Use SetShotPreLensType when the
// parameters have to follow the model.
void SetShotPreLensTypeAttr(SceneDb& db, int32_t shot, int32_t type) { ShotEdit(db, shot).SetPreLensType(type); }

namespace {

// Types in one group keep their parameter lists when the model changes between them, for example 2
// to 6 or 9 to 12. Types 1 and 4 each form a group of their own.
int32_t LensGroup(int32_t type) {
  switch (type) {
    case 2: case 6: return 2;
    case 3: case 7: return 3;
    case 5: case 8: return 5;
    case 9: case 10: case 11: case 12: return 9;
    default: return type;
  }
}

}  // namespace

void SetShotPreLensType(SceneDb& db, int32_t shot, int32_t type) {
  // An unknown type is refused before anything is written.
  if (type < 1 || type > 12) {
    ZV_ASSERT_TEXT(false, "0");
    return;
  }
  // Must be read before the new type is stored, or the two groups below would always be equal and
  // no list would ever be converted.
  const int32_t old = GetShotPreLensType(db, shot);
  SetShotPreLensTypeAttr(db, shot, type);
  if (LensGroup(old) == LensGroup(type)) return;
  // Only this direction is converted. Going from group 3 back to group 5 ends in the reset at the
  // bottom, like any other change of group.
  if (LensGroup(type) == 3 && LensGroup(old) == 5) {
    // The parameters move up nine slots; the five in 9-13 go to 18-22.
    auto copy = [&](int32_t i) {
      const ListHdr* l = ShotRow(db, shot).KeyList(SHOT_ADVPARM0 + i);
      return l ? static_cast<ListHdr*>(l->Clone()) : nullptr;
    };
    ListHdr* aside[5];
    // Slots 9-13 are cloned before the next loop overwrites slots 9-17. Slot 13 thus ends in 22,
    // while slot 0 goes to 9 and slot 8 to 17.
    for (int32_t i = 0; i < 5; ++i) aside[i] = copy(9 + i);
    ShotEdit edit(db, shot);
    // Sources 0-8 and targets 9-17 do not overlap, so the order within this loop does not matter.
    // Slots 0-8 also keep their own lists. A missing source list is passed on as null.
    for (int32_t i = 0; i < 9; ++i) edit.SetKeyList(SHOT_ADVPARM0 + 9 + i, copy(i));
    for (int32_t i = 0; i < 5; ++i) edit.SetKeyList(SHOT_ADVPARM0 + 18 + i, aside[i]);
    return;
  }
  // The parameters of the old group are discarded and the new model starts from its defaults.
  ResetLensParms(db, type, LENS_ROW_SHOT, shot, SHOT_ADVPARM0, LENS_RESET_ALL);
}

void GetShotPadding(const SceneDb& db, int32_t shot, double out[4]) {
  // Relies on the four padding attributes being numbered consecutively from SHOT_PREPADL.
  for (int32_t i = 0; i < 4; ++i) out[i] = ReadNumber(db, A_SHOT, shot, SHOT_PREPADL + i);
}

void SetShotPadding(SceneDb& db, int32_t shot, const double pad[4]) {
  for (int32_t i = 0; i < 4; ++i) ShotEdit(db, shot).SetPadding(i, pad[i]);
}

void GetShotCurveParams(const SceneDb& db, int32_t shot, double out[4]) {
  // The array order is that of the stored range list, whose reset values are 0, 0, 1, 1.
  for (int32_t i = 0; i < 4; ++i) out[i] = ShotRow(db, shot).CurveRange(i);
}

void SetShotCurveParams(SceneDb& db, int32_t shot, const double p[4]) {
  for (int32_t i = 0; i < 4; ++i) ShotEdit(db, shot).SetCurveRange(i, p[i]);
}

// ---- filter channels ----

#define ZV_SHOT_FILTER(Name, ATTR)                                                        \
  double GetShot##Name(const SceneDb& db, int32_t shot, int32_t frame) {                  \
    return Eval1(db, shot, ATTR, frame);                                                  \
  }                                                                                       \
  int32_t KeyShot##Name(SceneDb& db, int32_t shot, int32_t frame, double v) {             \
    GenKeyCurve k(&db, 1, A_SHOT, shot, ATTR);                                            \
    return k.SetKey1(frame, v);                                                           \
  }                                                                                       \
  int32_t UnkeyShot##Name(SceneDb& db, int32_t shot, int32_t frame, int32_t flags) {      \
    GenKeyCurve k(&db, 1, A_SHOT, shot, ATTR);                                            \
    return k.DeleteKeys(frame, flags, false);                                             \
  }                                                                                       \
  int32_t FindShot##Name##Key(const SceneDb& db, int32_t shot, int32_t frame) {           \
    GenKeyCurve k(Mut(db), 1, A_SHOT, shot, ATTR);                                        \
    return ExactKey(k, frame);                                                            \
  }
// Unkey for these channels passes false for keepOne, so deleting the last key leaves an empty
// list, unlike the preprocessing channels in shotpre.cpp that keep one key.
ZV_SHOT_FILTER(PreBlur, SHOT_PREBLUR)
ZV_SHOT_FILTER(PreLumaBlur, SHOT_PRELUMABLUR)
ZV_SHOT_FILTER(PreChromaBlur, SHOT_PRECHROMABLUR)
ZV_SHOT_FILTER(PreHiPass, SHOT_PREHIPASS)
ZV_SHOT_FILTER(PreDenoise, SHOT_PREDENOISE)
#undef ZV_SHOT_FILTER

// ---- levels and region of interest ----

bool GetShotLevelsAt(const SceneDb& db, int32_t shot, int32_t frame, double* black, double* mid, double* white) {
  GenKeyCurve k(Mut(db), 3, A_SHOT, shot, SHOT_PRELEVTRK);
  // The fallback equals the key ResetShotPreprocessing stores, so a shot without level keys
  // behaves like a reset one.
  if (k.nkeys == 0) {
    *black = 0.0, *mid = 0.5, *white = 1.0;
    return false;
  }
  double v[3];
  k.Eval3(frame, v);
  *black = v[0], *mid = v[1], *white = v[2];
  // The result says whether a key sits exactly on this frame, not whether the values are usable.
  // With keys at 0 and 10, frame 5 fills in values and answers false.
  return ExactKey(k, frame) >= 0;
}

int32_t SetShotLevelsKey(SceneDb& db, int32_t shot, int32_t frame, double black, double mid, double white) {
  GenKeyCurve k(&db, 3, A_SHOT, shot, SHOT_PRELEVTRK);
  return k.SetKey3(frame, black, mid, white);
}

void DeleteShotLevelsKeys(SceneDb& db, int32_t shot, int32_t frame, int32_t flags) {
  GenKeyCurve k(&db, 3, A_SHOT, shot, SHOT_PRELEVTRK);
  k.DeleteKeys(frame, flags, true);
}

bool GetShotRoiAt(const SceneDb& db, int32_t shot, int32_t frame, double* cx, double* cy, double* w, double* h) {
  GenKeyCurve ctr(Mut(db), 2, A_SHOT, shot, SHOT_PREROICTR);
  // The centre list alone decides whether the region is keyed, here and in the return value below.
  // This works because SetShotRoiKey and DeleteShotRoiKeys change centre and size at the same
  // frames; code that edits one list must edit the other.
  if (ctr.nkeys == 0) {
    *cx = 0.0, *cy = 0.0, *w = 1.0, *h = 1.0;
    return false;
  }
  GenKeyCurve siz(Mut(db), 2, A_SHOT, shot, SHOT_PREROISIZ);
  double c[2], s[2];
  ctr.Eval2(frame, c);
  siz.Eval2(frame, s);
  *cx = c[0], *cy = c[1], *w = s[0], *h = s[1];
  return ExactKey(ctr, frame) >= 0;
}

void SetShotRoiKey(SceneDb& db, int32_t shot, int32_t frame, double cx, double cy, double w, double h) {
  GenKeyCurve ctr(&db, 2, A_SHOT, shot, SHOT_PREROICTR);
  ctr.SetKey2(frame, cx, cy);
  GenKeyCurve siz(&db, 2, A_SHOT, shot, SHOT_PREROISIZ);
  siz.SetKey2(frame, w, h);
}

void DeleteShotRoiKeys(SceneDb& db, int32_t shot, int32_t frame, int32_t flags) {
  GenKeyCurve ctr(&db, 2, A_SHOT, shot, SHOT_PREROICTR);
  // Both lists get the same frame and flags, which keeps their keys paired.
  ctr.DeleteKeys(frame, flags, true);
  GenKeyCurve siz(&db, 2, A_SHOT, shot, SHOT_PREROISIZ);
  siz.DeleteKeys(frame, flags, true);
}

// ---- colour curves ----

int32_t ShotCurvePointCount(const SceneDb& db, int32_t shot, int32_t c) { return ShotRow(db, shot).CurvePointCount(c); }

void InsertShotCurvePoint(SceneDb& db, int32_t shot, int32_t c, int32_t i) { ShotEdit(db, shot).InsertCurvePoint(c, i); }

void DeleteShotCurvePoint(SceneDb& db, int32_t shot, int32_t c, int32_t i) { ShotEdit(db, shot).RemoveCurvePoint(c, i); }

int32_t SetShotCurvePoint(SceneDb& db, int32_t shot, int32_t c, int32_t i, int32_t frame, double x, double y) {
  // GenKeyCurveSub takes one index more than GenKeyCurve: the point i, whose own key list lies
  // inside the channel's node. Each point is therefore animated independently of its neighbours.
  GenKeyCurveSub k(&db, 2, A_SHOT, shot, Points(c), i);
  return k.SetKey2(frame, x, y);
}

CurvePoint ShotCurvePointAt(const SceneDb& db, int32_t shot, int32_t c, int32_t i, int32_t frame) {
  GenKeyCurveSub k(Mut(db), 2, A_SHOT, shot, Points(c), i);
  double v[2];
  k.Eval2(frame, v);
  return CurvePoint{v[0], v[1]};
}

void GetShotCurvePoints(const SceneDb& db, int32_t shot, int32_t c, int32_t frame, std::vector<CurvePoint>& out) {
  // out is emptied first, so a channel without points gives an empty vector rather than earlier
  // contents.
  out.clear();
  const int32_t n = ShotCurvePointCount(db, shot, c);
  for (int32_t i = 0; i < n; ++i) out.push_back(ShotCurvePointAt(db, shot, c, i, frame));
}

void ShotCurveKnots(const SceneDb& db, int32_t shot, int32_t c, const std::vector<CurvePoint>& points,
                    std::vector<double>& xs, std::vector<double>& ys) {
  xs.clear();
  ys.clear();
  const size_t n = points.size();
  // Must come before the reserve calls: the size is unsigned, and 2 * 0 - 2 would wrap to a huge
  // number.
  if (n == 0) return;
  // Upper bound for the result: two end points once and n - 2 inner points at most twice give 2n -
  // 2. A single point reserves nothing and is simply appended.
  xs.reserve(2 * n - 2);
  ys.reserve(2 * n - 2);
  auto put = [&](const CurvePoint& p) {
    xs.push_back(p.x);
    ys.push_back(p.y);
  };
  // One or two points have no inner point that could be a corner.
  if (n < 3) {
    for (const CurvePoint& p : points) put(p);
    return;
  }
  put(points[0]);
  for (size_t i = 1; i + 1 < n; ++i) {
    put(points[i]);
    // A corner point is entered twice in a row. Four points with a corner at index 1 give the
    // knots p0, p1, p1, p2, p3. The flag is looked up by index, so points must be the full,
    // unsorted result of GetShotCurvePoints for this same channel.
    if (ShotCurvePointCorner(db, shot, c, static_cast<int32_t>(i)) == 1) put(points[i]);
  }
  put(points[n - 1]);
}

void DeleteShotCurvePointKeys(SceneDb& db, int32_t shot, int32_t c, int32_t i, int32_t frame, int32_t flags) {
  GenKeyCurveSub k(&db, 2, A_SHOT, shot, Points(c), i);
  // The point itself stays even when its last key goes; DeleteShotCurvePoint removes the point.
  k.DeleteKeys(frame, flags, false);
}

int32_t ShotCurvePointKeyCount(const SceneDb& db, int32_t shot, int32_t c, int32_t i) {
  return ShotRow(db, shot).CurvePointKeyCount(c, i);
}

int32_t ShotCurvePointCorner(const SceneDb& db, int32_t shot, int32_t c, int32_t i) {
  return ShotRow(db, shot).CurveCorner(c, i);
}

int32_t FindShotCurveKey(const SceneDb& db, int32_t shot, int32_t c, int32_t i, int32_t frame) {
  GenKeyCurveSub k(Mut(db), 2, A_SHOT, shot, Points(c), i);
  return ExactKey(k, frame);
}

bool ShotCurvesKeyedAt(const SceneDb& db, int32_t shot, int32_t c, int32_t frame) {
  // A negative c asks about every channel, otherwise only channel c is searched.
  const int32_t first = c < 0 ? 0 : c, last = c < 0 ? SHOT_CURVE_CHANNELS - 1 : c;
  for (int32_t ch = first; ch <= last; ++ch) {
    const int32_t n = ShotCurvePointCount(db, shot, ch);
    for (int32_t i = 0; i < n; ++i)
      if (FindShotCurveKey(db, shot, ch, i, frame) >= 0) return true;
  }
  return false;
}

void CopyShotCurveChannel(SceneDb& db, int32_t shot, int32_t from, int32_t to) {
  if (from == to) return;
  // Points and corner flags are copied together because they share indexes; copying one alone
  // would attach flags to the wrong points. The curve range belongs to the whole shot and is not
  // touched.
  db.CopyNodesFrom(1, db, A_SHOT, shot, Points(to), -1, A_SHOT, shot, Points(from), -1);
  db.CopyNodesFrom(1, db, A_SHOT, shot, Corners(to), -1, A_SHOT, shot, Corners(from), -1);
}

bool IsColorCurveDefault(const SceneDb& db, int32_t shot, int32_t c) {
  const ShotRow r(db, shot);
  // HasCurvePoints is tested before the counts. An extra corner flag beyond the second is
  // tolerated, an extra point is not.
  if (!r.HasCurvePoints(c) || r.CurvePointCount(c) != 2 || r.CurveCornerCount(c) < 2) return false;
  // These are the values ResetColorCurve writes, so exact comparison is sound; change both places
  // together. The key type is not compared.
  const double want[2][2] = {{0.0, IsSat(c) ? 1.0 : 0.0}, {1.0, 1.0}};
  for (int32_t i = 0; i < 2; ++i) {
    if (r.CurvePointKeyCount(c, i) != 1) return false;
    // Two points with one key each, both at frame 0: a curve with these same values but keyed at
    // another frame is not the default.
    const GenKey k = r.CurvePointKey(c, i, 0);
    if (k.frame != 0 || k.val[0] != want[i][0] || k.val[1] != want[i][1]) return false;
    if (r.CurveCorner(c, i) != (IsSat(c) ? 1 : 0)) return false;
  }
  return true;
}

// ---- resets ----

void ResetColorCurves(SceneDb& db, int32_t table, int32_t row) {
  const double zero = 0.0;
  // Sets up the range, point and corner containers with their default elements only. No curve
  // points are written; ResetColorCurvesToDefault does that.
  db.MakeList(DT_DBL, &zero, 8, table, row, SHOT_CURVERANGE);
  for (int32_t c = 0; c < SHOT_CURVE_CHANNELS; ++c) {
    db.MakeNode(table, row, Points(c));
    const char flag = IsSat(c) ? 1 : 0;
    db.MakeList(DT_CHAR, &flag, 1, table, row, Corners(c));
  }
}

void ResetColorCurvesToDefault(SceneDb& db, int32_t table, int32_t row) {
  db.SetInt(0, table, row, SHOT_CURVEENA);
  // An existing range list is kept and its four entries overwritten below; it is made only when
  // the attribute is not a list.
  if (db.GetSafeType(table, row, SHOT_CURVERANGE) != DT_LIS) {
    const double zero = 0.0;
    db.MakeList(DT_DBL, &zero, 8, table, row, SHOT_CURVERANGE);
  }
  const double range[4] = {0.0, 0.0, 1.0, 1.0};
  for (int32_t i = 0; i < 4; ++i) db.SetValue(DT_DBL, &range[i], 8, table, row, SHOT_CURVERANGE, i);
  for (int32_t c = 0; c < SHOT_CURVE_CHANNELS; ++c) ResetColorCurve(db, table, row, c);
}

void ResetColorCurve(SceneDb& db, int32_t table, int32_t row, int32_t c) {
  // An unknown channel is ignored, since its attribute number would belong to something else.
  if (c < 0 || c >= SHOT_CURVE_CHANNELS) return;
  const char flag = IsSat(c) ? 1 : 0;
  // Whatever was there before, the node ends up empty, so that the two lists made below become
  // points 0 and 1 and no old point survives behind them.
  if (db.GetSafeType(table, row, Points(c)) != DT_NOD) {
    db.MakeNode(table, row, Points(c));
  } else {
    const int32_t n = db.GetCount(table, row, Points(c));
    if (n > 0) db.DeleteItems(n, table, row, Points(c), 0);
  }
  const GenKey dflt{{0.0, 0.0, 0.0}, 0, kBreakKey};
  const double xy[2][2] = {{0.0, IsSat(c) ? 1.0 : 0.0}, {1.0, 1.0}};
  // The point lists have to exist before the next loop can store key 0 in them.
  for (int32_t i = 0; i < 2; ++i) db.MakeList(DT_GENKEY, &dflt, kKeyLen, table, row, Points(c), i);
  for (int32_t i = 0; i < 2; ++i) {
    const GenKey k{{xy[i][0], xy[i][1], 0.0}, 0, kBreakKey};
    // SetValue5 addresses one level deeper than SetValue: point i, then key 0 of its list.
    db.SetValue5(DT_GENKEY, &k, kKeyLen, table, row, Points(c), i, 0);
  }
  // Corner flags follow the same pattern as the points: make the list or empty it, then write
  // exactly two entries, one for each point.
  if (db.GetSafeType(table, row, Corners(c)) != DT_LIS) {
    db.MakeList(DT_CHAR, &flag, 1, table, row, Corners(c));
  } else {
    const int32_t n = db.GetCount(table, row, Corners(c));
    if (n > 0) db.DeleteItems(n, table, row, Corners(c), 0);
  }
  for (int32_t i = 0; i < 2; ++i) db.SetValue(DT_CHAR, &flag, 1, table, row, Corners(c), i);
}

void ResetShotPreprocessing(SceneDb& db, int32_t shot) {
  SetShotPreSub(db, shot, 1);
  SetShotPreApply(db, shot, 0);
  SetShotPreChan(db, shot, 0);
  SetShotPreInvert(db, shot, 0);
  SetShotPreInterp(db, shot, 1);
  SetShotPreMirror(db, shot, 0);
  const double pad[4] = {0, 0, 0, 0};
  SetShotPadding(db, shot, pad);
  // Levels and region of interest are three- and two-component lists, so they cannot go through
  // the one-value table below.
  StoreOnlyKey(db, shot, SHOT_PRELEVTRK, GenKey{{0.0, 0.5, 1.0}, 0, kSplineKey});
  StoreOnlyKey(db, shot, SHOT_PREROICTR, GenKey{{0.0, 0.0, 0.0}, 0, kSplineKey});
  StoreOnlyKey(db, shot, SHOT_PREROISIZ, GenKey{{1.0, 1.0, 0.0}, 0, kSplineKey});
  struct Neutral {
    int32_t attr;
    double v;
  };
  const Neutral neutral[] = {
      {SHOT_PREEXPOSE, 0.0},  {SHOT_PREHUE, 0.0},        {SHOT_PRECOLOR, 1.0},         {SHOT_PREBLUR, 0.0},
      {SHOT_PREHIPASS, 0.0},  {SHOT_PRELUMABLUR, 0.0},   {SHOT_PRECHROMABLUR, 0.0},    {SHOT_PREDENOISE, 0.0},
      {SHOT_PREDISTORT, 0.0}, {SHOT_PRECUBIC, 0.0},      {SHOT_PREQUARTIC, 0.0},       {SHOT_PREVSCALE, 1.0},
      {SHOT_PREECCENTRIC, 1.0}, {SHOT_PRESCALE, 1.0},
  };
  for (const Neutral& p : neutral) {
    // Old keys are cleared before the neutral one is set, otherwise animation at other frames
    // would remain. The default element carries the neutral value too, so the parameter stays
    // neutral if its keys are deleted.
    ClearKeys(db, shot, p.attr, GenKey{{p.v, 0.0, 0.0}, -1, kBreakKey});
    GenKeyCurve k(&db, 1, A_SHOT, shot, p.attr);
    k.SetKey1(0, p.v);
  }
  ShotEdit(db, shot).SetPreLensName("");
  ShotEdit(db, shot).SetPreColorName("");
  SetShotVrMode(db, shot, 0);
  // Only the type is written, so the advanced lens lists keep their contents. Type 1 does not read
  // them, and a later SetShotPreLensType to any other model resets them.
  SetShotPreLensTypeAttr(db, shot, 1);
  ResetColorCurvesToDefault(db, A_SHOT, shot);
}

// ---- the program's shot hooks ----

void PrepShotHooks::ResetColorCurves(SceneDoc& doc, int32_t kind, int32_t row) { ::ResetColorCurves(doc, kind, row); }

// The leading :: selects the free function; without it the name would resolve to this member,
// which would then call itself.
void PrepShotHooks::ResetShotPreprocessing(SceneDoc& doc, int32_t shot) { ::ResetShotPreprocessing(doc, shot); }

void PrepShotHooks::ResetShotStereo(SceneDoc& doc, int32_t shot) { ResetStereoGeometry(doc, shot); }
