/*
 * Reads and edits keyed object attributes and per-frame lock words, and turns an object's
 * anamorphic distance into a warp of camera-space y. Each call opens the key curve of one object
 * row and attribute, and small helpers share the evaluate, set, delete and find steps between
 * attributes. Lock words sit in one integer list with a value bit and a key bit per lock; an edit
 * rewrites later frames too, so a reader needs just one word. The warp runs point by point, or
 * through an AnaDistWarp that a Make function fills once for many points.
 */
#include "scene/objaxs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/crash.h"
#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scene/scnattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

// Shot attributes read here.
// Row attributes of other tables read here.

constexpr int32_t kKeyedAttrs[OKA_COUNT] = {OBJ_SOFT_XWEI, OBJ_SOFT_YWEI, OBJ_SOFT_ZWEI, OBJ_SOFT_TWEI,
                                            OBJ_SOFT_PWEI, OBJ_SOFT_RWEI, OBJ_SOFT_FWEI, OBJ_SOFT_DWEI};

// Callers build a curve for one operation and drop it, so no curve object is kept from one call to
// the next.
GenKeyCurve Curve(SceneDoc& doc, int32_t o, int32_t attr) { return GenKeyCurve(&doc, 1, A_OBJECT, o, attr); }

// Index of the key exactly at the frame, -1 when none.
int32_t FindKeyAt(const GenKeyCurve& c, int32_t frame) {
  // Halving search, so the keys must be in ascending frame order. An empty list starts with hi =
  // -1, skips the loop and gives -1. With keys at 0, 10 and 25, a search for 25 looks at index 1,
  // then at 2, and returns 2.
  int32_t lo = 0, hi = c.nkeys - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t f = c.keys[mid].frame;
    if (f == frame) return mid;
    if (f < frame)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// Clamps the value read and leaves the keys alone, so a curve that dips below zero between its
// keys still reads as 0 there.
double EvalAtLeastZero(SceneDoc& doc, int32_t o, int32_t attr, int32_t frame) {
  GenKeyCurve c = Curve(doc, o, attr);
  const double v = c.Eval1(frame);
  return v < 0.0 ? 0.0 : v;
}

// Passes the value on as given; a negative one is dealt with on reading, in EvalAtLeastZero.
int32_t KeyAttr(SceneDoc& doc, int32_t o, int32_t attr, int32_t frame, double value) {
  GenKeyCurve c = Curve(doc, o, attr);
  return c.SetKey1(frame, value);
}

void UnkeyAttr(SceneDoc& doc, int32_t o, int32_t attr, int32_t frame, int32_t flags) {
  GenKeyCurve c = Curve(doc, o, attr);
  c.DeleteKeys(frame, flags, true);
}

int32_t FindAttrKey(SceneDoc& doc, int32_t o, int32_t attr, int32_t frame) {
  GenKeyCurve c = Curve(doc, o, attr);
  return FindKeyAt(c, frame);
}

// The axis-lock list: its words and count (words past the end read 0).
struct LockView {
  // Points into the list node itself, so a view should not be used after a write to the list. The
  // loops that write locks read through LockWord instead, which builds a new view for each read.
  const int32_t* w = nullptr;
  int32_t n = 0;
  explicit LockView(const SceneDoc& doc, int32_t o) {
    const NodeHdr* nd = ObjAttrNode(doc, o, OBJ_AXIS_LOCK);
    // Anything but a list of 4-byte integers leaves n at 0, and At then answers 0 for every frame
    // without touching w.
    if (!nd || nd->Type() != DT_LIS) return;
    const ListHdr* l = static_cast<const ListHdr*>(nd);
    if (l->Elem_Type() != DT_INT || l->Elem_Len() != 4) return;
    n = l->Count();
    w = static_cast<const int32_t*>(l->Data());
  }
  int32_t At(int32_t f) const { return f >= 0 && f < n ? w[f] : 0; }
};

int32_t LockWord(const SceneDoc& doc, int32_t o, int32_t f) { return LockView(doc, o).At(f); }

// Writes this one word; carrying a lock on to later frames is the caller's work.
void PutLockWord(SceneDoc& doc, int32_t o, int32_t f, int32_t v) { ObjectEdit(doc, o).SetAxisLockWord(f, v); }

// Pose of o at the frame with path choice 2 (the identity for an invalid sample).
Transform BestPose(const SceneDoc& doc, int32_t o, int32_t frame) {
  Transform t;
  GetObjBestTransform(doc, o, frame, t);
  return t;
}

// Camera-space depth (negative in front) beyond which the warp applies. Staying at least 3|D| away
// keeps z - D non-zero and of the same sign as z: for D = 10 and a near value of 1 the limit is
// -30, where the factor z / (z - D) is 30 / 40 = 0.75.
double WarpLimit(const SceneDoc& doc, int32_t o, double D) {
  const double near = ScenePNear(doc, ObjAttrDouble(doc, o, OBJ_WLDSZ, 0.0));
  return -std::max(3.0 * std::fabs(D), near);
}

void AnaDist(SceneDoc& doc, Vector& out, int32_t o, int32_t frame, const Vector& p, bool apply) {
  const double D = GetObjAnaDist(doc, o, frame);
  // Zero distance would make the factor 1, so the point is copied and no pose is evaluated.
  if (D == 0.0) {
    out = p;
    return;
  }
  // A camera is its own root and its points are already in world space. For any other object the
  // point goes through the object's pose first and back through its inverse at the end.
  const int32_t c = GetObjRoot(doc, o);
  const bool moving = c != o;
  Transform objPose;
  Vector w = p;
  if (moving) {
    objPose = BestPose(doc, o, frame);
    w = p * objPose;
  }
  const Transform camPose = BestPose(doc, c, frame);
  Vector q = w * Transform::Inverse(camPose);
  const double limit = -std::max(3.0 * std::fabs(D), ScenePNear(doc, ObjAttrDouble(doc, c, OBJ_WLDSZ, 0.0)));
  // Only y changes, and z stays, so applying and removing take the same branch and cancel out.
  // With D = 10 and z = -100, y = 11 becomes 11 * 100 / 110 = 10, and removal gives 10 * 110 / 100
  // = 11.
  if (q.z < 0.0 && q.z < limit) q.y = apply ? q.y * q.z / (q.z - D) : q.y * (q.z - D) / q.z;
  w = q * camPose;
  out = moving ? w * Transform::Inverse(objPose) : w;
}

}  // namespace

int32_t ObjKeyedAttrId(int32_t k) {
  ZV_ASSERT_TEXT(k >= 0 && k < OKA_COUNT, "k >= 0 && k < OKA_COUNT");
  // The table is indexed by the OKA_ numbers, so both must keep the same order. A number out of
  // range falls back to the first entry after the assert.
  return k >= 0 && k < OKA_COUNT ? kKeyedAttrs[k] : kKeyedAttrs[0];
}

// ---------------------------------------------------------------- anamorphic distance

double GetObjAnaDist(SceneDoc& doc, int32_t o, int32_t frame) {
  // Not clamped, unlike the weights and filter values: a negative distance is meaningful and
  // brings points nearer.
  GenKeyCurve c = Curve(doc, o, OBJ_ANADIST);
  return c.Eval1(frame);
}

int32_t KeyObjAnaDist(SceneDoc& doc, int32_t o, int32_t frame, double value) {
  return KeyAttr(doc, o, OBJ_ANADIST, frame, value);
}

void InitObjAnaDistKeys(SceneDoc& doc, int32_t o) {
  const ObjAttrInfo* a = FindObjAttrInfo(OBJ_ANADIST);
  // The element serves as the list's default and not as a key, hence the frame of -1. Its value is
  // 0 when the attribute has no table entry.
  const GenKey k{{a ? a->value : 0.0, 0.0, 0.0}, -1, kBreakKey};
  doc.MakeList(DT_GENKEY, &k, sizeof k, A_OBJECT, o, OBJ_ANADIST);
}

void UnkeyObjAnaDist(SceneDoc& doc, int32_t o, int32_t frame, int32_t flags) {
  UnkeyAttr(doc, o, OBJ_ANADIST, frame, flags);
}

int32_t CountObjAnaDistKeys(SceneDoc& doc, int32_t o) { return Curve(doc, o, OBJ_ANADIST).nkeys; }

int32_t FindObjAnaDistKey(SceneDoc& doc, int32_t o, int32_t frame) {
  return FindAttrKey(doc, o, OBJ_ANADIST, frame);
}

int32_t GetObjAnaDistKeyFrame(SceneDoc& doc, int32_t o, int32_t i) {
  GenKey k;
  doc.GetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, o, OBJ_ANADIST, i);
  return k.frame;
}

void SetObjAnaDistMode(SceneDoc& doc, int32_t o, int32_t mode) { ObjectEdit(doc, o).SetAnaDistMode(mode); }

int32_t ObjAnaDistState(SceneDoc& doc, int32_t o) {
  GenKeyCurve c = Curve(doc, o, OBJ_ANADIST);
  const double z = c.Eval1(0);
  // Each key is compared exactly with the value at frame 0; a single key cannot vary. Keys 0 and 3
  // give 2, a lone key of 3 gives 1.
  if (c.nkeys >= 2)
    for (int32_t i = 0; i < c.nkeys; ++i)
      if (c.keys[i].val[0] != z) return 2;
  return z != 0.0 ? 1 : 0;
}

void ResetObjAnaDist(SceneDoc& doc, int32_t o) { WriteObjAttrDefault(doc, o, OBJ_ANADIST); }

void ApplyObjAnaDist(SceneDoc& doc, Vector& out, int32_t o, int32_t frame, const Vector& p) {
  AnaDist(doc, out, o, frame, p, true);
}

void RemoveObjAnaDist(SceneDoc& doc, Vector& out, int32_t o, int32_t frame, const Vector& p) {
  AnaDist(doc, out, o, frame, p, false);
}

// Works on a copy in camera space, so out may be the same vector as p.
void AnaDistWarp::Apply(Vector& out, const Vector& p) const {
  if (!active) {
    out = p;
    return;
  }
  Vector q = p * forward;
  if (q.z <= limit) q.y = q.y * q.z / (q.z - D);
  out = q * inverse;
}

// Inverse of Apply: the depth is unchanged by the warp, so the same test picks the same points.
void AnaDistWarp::Remove(Vector& out, const Vector& p) const {
  if (!active) {
    out = p;
    return;
  }
  Vector q = p * forward;
  if (q.z <= limit) q.y = q.y * (q.z - D) / q.z;
  out = q * inverse;
}

void MakeAnaDistWarp(AnaDistWarp& w, SceneDoc& doc, int32_t o, int32_t mesh, const Transform* T, int32_t frame,
                     bool scale) {
  // Reset first, so that each early return below leaves an inactive warp that copies points
  // through, even when w held an older one.
  w = AnaDistWarp();
  w.D = GetObjAnaDist(doc, o, frame);
  if (w.D == 0.0) return;
  const NodeHdr* far = SafeNodeAt(doc, A_MESH, mesh, MESH_ISFAR);
  // A mesh marked far is not warped at all.
  if (far && far->Type() == DT_INT && MeshRow(doc, mesh).Far()) return;
  Transform wt;
  CurrentObjHooks().MeshWorldTransform(doc, mesh, frame, wt);
  // Points are row vectors, so the leftmost matrix acts first: mesh to world, then world to
  // camera.
  Transform m = wt * Transform::Inverse(BestPose(doc, o, frame));
  const NodeHdr* sc = SafeNodeAt(doc, A_MESH, mesh, MESH_SCALE);
  if (scale && sc && sc->Type() == DT_VEC) {
    Vector s;
    s = MeshRow(doc, mesh).Vec(MESH_SCALE);
    // Scaling the rows of m multiplies the vertex's x, y and z before the rest of the transform,
    // without touching the translation row.
    m.SetRow(0, m.Row(0) * s.x);
    m.SetRow(1, m.Row(1) * s.y);
    m.SetRow(2, m.Row(2) * s.z);
  }
  w.forward = T ? *T * m : m;
  w.inverse = Transform::Inverse(w.forward);
  // The limit depends on D and is fixed here, so the warp must be made again for another frame or
  // after the distance changes.
  w.limit = WarpLimit(doc, o, w.D);
  w.active = 1;
}

void MakeAnaDistPointWarp(AnaDistWarp& w, SceneDoc& doc, int32_t o, const Transform& T, int32_t frame) {
  w = AnaDistWarp();
  w.D = GetObjAnaDist(doc, o, frame);
  if (w.D == 0.0) return;
  w.forward = T * Transform::Inverse(BestPose(doc, o, frame));
  w.inverse = Transform::Inverse(w.forward);
  w.limit = WarpLimit(doc, o, w.D);
  w.active = 1;
}

// ---------------------------------------------------------------- weights and filter

double GetObjKeyedAttr(SceneDoc& doc, int32_t k, int32_t o, int32_t frame) {
  return EvalAtLeastZero(doc, o, ObjKeyedAttrId(k), frame);
}
int32_t KeyObjKeyedAttr(SceneDoc& doc, int32_t k, int32_t o, int32_t frame, double value) {
  return KeyAttr(doc, o, ObjKeyedAttrId(k), frame, value);
}
void UnkeyObjKeyedAttr(SceneDoc& doc, int32_t k, int32_t o, int32_t frame, int32_t flags) {
  UnkeyAttr(doc, o, ObjKeyedAttrId(k), frame, flags);
}
int32_t FindObjKeyedAttrKey(SceneDoc& doc, int32_t k, int32_t o, int32_t frame) {
  return FindAttrKey(doc, o, ObjKeyedAttrId(k), frame);
}

double GetObjDistCns(SceneDoc& doc, int32_t o, int32_t frame) { return EvalAtLeastZero(doc, o, OBJ_DISTCNS, frame); }
int32_t KeyObjDistCns(SceneDoc& doc, int32_t o, int32_t frame, double value) {
  return KeyAttr(doc, o, OBJ_DISTCNS, frame, value);
}
void UnkeyObjDistCns(SceneDoc& doc, int32_t o, int32_t frame, int32_t flags) {
  UnkeyAttr(doc, o, OBJ_DISTCNS, frame, flags);
}
double GetObjFiltFrq(SceneDoc& doc, int32_t o, int32_t frame) { return EvalAtLeastZero(doc, o, OBJ_FILTFRQ, frame); }
int32_t KeyObjFiltFrq(SceneDoc& doc, int32_t o, int32_t frame, double value) {
  return KeyAttr(doc, o, OBJ_FILTFRQ, frame, value);
}
void UnkeyObjFiltFrq(SceneDoc& doc, int32_t o, int32_t frame, int32_t flags) {
  UnkeyAttr(doc, o, OBJ_FILTFRQ, frame, flags);
}
double GetObjFiltStr(SceneDoc& doc, int32_t o, int32_t frame) { return EvalAtLeastZero(doc, o, OBJ_FILTSTR, frame); }
int32_t KeyObjFiltStr(SceneDoc& doc, int32_t o, int32_t frame, double value) {
  return KeyAttr(doc, o, OBJ_FILTSTR, frame, value);
}
void UnkeyObjFiltStr(SceneDoc& doc, int32_t o, int32_t frame, int32_t flags) {
  UnkeyAttr(doc, o, OBJ_FILTSTR, frame, flags);
}

void InitObjSoftWeights(SceneDoc& doc, int32_t o) {
  // The distance constraint has no keyed-attribute number, so the loop does not reach it and it is
  // written separately.
  for (int32_t k = 0; k < OKA_COUNT; ++k) WriteObjAttrDefault(doc, o, kKeyedAttrs[k]);
  WriteObjAttrDefault(doc, o, OBJ_DISTCNS);
}

void InitObjPathFilter(SceneDoc& doc, int32_t o) {
  WriteObjAttrDefault(doc, o, OBJ_FILTFRQ);
  WriteObjAttrDefault(doc, o, OBJ_FILTSTR);
  ObjectEdit(doc, o).SetFilterControl(0);
}

void ResetObjFilter(SceneDoc& doc, int32_t o) { InitObjPathFilter(doc, o); }
int32_t FindObjFiltFrqKey(SceneDoc& doc, int32_t o, int32_t frame) { return FindAttrKey(doc, o, OBJ_FILTFRQ, frame); }
int32_t FindObjFiltStrKey(SceneDoc& doc, int32_t o, int32_t frame) { return FindAttrKey(doc, o, OBJ_FILTSTR, frame); }

// ---------------------------------------------------------------- axis locks

void SetObjAxisLockAt(SceneDoc& doc, int32_t o, int32_t f, int32_t v, int32_t m) {
  ZV_ASSERT(f >= 0);
  if (f < 0) return;
  m &= AXL_VALUE_BITS;
  const int32_t cur = LockWord(doc, o, f);
  const int32_t prev = f > 0 ? LockWord(doc, o, f - 1) : 0;
  // Locks in m take v, the others take the previous frame's value, and the key bits become exactly
  // m. With prev 0x001, v = 0x002 and m = 0x002 the word is 0x2003.
  int32_t last = (((prev & ~m) | (v & m)) & AXL_VALUE_BITS) | (m << AXL_KEY_SHIFT);
  // A frame past the list's end is written even if its word is 0, since reading it gives 0 as well
  // and the comparison alone would skip it.
  if (last != cur || f >= LockView(doc, o).n) PutLockWord(doc, o, f, last);
  // Locks that were keyed here before must flow forward too: those not in m have just lost their
  // key and fallen back to the previous frame's value.
  int32_t carry = ((cur >> AXL_KEY_SHIFT) & AXL_VALUE_BITS) | m;
  const int32_t frames = ObjShotFrames(doc, o);
  for (int32_t g = f + 1; g < frames && carry; ++g) {
    const int32_t w = LockWord(doc, o, g);
    // A lock keyed at g keeps its own value there and stops being carried; the loop ends once no
    // lock is left to carry.
    carry &= ~((w >> AXL_KEY_SHIFT) & AXL_VALUE_BITS);
    // Carried locks come from the frame before, the others and all key bits from the word already
    // there.
    const int32_t nw = (((carry & last) | (w & ~carry)) & AXL_VALUE_BITS) | (w & AXL_KEY_BITS);
    if (nw != w) PutLockWord(doc, o, g, nw);
    last = nw;
  }
}

int32_t GetObjAxisLockAt(const SceneDoc& doc, int32_t o, int32_t f) { return LockWord(doc, o, f); }

void PropagateObjAxisLocks(SceneDoc& doc, int32_t o, int32_t f, int32_t m) {
  if (f < 0) f = 0;
  m &= AXL_VALUE_BITS;
  const int32_t e = f > 0 ? LockWord(doc, o, f - 1) : 0;
  // Words stored beyond the shot's length are covered too, so none of them keeps an old value or
  // key.
  const int32_t end = std::max(ObjShotFrames(doc, o), LockView(doc, o).n);
  // Value bits and their key bits are cleared together. For m = 0x001, a previous value of 0x001
  // and w = 0x1004, the new word is 0x0005. At frame 0 there is no earlier frame and the locks are
  // cleared.
  const int32_t clear = m | (m << AXL_KEY_SHIFT);
  for (int32_t g = f; g < end; ++g) {
    const int32_t w = LockWord(doc, o, g);
    const int32_t nw = (w & ~clear) | (e & m);
    if (nw != w) PutLockWord(doc, o, g, nw);
  }
}

int32_t ObjAxisLockSummary(SceneDoc& doc, int32_t o) {
  const LockView v(doc, o);
  if (v.n == 0) return 0;
  const int32_t s = ObjShotInt(doc, o, SHOT_START, 0), e = ObjShotInt(doc, o, SHOT_END, 0);
  int32_t any = 0, all = AXL_VALUE_BITS;
  for (int32_t g = s; g <= e; ++g) {
    const int32_t w = v.At(g) & AXL_VALUE_BITS;
    any |= w;
    all &= w;
  }
  // Without this an empty range would leave all its bits set and report every lock as changing.
  if (s > e) all = 0;
  // A lock changes if some frame has it and another has not. Words 1, 3, 3 give any = 3 and all =
  // 1, so the result is 0x2003.
  return any | ((any ^ all) << AXL_KEY_SHIFT);
}

void ObjHoldFrames(SceneDoc& doc, int32_t o, int32_t a, int32_t b, Tab<int32_t>& boundaries, Tab<int32_t>& flags) {
  boundaries.Clear();
  flags.Clear();
  if (a < 0) a = 0;
  if (b < a) return;
  // Indexed by absolute frame, not from a, so the entries before a are filled with 0.
  flags.SetCount(b + 1);
  for (int32_t i = 0; i < a; ++i) flags[i] = 0;
  const LockView v(doc, o);
  int32_t prev = 0;
  for (int32_t i = a; i <= b; ++i) {
    flags[i] = (v.At(i) & AXL_HOLD) ? 1 : 0;
    if (flags[i] != prev) boundaries.Append(i);
    prev = flags[i];
  }
  // Starting from prev = 0, boundaries alternate between start and end. An odd count means the
  // last hold runs through b and is closed at b + 1.
  if (boundaries.Count() & 1) boundaries.Append(b + 1);
  const int32_t T = ObjAttrInt(doc, o, OBJ_TRANSIT, 3);
  for (int32_t r = 0; r + 1 < boundaries.Count(); r += 2) {
    const int32_t s = boundaries[r], e = boundaries[r + 1];
    // Transition frames are taken off the flags but not off the boundaries, and not where a run
    // touches the edge of the range. A hold on 5..14 in 0..20 with T = 3 keeps flags 8..11; one of
    // 2T frames or fewer keeps none.
    if (s != a)
      for (int32_t i = s; i < std::min(s + T, e); ++i) flags[i] = 0;
    if (e != b + 1)
      for (int32_t i = std::max({e - T, s, 0}); i < e; ++i) flags[i] = 0;
  }
}

bool ObjHasLockKeyAt(SceneDoc& doc, int32_t o, int32_t frame) {
  const int32_t c = GetObjRoot(doc, o);
  // Position, angle and distance keys belong to the object, while field of view is looked up on
  // its camera. Hold and zero-weight keys do not count.
  constexpr int32_t kObjKeys = (0x3f << AXL_KEY_SHIFT) | (AXL_DIST << AXL_KEY_SHIFT);
  if (LockWord(doc, o, frame) & kObjKeys) return true;
  if (LockWord(doc, c, frame) & (AXL_FOV << AXL_KEY_SHIFT)) return true;
  for (int32_t k = OKA_X; k <= OKA_ROLL; ++k)
    if (FindObjKeyedAttrKey(doc, k, o, frame) >= 0) return true;
  return FindObjKeyedAttrKey(doc, OKA_FOV, c, frame) >= 0 || FindObjKeyedAttrKey(doc, OKA_DIST, o, frame) >= 0;
}

// ---------------------------------------------------------------- alpha level, projection screen

bool ObjOwnsAlphaLevel(SceneDoc& doc, int32_t o, double x) {
  const int32_t n = ObjShotInt(doc, o, SHOT_ALFLEV, 0);
  // A single level belongs to everyone, and n - 1 below is then never zero.
  if (n <= 1) return true;
  const double s = 0.5 / (n - 1);
  const double a = ObjAttrDouble(doc, o, OBJ_ALFVAL, 0.0);
  // Half-open, so neighbouring levels do not both claim a value. With 5 levels s is 0.125, and an
  // object at 0.5 owns 0.375 up to but not including 0.625.
  return a - s <= x && x < a + s;
}

double GetObjPscnDistance(SceneDoc& doc, int32_t o, int32_t frame) {
  int64_t target = 0;
  if (const NodeHdr* n = ObjAttrNode(doc, o, OBJ_PSCNTARGET))
    if (n->Type() == DT_LONGID && static_cast<const Datum*>(n)->Elem_Len() == 8)
      std::memcpy(&target, static_cast<const Datum*>(n)->Bytes(), 8);
  if (target != 0) {
    Vector pos;
    bool found = false;
    // The identity may belong to a tracker or an extra; the extras are searched only if no tracker
    // has it.
    const int32_t t = FindRowByRuid(doc, target, A_TRACKER, TRACKER_RUID);
    if (t >= 0) {
      // An unsolved tracker gives no position: the stored distance applies.
      found = CurrentObjHooks().TrkSolvedWorld(doc, t, frame, pos);
    } else {
      const int32_t x = FindRowByRuid(doc, target, A_EXTRA, EXTRA_RUID);
      const NodeHdr* xp = x >= 0 ? SafeNodeAt(doc, A_EXTRA, x, EXTRA_POS) : nullptr;
      if (xp && xp->Type() == DT_VEC) {
        doc.GetValue(DT_VEC, &pos, sizeof pos, A_EXTRA, x, EXTRA_POS);
        found = true;
      }
    }
    if (found) {
      const Transform pose = BestPose(doc, o, frame);
      // Depth along the camera's z axis, positive in front because the camera looks down -z. A
      // target behind the camera falls through to the stored distance.
      const double d = Dot(pose.Origin() - pos, pose.Row(2));
      if (d >= 0.0) return d;
    }
  }
  const double v = ObjAttrDouble(doc, o, OBJ_PSCNDIST, 0.0);
  // A negative setting is a multiple of the world size: -2 with a size of 100 gives 200.
  return v < 0.0 ? -v * ObjAttrDouble(doc, o, OBJ_WLDSZ, 0.0) : v;
}

void SetObjPscnMode(SceneDoc& doc, int32_t o, int32_t v) { ObjectEdit(doc, o).SetPscnMode(v); }
void SetObjPscnHGrid(SceneDoc& doc, int32_t o, int32_t v) { ObjectEdit(doc, o).SetPscnHGrid(v); }
void SetObjPscnVGrid(SceneDoc& doc, int32_t o, int32_t v) { ObjectEdit(doc, o).SetPscnVGrid(v); }
void SetObjPscnDist(SceneDoc& doc, int32_t o, double v) { ObjectEdit(doc, o).SetPscnDistance(v); }
void ClearObjPscnTarget(SceneDoc& doc, int32_t o) { ObjectEdit(doc, o).ClearPscnTarget(); }
