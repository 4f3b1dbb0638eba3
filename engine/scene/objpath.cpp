/*
 * Reads, writes and re-interpolates the per-frame pose and field-of-view samples of scene objects,
 * held as a solved list and a seed list. Readers pick a list by a choice number and look at it
 * through a short-lived view, which has to be fetched again after a write because list storage can
 * move. The fill functions collect the key samples, cut them into spline pieces at break keys and
 * recompute the frames around them. Unkeying only changes flags; a fill afterwards supplies new
 * values. The last part derives projections, focal lengths and travel axes from the samples and
 * repeats the fills for phase copies.
 */
#include "scene/objpath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/crash.h"
#include "foundation/errlog.h"
#include "numeric/natspline.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scene/solvedframes.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/scene.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadToDeg = 180.0 / kPi;
constexpr double kDegToRad = kPi / 180.0;

// Shot attributes read here.

// A scene attribute (table 0) when it is an int, else dflt.
int32_t SceneInt(const SceneDb& db, int32_t attr, int32_t dflt) {
  // An attribute that is missing or holds another type reads as dflt, so callers need no existence
  // check of their own.
  return DatumValueOr(SafeNodeAt(db, A_SCENE, attr), DT_INT, dflt);
}

// Knots of one channel cut into pieces at break knots; each piece runs from
// its first to its last knot, and a break knot ends one piece and starts the next.
struct Pieces {
  // Parallel arrays, one entry per knot. Neighbouring pieces overlap by one entry, because a break
  // knot belongs to both.
  std::vector<double> x, y, y2;
  std::vector<int32_t> first, last;  // knot range of each piece, inclusive

  // Expects x in ascending order and brk as long as x. With five knots and a break at index 2 the
  // pieces are 0..2 and 2..4. Break flags on the first and last knot change nothing, since those
  // knots end a piece anyway. No knots give no pieces, so Eval must not be called then.
  void Build(const std::vector<uint8_t>& brk) {
    const int32_t n = static_cast<int32_t>(x.size());
    y2.assign(x.size(), 0.0);
    first.clear();
    last.clear();
    int32_t s = 0;
    while (s < n) {
      // Starting at s + 1 gives a piece at least two knots and steps over the break flag of the
      // knot it starts on; testing that flag again would stop the loop from advancing.
      int32_t e = s + 1;
      while (e < n - 1 && !brk[static_cast<size_t>(e)]) ++e;
      // Reached with a lone knot: s is 0, e is 1 and n is 1, so e drops back to 0 and the piece is
      // 0..0.
      if (e >= n) e = n - 1;
      first.push_back(s);
      last.push_back(e);
      NatSplineSetup(&x[static_cast<size_t>(s)], &y[static_cast<size_t>(s)], e - s + 1, &y2[static_cast<size_t>(s)]);
      if (e == s) break;  // a single knot
      s = e;
      if (s == n - 1) break;
    }
  }
  int32_t Count() const { return static_cast<int32_t>(first.size()); }
  // The caller picks the piece; t is passed on without being checked against the piece's knot
  // range.
  double Eval(int32_t piece, double t) const {
    const size_t s = static_cast<size_t>(first[static_cast<size_t>(piece)]);
    const int32_t n = last[static_cast<size_t>(piece)] - first[static_cast<size_t>(piece)] + 1;
    return NatSplineEval(&x[s], &y[s], &y2[s], n, t);
  }
};

// Two NaNs count as equal here. A plain comparison would report a NaN channel as changed on each
// fill and write it again.
bool Differs(double a, double b) { return a != b && !(std::isnan(a) && std::isnan(b)); }

// Decides whether a refit sample has to be stored. The comparison is exact, so a change in the
// last bit of a channel counts.
bool SampleDiffers(const HexKey& a, const HexKey& b) {
  if (a.valid != b.valid || a.keytypes != b.keytypes) return true;
  for (int c = 0; c < 6; ++c)
    if (Differs(a.Channel(c), b.Channel(c))) return true;
  return false;
}

// Camera correction C and its inverse.
Transform CameraCorrection() {
  Transform c;
  c.SetRow(0, Vector(1, 0, 0));
  c.SetRow(1, Vector(0, 0, 1));
  c.SetRow(2, Vector(0, -1, 0));
  return c;
}
// The transpose of the correction matrix, which for a pure rotation is its inverse. The two must
// be changed together, or a camera pose would not survive a trip through TransformToHexKey and
// HexKeyToTransform.
Transform CameraCorrectionInverse() {
  Transform c;
  c.SetRow(0, Vector(1, 0, 0));
  c.SetRow(1, Vector(0, 0, -1));
  c.SetRow(2, Vector(0, 1, 0));
  return c;
}

HexKey DefaultSample() {
  HexKey k;
  k.keytypes = DefaultPathKeyTypes();
  return k;
}

// ---- direct list reads ----

// Sample count and data of a path list (null data when the list is empty or missing).
struct PathView {
  // Borrowed from the list's own storage. A write to the list can move that storage, so take a new
  // view after writing.
  const HexKey* data = nullptr;
  int32_t n = 0;
  HexKey dflt;
  bool exists = false;

  // A missing list behaves like an empty one whose default element is DefaultSample(). An existing
  // list supplies its own default, which At returns for negative frames.
  explicit PathView(const ListHdr* l) {
    dflt = DefaultSample();
    if (!l) return;
    exists = true;
    n = l->Count();
    data = n ? static_cast<const HexKey*>(l->Data()) : nullptr;
    std::memcpy(&dflt, l->Default(), sizeof(HexKey));
  }
  // Element f lowered to the last one; the default element for an empty list
  // or a negative frame.
  HexKey At(int32_t f) const {
    // With three samples, frame 7 reads sample 2 and frame -1 reads the default. A frame past the
    // end can therefore report a key flag that belongs to the last stored sample.
    if (n == 0 || f < 0) return dflt;
    return data[f < n ? f : n - 1];
  }
};

// The field-of-view counterpart of PathView, with the same rules for frames outside the list. A
// missing list leaves dflt as FOVKey constructs it.
struct FovView {
  const FOVKey* data = nullptr;
  int32_t n = 0;
  FOVKey dflt;

  explicit FovView(const ListHdr* l) {
    if (!l) return;
    n = l->Count();
    data = n ? static_cast<const FOVKey*>(l->Data()) : nullptr;
    std::memcpy(&dflt, l->Default(), sizeof(FOVKey));
  }
  FOVKey At(int32_t f) const {
    if (n == 0 || f < 0) return dflt;
    return data[f < n ? f : n - 1];
  }
};

// Returns null for a missing attribute, a node that is not a list, or a list of another element
// type. The element check is what makes the casts of Data() in the callers valid.
const ListHdr* ObjList(const SceneDoc& doc, int32_t o, int32_t attr, int32_t elemType) {
  const NodeHdr* n = ObjAttrNode(doc, o, attr);
  if (!n || n->Type() != DT_LIS) return nullptr;
  const ListHdr* l = static_cast<const ListHdr*>(n);
  return l->Elem_Type() == elemType ? l : nullptr;
}
const ListHdr* PathList(const SceneDoc& doc, int32_t o, int32_t attr) {
  return ObjList(doc, o, attr, DT_HEXKEY);
}
const ListHdr* FovList(const SceneDoc& doc, int32_t o, int32_t attr) { return ObjList(doc, o, attr, DT_FOVKEY); }
int32_t ListCount(const ListHdr* l) { return l ? l->Count() : 0; }

// The path list a choice reads and writes (before the per-sample fallback of choice 2).
int32_t PathAttrOfChoice(const SceneDoc& doc, int32_t o, int32_t choice) {
  // Choice 1 is the seed list, 2 the solved list unless it has no samples, 3 the list the current
  // view shows, and other values the solved list. Choices 2 and 3 depend on the present contents,
  // so a write that creates the solved list can change what they name.
  switch (choice) {
    case 1: return OBJ_PATHSEED;
    case 2: return ListCount(PathList(doc, o, OBJ_PATHHIST)) > 0 ? OBJ_PATHHIST : OBJ_PATHSEED;
    case 3: return ObjUsesSeedPath(doc, o) ? OBJ_PATHSEED : OBJ_PATHHIST;
    default: return OBJ_PATHHIST;
  }
}

// Every per-frame store of a path or field of view comes here: attr is the
// solved list or the seed's.
void PutPathSample(SceneDoc& doc, int32_t o, int32_t attr, int32_t f, const HexKey& k) {
  if (attr == OBJ_PATHSEED) ObjectEdit(doc, o).SetSeedPathSample(f, k);
  else ObjectEdit(doc, o).SetPathSample(f, k);
}
void PutFovSample(SceneDoc& doc, int32_t o, int32_t attr, int32_t f, const FOVKey& k) {
  if (attr == OBJ_FOVSEED) ObjectEdit(doc, o).SetSeedFovSample(f, k);
  else ObjectEdit(doc, o).SetFovSample(f, k);
}

// The range of UnkeyObjPath / UnkeyObjFov; false when empty.
bool UnkeyRange(const SceneDoc& doc, int32_t o, int32_t f, int32_t flags, bool geohRule, int32_t& a, int32_t& b) {
  // For frame 30 of a shot running 0..99, flags 8 gives 0..99, flags 4 gives 30..99, and other
  // values give 30..30. The flags are compared whole, so 12 counts as a single frame.
  const int32_t s = ObjShotInt(doc, o, SHOT_START, 0), e = ObjShotInt(doc, o, SHOT_END, 0);
  if (flags == 8) {
    a = s;
    b = e;
  } else if (flags == 4) {
    a = f;
    b = e;
    // With this solve mode and a nonzero scene setting the open side is the earlier one: frame 30
    // gives 0..30 instead of 30..99. The field-of-view caller passes geohRule as false and does
    // not get this case.
    if (geohRule && ObjAttrInt(doc, o, OBJ_SOLVEMD, 0) == SOLVE_GEOHTRACK &&
        SceneInt(doc, SCENE_GEOHBWD, 0) != 0) {
      a = s;
      b = f;
    }
  } else {
    a = b = f;
  }
  // Frames index the lists, so a negative start is cut to 0. For a single frame of -1 this leaves
  // a = 0 and b = -1, which is reported as empty.
  if (a < 0) a = 0;
  return a <= b;
}

// Keys of a path sample list: their frames and samples, in frame order.
void CollectPathKeys(const PathView& v, std::vector<int32_t>& frames, std::vector<HexKey>& keys) {
  // The list index is the frame number, so the frames come out ascending and without duplicates,
  // as the spline code needs.
  for (int32_t j = 0; j < v.n; ++j)
    if (v.data[j].valid == SAMPLE_KEY) {
      frames.push_back(j);
      keys.push_back(v.data[j]);
    }
}

// Steps shared by the scene and phase versions: the re-interpolated sample of
// every frame below count, from the stored ones (read through `stored`).
template <class Stored>
void InterpolatePath(const std::vector<int32_t>& frames, const std::vector<HexKey>& keys, int32_t count,
                     Stored stored, std::vector<HexKey>& out) {
  // Channels are splined separately because a key may be skipped in some of them and used in
  // others. The arrays frames and keys run in parallel.
  std::vector<double> chan[6];
  for (int c = 0; c < 6; ++c) {
    chan[c].resize(static_cast<size_t>(count));
    SplinePathChannel(c, keys.data(), frames.data(), static_cast<int32_t>(keys.size()), count, chan[c].data());
  }
  out.resize(static_cast<size_t>(count));
  for (int32_t j = 0; j < count; ++j) {
    HexKey k = stored(j);
    // A frame without a pose becomes an interpolated one, and a key skipped in all six channels is
    // lowered to a plain sample because it no longer shapes a curve. Other keys stay keys.
    if (k.valid == SAMPLE_INVALID ||
        (k.valid == SAMPLE_KEY && (k.keytypes & PATH_KEY_SKIP_ALL) == PATH_KEY_SKIP_ALL))
      k.valid = SAMPLE_VALID;
    // Keys are overwritten too. A channel the key takes part in passes through the key's value,
    // while a skipped channel picks up the curve of the other keys.
    for (int c = 0; c < 6; ++c) k.Channel(c) = chan[c][static_cast<size_t>(j)];
    out[static_cast<size_t>(j)] = k;
  }
}

// Pieces of a field-of-view key set (every key takes part; key type 1 breaks).
void BuildFovPieces(const std::vector<int32_t>& frames, const std::vector<double>& values,
                    const std::vector<uint8_t>& brk, Pieces& p) {
  p.x.assign(frames.begin(), frames.end());
  p.y = values;
  p.Build(brk);
}

// The piece for frame j: the first whose last key frame is at or after j, else the last.
int32_t FovPieceFor(const Pieces& p, int32_t j, int32_t& hint) {
  // The hint only moves forward, so start it at 0 and ask for frames in ascending order. With keys
  // at 0, 10 and 20 and a break at 10, frame 10 uses piece 0 and frame 11 uses piece 1. Frames
  // before the first key use piece 0, so unlike a path channel the ends are not held constant
  // here.
  const int32_t m = p.Count();
  while (hint < m - 1 && p.x[static_cast<size_t>(p.last[static_cast<size_t>(hint)])] < j) ++hint;
  return hint;
}

}  // namespace

// ---------------------------------------------------------------- pose maths

void HexKeyToTransform(const HexKey& k, bool camera, Transform& out) {
  // Angles are in radians. Cameras and other objects use different rotation orders, so the camera
  // flag has to match the one used when the sample was made.
  Transform r;
  if (camera) {
    r.RotFromAnglesZXY(Vector(k.tilt, k.pan, k.roll));
    r = r * CameraCorrection();
  } else {
    r.RotFromAnglesYXZ(Vector(k.tilt, k.roll, k.pan));
  }
  // The position goes in after the correction product, so the correction turns the axes and leaves
  // the position alone.
  r.SetRow(3, Vector(k.x, k.y, k.z));
  out = r;
}

// The reverse of HexKeyToTransform. It fills the six channels only; valid and keytypes keep what
// the caller put there.
void TransformToHexKey(const Transform& t, bool camera, HexKey& k) {
  k.x = t.m[3][0];
  k.y = t.m[3][1];
  k.z = t.m[3][2];
  Transform r = t;
  // The position is cleared first so that only the rotation enters the correction product and the
  // angle extraction.
  r.SetRow(3, Vector());
  if (camera) {
    const Vector a = AnglesZXY(r * CameraCorrectionInverse());
    k.tilt = a.x;
    k.pan = a.y;
    k.roll = a.z;
  } else {
    const Vector a = AnglesYXZ(r);
    k.tilt = a.x;
    k.roll = a.y;
    k.pan = a.z;
  }
}

// Replaces the angles by an equivalent triple close to ref, so that curves do not jump by a full
// turn. After a pan of 179 degrees, a pan of -179 with the other angles unchanged becomes 181: a
// step of 2 instead of 358. The helpers are given degrees, hence the conversions both ways.
void UnwrapHexKeyAngles(HexKey& k, const HexKey& ref, bool camera) {
  // Both orders turn about X in the middle, so the same pairs of triples are
  // equivalent; each order's own rule keeps the rotation exact at its poles.
  if (camera) {
    const Vector a = NearestAnglesZXY(Vector(k.tilt, k.pan, k.roll) * kRadToDeg,
                                      Vector(ref.tilt, ref.pan, ref.roll) * kRadToDeg);
    k.tilt = a.x * kDegToRad;
    k.pan = a.y * kDegToRad;
    k.roll = a.z * kDegToRad;
  } else {
    const Vector a = NearestAnglesYXZ(Vector(k.tilt, k.roll, k.pan) * kRadToDeg,
                                      Vector(ref.tilt, ref.roll, ref.pan) * kRadToDeg);
    k.tilt = a.x * kDegToRad;
    k.roll = a.y * kDegToRad;
    k.pan = a.z * kDegToRad;
  }
}

// Fills out[0 .. count - 1] for one channel. The frames must ascend, since they become spline
// knots. Before the first knot and after the last one the end value is held: with knots at 10 and
// 20 and a count of 30, frames 0..9 repeat the first value and 21..29 the last.
void SplinePathChannel(int channel, const HexKey* keys, const int32_t* frames, int32_t nkeys, int32_t count,
                       double* out) {
  if (count <= 0) return;
  Pieces p;
  std::vector<uint8_t> brk;
  // Each channel owns two bits of keytypes. For channel 2 the break bit is 1 << 2, and the skip
  // bit sits PATH_KEY_SKIP_SHIFT places higher.
  const int32_t skip = 1 << (PATH_KEY_SKIP_SHIFT + channel), lin = 1 << channel;
  for (int32_t i = 0; i < nkeys; ++i) {
    if (keys[i].keytypes & skip) continue;
    p.x.push_back(frames[i]);
    p.y.push_back(keys[i].Channel(channel));
    // The bit cuts the curve at this knot. Two neighbouring knots that both carry it form a piece
    // of their own, and a natural spline through two knots is a straight line.
    brk.push_back((keys[i].keytypes & lin) ? 1 : 0);
  }
  const int32_t n = static_cast<int32_t>(p.x.size());
  // A channel skipped by all keys, or a call without keys, gives zeros. Returning here also keeps
  // p.x[0] below from reading an empty array.
  if (n == 0) {
    std::fill(out, out + count, 0.0);
    return;
  }
  p.Build(brk);
  const int32_t f0 = static_cast<int32_t>(p.x[0]), f1 = static_cast<int32_t>(p.x[static_cast<size_t>(n - 1)]);
  for (int32_t j = 0; j < count && j < f0; ++j) out[j] = p.y[0];
  for (int32_t s = 0; s < p.Count(); ++s) {
    const int32_t a = std::max(0, static_cast<int32_t>(p.x[static_cast<size_t>(p.first[static_cast<size_t>(s)])]));
    const int32_t b =
        std::min(count - 1, static_cast<int32_t>(p.x[static_cast<size_t>(p.last[static_cast<size_t>(s)])]));
    // A break frame is computed by both pieces that meet there and the later one is kept. Both
    // pass through the knot, so the order does not matter.
    for (int32_t j = a; j <= b; ++j) out[j] = p.Eval(s, j);
  }
  for (int32_t j = std::max(0, f1 + 1); j < count; ++j) out[j] = p.y[static_cast<size_t>(n - 1)];
}

// ---------------------------------------------------------------- samples

bool ObjUsesSeedPath(const SceneDoc& doc, int32_t o) {
  // The seed stands in whenever the solved list has no samples; otherwise the hook decides from
  // the state of the document.
  return ListCount(PathList(doc, o, OBJ_PATHHIST)) == 0 || CurrentObjHooks().ShowsSeedPath(doc);
}

// Tests the field-of-view list rather than the path list, so an object can show a solved path
// together with a seed field of view.
bool ObjUsesSeedFov(const SceneDoc& doc, int32_t o) {
  return ListCount(FovList(doc, o, OBJ_FOVHIST)) == 0 || CurrentObjHooks().ShowsSeedPath(doc);
}

int32_t ObjShotFrames(const SceneDoc& doc, int32_t o) {
  const int32_t n = ObjShotInt(doc, o, SHOT_FRAMECNT, 0);
  const int32_t il = ObjShotInt(doc, o, SHOT_INTLC, 0);
  // Two of the modes store two samples per frame: a shot of 100 frames then has 200 samples.
  return (il == 1 || il == 2) ? 2 * n : n;
}

// Returns the valid flag and fills out even when that flag is 0, so check the result before using
// the pose.
int32_t GetObjPathKey(const SceneDoc& doc, int32_t o, int32_t f, HexKey& out, int32_t choice) {
  const int32_t attr = PathAttrOfChoice(doc, o, choice);
  out = PathView(PathList(doc, o, attr)).At(f);
  // Under choice 2 a gap in the solved path is filled from the seed frame by frame, not just when
  // the whole solved list is empty.
  if (choice == 2 && attr == OBJ_PATHHIST && out.valid == SAMPLE_INVALID)
    out = PathView(PathList(doc, o, OBJ_PATHSEED)).At(f);
  return out.valid;
}

// A write has no per-frame fallback. Under choice 2, a pose that was read from the seed through a
// gap in the solved path is stored in the solved path.
void SetObjPathKey(SceneDoc& doc, int32_t o, int32_t f, const HexKey& k, int32_t choice) {
  PutPathSample(doc, o, PathAttrOfChoice(doc, o, choice), f, k);
}

int32_t GetObjFovHistKey(const SceneDoc& doc, int32_t o, int32_t f, double& out) {
  const FOVKey k = FovView(FovList(doc, o, OBJ_FOVHIST)).At(f);
  out = k.fov;
  return k.valid;
}

int32_t GetObjFovSeedKey(const SceneDoc& doc, int32_t o, int32_t f, double& out) {
  const FOVKey k = FovView(FovList(doc, o, OBJ_FOVSEED)).At(f);
  out = k.fov;
  return k.valid;
}

int32_t GetObjFovHistKeyType(const SceneDoc& doc, int32_t o, int32_t f) {
  return FovView(FovList(doc, o, OBJ_FOVHIST)).At(f).keytype;
}

int32_t GetObjFovSeedKeyType(const SceneDoc& doc, int32_t o, int32_t f) {
  return FovView(FovList(doc, o, OBJ_FOVSEED)).At(f).keytype;
}

// Goes by whether solved samples exist and ignores what the view shows; SetObjFov picks its list
// in the same way, so the two stay paired.
int32_t GetObjFov(const SceneDoc& doc, int32_t o, int32_t f, double& out) {
  return ObjHasSolvedFov(doc, o) ? GetObjFovHistKey(doc, o, f, out) : GetObjFovSeedKey(doc, o, f, out);
}

namespace {
// Changes the value and flag of a sample and keeps its key type, so a break key stays a break key
// when its value is edited.
void SetFovValue(SceneDoc& doc, int32_t o, int32_t attr, int32_t f, double value, int32_t valid) {
  FOVKey k = f >= 0 ? FovView(FovList(doc, o, attr)).At(f) : FOVKey();
  // Past the end the sample grows from the default element, not the last sample.
  const ListHdr* l = FovList(doc, o, attr);
  // At would hand back the last sample here, and its key type would spread to the new frame.
  if (l && f >= l->Count()) std::memcpy(&k, l->Default(), sizeof(FOVKey));
  k.fov = value;
  k.valid = valid;
  PutFovSample(doc, o, attr, f, k);
}
// The mirror of SetFovValue: value and valid flag are kept and the key type changes. Frames
// outside the list start from the default element.
void SetFovKeyType(SceneDoc& doc, int32_t o, int32_t attr, int32_t f, int32_t keytype) {
  FOVKey k;
  const ListHdr* l = FovList(doc, o, attr);
  if (l && f >= 0 && f < l->Count())
    k = static_cast<const FOVKey*>(l->Data())[f];
  else if (l)
    std::memcpy(&k, l->Default(), sizeof(FOVKey));
  k.keytype = keytype;
  PutFovSample(doc, o, attr, f, k);
}
}  // namespace

void SetObjFovHist(SceneDoc& doc, int32_t o, int32_t f, double value, int32_t valid) {
  SetFovValue(doc, o, OBJ_FOVHIST, f, value, valid);
}
void SetObjFovSeed(SceneDoc& doc, int32_t o, int32_t f, double value, int32_t valid) {
  SetFovValue(doc, o, OBJ_FOVSEED, f, value, valid);
}
void SetObjFov(SceneDoc& doc, int32_t o, int32_t f, double value, int32_t valid) {
  SetFovValue(doc, o, ObjHasSolvedFov(doc, o) ? OBJ_FOVHIST : OBJ_FOVSEED, f, value, valid);
}
// Writes to the list on display, which can be the seed even when solved samples exist. SetObjFov
// would pick the solved list in that case.
void SetObjViewedFov(SceneDoc& doc, int32_t o, int32_t f, double value, int32_t valid) {
  SetFovValue(doc, o, ObjUsesSeedFov(doc, o) ? OBJ_FOVSEED : OBJ_FOVHIST, f, value, valid);
}
void SetObjFovHistKeyType(SceneDoc& doc, int32_t o, int32_t f, int32_t keytype) {
  SetFovKeyType(doc, o, OBJ_FOVHIST, f, keytype);
}
void SetObjFovSeedKeyType(SceneDoc& doc, int32_t o, int32_t f, int32_t keytype) {
  SetFovKeyType(doc, o, OBJ_FOVSEED, f, keytype);
}

bool ObjHasSolvedFov(const SceneDoc& doc, int32_t o) { return ListCount(FovList(doc, o, OBJ_FOVHIST)) > 0; }

// With any set, a seed path is enough; without it only solved samples count.
bool ObjHasPath(const SceneDoc& doc, int32_t o, bool any) {
  if (ListCount(PathList(doc, o, OBJ_PATHHIST)) > 0) return true;
  return any && ListCount(PathList(doc, o, OBJ_PATHSEED)) > 0;
}

bool ObjFrameSolved(const SceneDoc& doc, int32_t o, int32_t f) {
  const PathView v(PathList(doc, o, OBJ_PATHHIST));
  // Past the end of the list this reads the last stored sample, so later frames share its state.
  // An empty or missing list counts as not solved.
  const int32_t valid = v.n > 0 ? v.At(f).valid : SAMPLE_INVALID;
  if (valid != SAMPLE_VALID) return valid == SAMPLE_KEY;
  // A plain sample: interpolated between the solve's keys, or a path without keys.
  for (int32_t j = 0; j < v.n; ++j)
    if (v.data[j].valid == SAMPLE_KEY) return false;
  return true;
}

// Counts over the shot's first to last frame, both included: a shot running 10..19 reports a total
// of 10. The total is cut at 0 when the end lies before the start.
int32_t ObjSolvedFrameCount(const SceneDoc& doc, int32_t o, int32_t* total) {
  const int32_t shot = ObjectRow(doc, o).Int(OBJ_SHOT, 0);
  const int32_t first = ShotRow(doc, shot).Start(), last = ShotRow(doc, shot).End();
  if (total) *total = std::max(0, last - first + 1);
  int32_t n = 0;
  for (int32_t f = first; f <= last; ++f)
    if (ObjFrameSolved(doc, o, f)) ++n;
  return n;
}

void ClearObjPathHist(SceneDoc& doc, int32_t o) {
  // The count test keeps an empty or missing list from producing an edit that changes nothing.
  if (ListCount(PathList(doc, o, OBJ_PATHHIST)) > 0) ObjectEdit(doc, o).ClearPath();
}

void ClearObjFovHist(SceneDoc& doc, int32_t o) {
  if (ListCount(FovList(doc, o, OBJ_FOVHIST)) > 0) ObjectEdit(doc, o).ClearFov();
}

void ResetObjFovKeyTypes(SceneDoc& doc, int32_t o, int32_t attr) {
  ZV_ASSERT(attr == OBJ_FOVHIST || attr == OBJ_FOVSEED);
  // The default element carries the break type, while the samples copied below are set to the
  // spline type.
  const FOVKey dflt{0.0, SAMPLE_INVALID, kBreakKey};
  ListHdr* nl = new ListHdr(DT_FOVKEY, &dflt, sizeof(FOVKey));
  if (const ListHdr* old = FovList(doc, o, attr)) {
    const int32_t n = old->Count();
    nl->Reserve(n);
    if (n) {
      FOVKey* d = static_cast<FOVKey*>(nl->Data());
      // Samples are copied into a separate list and changed there. The stored list is only read,
      // and must be read before PutNode replaces it.
      std::memcpy(d, old->Data(), static_cast<size_t>(n) * sizeof(FOVKey));
      for (int32_t i = 0; i < n; ++i) d[i].keytype = kSplineKey;
    }
  }
  // One record replaces the whole list.
  doc.PutNode(nl, A_OBJECT, o, attr);
}

// ---------------------------------------------------------------- poses

int32_t GetObjTransform(const SceneDoc& doc, int32_t o, int32_t f, KeyedTransform& out, int32_t choice) {
  // A frame without a pose gives the identity and returns 0, but its key types are still reported.
  HexKey k;
  GetObjPathKey(doc, o, f, k, choice);
  out.valid = k.valid;
  out.keytypes = k.keytypes;
  if (k.valid == SAMPLE_INVALID) {
    out.xf.SetIdentity();
    return 0;
  }
  HexKeyToTransform(k, IsCamera(doc, o), out.xf);
  return k.valid;
}

namespace {
// The nearest sample before f, read as GetObjPathKey reads it, whose valid flag
// is not 0. Frames past the end of the lists all read the same samples, so the
// walk starts at the last stored one; the rest is a plain scan of the stored
// samples.
bool EarlierValidSample(const SceneDoc& doc, int32_t o, int32_t f, int32_t choice, HexKey& out) {
  // Supplies the reference pose that SetObjTransform unwraps against. It has to read under the
  // same choice as the write, or the angles would follow a different curve.
  if (f <= 0) return false;
  const int32_t attr = PathAttrOfChoice(doc, o, choice);
  const PathView v(PathList(doc, o, attr));
  if (choice == 2 && attr == OBJ_PATHHIST) {
    const PathView s(PathList(doc, o, OBJ_PATHSEED));
    const int32_t top = std::max(v.n, s.n) - 1;
    // With 50 solved and 80 seed samples, a call for frame 200 starts at frame 79. Solved frames
    // 50..79 all read as sample 49, and the seed is consulted only where the solved sample is
    // invalid.
    for (int32_t g = std::min(f - 1, std::max(top, 0)); g >= 0; --g) {
      const HexKey a = v.At(g);
      if (a.valid != SAMPLE_INVALID) {
        out = a;
        return true;
      }
      const HexKey b = s.At(g);
      if (b.valid != SAMPLE_INVALID) {
        out = b;
        return true;
      }
    }
    return false;
  }
  // An empty list reads as its default element at any frame, so that element alone settles the
  // question.
  if (v.n == 0) {
    if (v.dflt.valid == SAMPLE_INVALID) return false;
    out = v.dflt;
    return true;
  }
  for (int32_t g = std::min(f - 1, v.n - 1); g >= 0; --g)
    if (v.data[g].valid != SAMPLE_INVALID) {
      out = v.data[g];
      return true;
    }
  return false;
}
}  // namespace

// Unwrapping looks back, not ahead, and later samples are left as they are. Writing a run of
// frames in ascending order therefore lets each pose follow the one just stored.
void SetObjTransform(SceneDoc& doc, int32_t o, int32_t f, const KeyedTransform& in, int32_t choice) {
  HexKey k;
  k.valid = in.valid;
  k.keytypes = in.keytypes;
  // An invalid pose is stored without channel values taken from the transform, and needs no
  // unwrapping.
  if (in.valid != SAMPLE_INVALID) {
    const bool camera = IsCamera(doc, o);
    TransformToHexKey(in.xf, camera, k);
    HexKey prev;
    if (EarlierValidSample(doc, o, f, choice, prev)) UnwrapHexKeyAngles(k, prev, camera);
  }
  SetObjPathKey(doc, o, f, k, choice);
}

namespace {
// The pose of path choice `choice` as a plain transform with its key types.
int32_t TransformOfChoice(const SceneDoc& doc, int32_t o, int32_t f, Transform& out, int32_t* keytypes,
                          int32_t choice) {
  KeyedTransform kt;
  const int32_t v = GetObjTransform(doc, o, f, kt, choice);
  out = kt.xf;
  if (keytypes) *keytypes = kt.keytypes;
  return v;
}
}  // namespace

int32_t GetObjBestTransform(const SceneDoc& doc, int32_t o, int32_t f, Transform& out, int32_t* keytypes) {
  return TransformOfChoice(doc, o, f, out, keytypes, 2);
}

int32_t GetObjSolvedTransform(const SceneDoc& doc, int32_t o, int32_t f, Transform& out, int32_t* keytypes) {
  return TransformOfChoice(doc, o, f, out, keytypes, 0);
}

int32_t GetObjSeedTransform(const SceneDoc& doc, int32_t o, int32_t f, Transform& out, int32_t* keytypes) {
  return TransformOfChoice(doc, o, f, out, keytypes, 1);
}

// Stores the default key types, so per-channel break or skip settings on an existing sample are
// replaced.
void SetObjBestTransform(SceneDoc& doc, int32_t o, int32_t f, const Transform& t, int32_t valid) {
  KeyedTransform kt;
  kt.xf = t;
  kt.valid = valid;
  kt.keytypes = DefaultPathKeyTypes();
  SetObjTransform(doc, o, f, kt, 2);
}

// Stores a key in whichever list is on display. The frames around it keep their old values until a
// fill is run.
void SetObjViewedTransform(SceneDoc& doc, int32_t o, int32_t f, const Transform& t, int32_t keytypes) {
  KeyedTransform kt;
  kt.xf = t;
  kt.valid = SAMPLE_KEY;
  kt.keytypes = keytypes;
  SetObjTransform(doc, o, f, kt, 3);
}

void SetObjSolvedTransform(SceneDoc& doc, int32_t o, int32_t f, const Transform& t, int32_t valid,
                           int32_t keytypes) {
  KeyedTransform kt;
  kt.xf = t;
  kt.valid = valid;
  kt.keytypes = keytypes;
  SetObjTransform(doc, o, f, kt, 0);
}

// ---------------------------------------------------------------- re-interpolation

void FillObjPathFromKeys(SceneDoc& doc, int32_t o, bool seed, bool notify) {
  const int32_t attr = seed ? OBJ_PATHSEED : OBJ_PATHHIST;
  std::vector<int32_t> frames;
  std::vector<HexKey> keys;
  int32_t n;
  {
    // The view lives in its own block because the first write below may move the storage it points
    // to. The keys are copied out for the same reason.
    const PathView v(PathList(doc, o, attr));
    n = v.n;
    CollectPathKeys(v, frames, keys);
  }
  // Covers both the stored samples and the shot, so a list longer than the shot is refitted to its
  // end.
  const int32_t count = std::max(n, ObjShotFrames(doc, o));
  if (!keys.empty()) {
    // Grows the list to full length before it is read. Otherwise At would lower late frames to the
    // last sample: with 50 samples, a count of 100 and a key at 49, frames 50..99 would all be
    // taken for keys.
    if (n < count) PutPathSample(doc, o, attr, count - 1, DefaultSample());
    std::vector<HexKey> fresh;
    const PathView v(PathList(doc, o, attr));
    // Everything is computed from the view before the first store, so the writes that follow
    // cannot disturb the input.
    InterpolatePath(frames, keys, count, [&](int32_t j) { return v.At(j); }, fresh);
    for (int32_t j = 0; j < count; ++j) {
      // Re-read the stored sample: the list's storage moves as samples are written.
      const HexKey old = PathView(PathList(doc, o, attr)).At(j);
      if (SampleDiffers(old, fresh[static_cast<size_t>(j)]))
        PutPathSample(doc, o, attr, j, fresh[static_cast<size_t>(j)]);
    }
    if (notify) CurrentObjHooks().UpdateObjZWTs(doc, o);
  } else if (seed) {
    HexKey k = DefaultSample();
    k.valid = SAMPLE_VALID;
    for (int32_t j = 0; j < count; ++j) {
      const ListHdr* l = PathList(doc, o, attr);
      // Tests the stored element directly rather than through At, so frames past the end are
      // written even when the last sample already matches.
      if (l && j < l->Count() && !SampleDiffers(static_cast<const HexKey*>(l->Data())[j], k)) continue;
      PutPathSample(doc, o, attr, j, k);
    }
  }
}

void FillObjFovFromKeys(SceneDoc& doc, int32_t o, bool seed, bool notify) {
  const int32_t attr = seed ? OBJ_FOVSEED : OBJ_FOVHIST;
  std::vector<int32_t> frames;
  std::vector<double> values;
  std::vector<uint8_t> brk;
  int32_t n;
  {
    const FovView v(FovList(doc, o, attr));
    n = v.n;
    for (int32_t j = 0; j < n; ++j)
      if (v.data[j].valid == SAMPLE_KEY) {
        frames.push_back(j);
        values.push_back(v.data[j].fov);
        brk.push_back(v.data[j].keytype == kBreakKey ? 1 : 0);
      }
  }
  if (frames.empty()) {
    // A seed without keys falls back to 45 degrees, but only on frames already stored; the list is
    // not grown. A solved list without keys stays as it is. Neither case calls the hook.
    if (seed)
      for (int32_t j = 0; j < n; ++j) {
        const FOVKey k = FovView(FovList(doc, o, attr)).At(j);
        if (k.fov == kPi / 4 && k.valid == SAMPLE_VALID) continue;
        SetFovValue(doc, o, attr, j, kPi / 4, SAMPLE_VALID);
      }
    return;
  }
  Pieces p;
  BuildFovPieces(frames, values, brk, p);
  const int32_t count = std::max(n, ObjShotFrames(doc, o));
  int32_t hint = 0;
  for (int32_t j = 0; j < count; ++j) {
    const ListHdr* l = FovList(doc, o, attr);
    FOVKey k;
    if (l && j < l->Count())
      k = static_cast<const FOVKey*>(l->Data())[j];
    else if (l)
      std::memcpy(&k, l->Default(), sizeof(FOVKey));
    // Keys keep their own value and type; only the frames between and around them are recomputed.
    if (k.valid == SAMPLE_KEY) continue;
    const double v = p.Eval(FovPieceFor(p, j, hint), j);
    // Frames beyond the end are stored regardless, because the comparison there would be with the
    // default element and not with a sample of the list.
    if (l && j < l->Count() && k.valid == SAMPLE_VALID && !Differs(k.fov, v)) continue;
    k.fov = v;
    k.valid = SAMPLE_VALID;
    PutFovSample(doc, o, attr, j, k);
  }
  if (notify) CurrentObjHooks().UpdateObjZWTs(doc, o);
}

void RefitShotPaths(SceneDoc& doc, int32_t shot) {
  for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o) {
    // The HasShot test is needed because the shot number below defaults to 0, which would count
    // objects without a shot as part of shot 0.
    if (!RowExists(doc, A_OBJECT, o) || !ObjectRow(doc, o).HasShot()) continue;
    if (ObjectRow(doc, o).Int(OBJ_SHOT, 0) != shot) continue;
    FillObjPathFromKeys(doc, o, false, true);
    FillObjPathFromKeys(doc, o, true, true);
    if (!IsCamera(doc, o)) continue;
    FillObjFovFromKeys(doc, o, false, true);
    FillObjFovFromKeys(doc, o, true, true);
  }
}

// Clears keys over the range without recomputing the poses. The cleared frames read as invalid
// until FillObjPathFromKeys gives them interpolated values.
void UnkeyObjPath(SceneDoc& doc, int32_t o, int32_t f, int32_t flags, bool seed) {
  int32_t a, b;
  if (!UnkeyRange(doc, o, f, flags, true, a, b)) return;
  const int32_t choice = seed ? 1 : 0;
  for (int32_t g = a; g <= b; ++g) {
    HexKey k;
    if (GetObjPathKey(doc, o, g, k, choice) != SAMPLE_KEY) continue;
    const int32_t old = k.keytypes;
    k.valid = SAMPLE_INVALID;
    // The skip bits take the frame out of the spline of all six channels.
    k.keytypes |= PATH_KEY_SKIP_ALL;
    if (k.keytypes != old) SetObjPathKey(doc, o, g, k, choice);
  }
}

// A field of view has one channel and no skip bits, so clearing the valid flag is enough to drop
// the key. Value and key type stay in the sample.
void UnkeyObjFov(SceneDoc& doc, int32_t o, int32_t f, int32_t flags, bool seed) {
  int32_t a, b;
  if (!UnkeyRange(doc, o, f, flags, false, a, b)) return;
  const int32_t attr = seed ? OBJ_FOVSEED : OBJ_FOVHIST;
  for (int32_t g = a; g <= b; ++g) {
    const ListHdr* l = FovList(doc, o, attr);
    // The list is fetched anew on each pass because the write below can move its storage. Nothing
    // is stored past its end, so the loop can stop there.
    if (!l || g >= l->Count()) break;
    FOVKey k = static_cast<const FOVKey*>(l->Data())[g];
    if (k.valid != SAMPLE_KEY) continue;
    k.valid = SAMPLE_INVALID;
    PutFovSample(doc, o, attr, g, k);
  }
}

void UnkeyObjPathSeed(SceneDoc& doc, int32_t o) {
  const int32_t s = std::max(0, ObjShotInt(doc, o, SHOT_START, 0)), e = ObjShotInt(doc, o, SHOT_END, 0);
  for (int32_t g = s; g <= e; ++g) {
    HexKey k;
    if (GetObjPathKey(doc, o, g, k, 1) != SAMPLE_KEY) continue;
    // Lowered to a plain sample rather than an invalid one; the fill at the end replaces its pose.
    k.valid = SAMPLE_VALID;
    SetObjPathKey(doc, o, g, k, 1);
  }
  // A shot that starts at frame 0 gets one key there. If no key lies outside the shot, the fill
  // holds that pose over the whole path. With a later start no key is made, and a path left
  // without keys falls back to the default pose.
  if (ObjShotInt(doc, o, SHOT_START, 0) == 0) {
    HexKey k = DefaultSample();
    if (IsCamera(doc, o)) {
      k.y = -100.0;
      k.z = 10.0;
    }
    k.valid = SAMPLE_KEY;
    SetObjPathKey(doc, o, 0, k, 1);
  }
  FillObjPathFromKeys(doc, o, true, true);
}

void UnkeyObjFovSeed(SceneDoc& doc, int32_t o) {
  int32_t s = std::max(0, ObjShotInt(doc, o, SHOT_START, 0));
  const int32_t e = ObjShotInt(doc, o, SHOT_END, 0);
  // Frame 0 keeps its key when the shot starts there and has further frames, so its value can
  // spread over the rest. In a shot of frame 0 alone, that key is cleared as well.
  if (s == 0 && e > 0) s = 1;
  for (int32_t g = s; g <= e; ++g) {
    const ListHdr* l = FovList(doc, o, OBJ_FOVSEED);
    if (!l || l->Count() == 0) break;
    FOVKey k = static_cast<const FOVKey*>(l->Data())[std::min(g, l->Count() - 1)];
    if (k.valid != SAMPLE_KEY) continue;
    k.valid = SAMPLE_VALID;
    PutFovSample(doc, o, OBJ_FOVSEED, g, k);
  }
  FillObjFovFromKeys(doc, o, true, true);
}

// Copies values and valid flags over the shot, while the seed samples keep their own key types.
// The closing fill then bends the seed curve through the copied keys according to those types.
void CopySolvedFovToSeed(SceneDoc& doc, int32_t o) {
  if (!ObjHasSolvedFov(doc, o)) return;
  const int32_t s = std::max(0, ObjShotInt(doc, o, SHOT_START, 0)), e = ObjShotInt(doc, o, SHOT_END, 0);
  for (int32_t g = s; g <= e; ++g) {
    double v;
    const int32_t valid = GetObjFovHistKey(doc, o, g, v);
    SetObjFovSeed(doc, o, g, v, valid);
  }
  FillObjFovFromKeys(doc, o, true, true);
}

// ---------------------------------------------------------------- projection and geometry

double GetObjProjection(const SceneDoc& doc, int32_t o, int32_t f, Transform& out) {
  double fov;
  GetObjFov(doc, o, f, fov);
  // At 90 degrees the tangent is 1, so k is 1; with an aspect of 1.5 the second row holds -1.5 and
  // the function returns -1.
  const double t = std::tan(fov / 2.0);
  // A zero field of view has no projection: zeros instead of infinities.
  const double k = (t != 0.0 && std::isfinite(t)) ? 1.0 / t : 0.0;
  const double a = ObjShotDouble(doc, o, SHOT_ASPECT, 1.0);
  out.SetRow(0, Vector(k, 0, 0));
  out.SetRow(1, Vector(0, -k * a, 0));
  out.SetRow(2, Vector(0, 0, -1));
  out.SetRow(3, Vector());
  return -k;
}

// Half the plate width over the tangent of the half angle: a width of 36 at 90 degrees gives 18.
// The result is in the unit of the plate width. A zero angle gives 0 instead of a division by
// zero.
double FovToFocal(const SceneDoc& doc, int32_t o, double fov) {
  const double w = CurrentObjHooks().ShotPaddedPlateWidth(doc, ObjAttrInt(doc, o, OBJ_SHOT, -1));
  const double t = std::tan(fov / 2.0);
  return t != 0.0 ? w / 2.0 / t : 0.0;
}

double FocalToFov(const SceneDoc& doc, int32_t o, double focal) {
  const double w = CurrentObjHooks().ShotPaddedPlateWidth(doc, ObjAttrInt(doc, o, OBJ_SHOT, -1));
  // The angle tends to 180 degrees as the focal length goes to 0. Handling this apart also avoids
  // 0 / 0 when the plate width is 0 too.
  if (focal == 0.0) return w != 0.0 ? kPi : 0.0;
  return 2.0 * std::atan(w / 2.0 / focal);
}

bool SmoothedObjPosition(const SceneDoc& doc, int32_t o, int32_t f, int32_t b, Vector& out, int32_t choice) {
  // Unlike in GetObjPathKey, choices 2 and 3 mean the seed here, because any nonzero value becomes
  // 1.
  const int32_t ch = choice ? 1 : 0;
  HexKey k;
  if (GetObjPathKey(doc, o, f, k, ch) == SAMPLE_INVALID) return false;
  const int32_t s = ObjShotInt(doc, o, SHOT_START, 0), e = ObjShotInt(doc, o, SHOT_END, 0);
  // Counts unbroken valid frames before f, at most b, and then as many after it at most. The
  // window is thus symmetric with n frames a side: with b = 5, four valid frames before and two
  // after, n is 2. At the first frame of the shot n is 0 and the raw position is returned.
  int32_t m = 0;
  HexKey t;
  for (int32_t g = f - 1; g >= s && m < b; --g, ++m)
    if (GetObjPathKey(doc, o, g, t, ch) == SAMPLE_INVALID) break;
  int32_t n = 0;
  for (int32_t g = f + 1; g <= e && n < m; ++g, ++n)
    if (GetObjPathKey(doc, o, g, t, ch) == SAMPLE_INVALID) break;
  if (n == 0) {
    out = Vector(k.x, k.y, k.z);
    return true;
  }
  Vector sum;
  double wsum = 0.0;
  // The window would reach zero weight at i = 0 and i = 2n + 2, just outside the loop, so each
  // sample used has some weight.
  const double span = 2.0 * n + 2.0;
  for (int32_t i = 1; i <= 2 * n + 1; ++i) {
    // Blackman weights. For n = 1 the span is 4 and the weights are 0.34, 1 and 0.34; wsum is
    // 1.68, and the division below brings the sum back to a mean.
    const double w = 0.42 - 0.5 * std::cos(2.0 * kPi * i / span) + 0.08 * std::cos(4.0 * kPi * i / span);
    GetObjPathKey(doc, o, f - n - 1 + i, t, ch);
    sum += Vector(t.x, t.y, t.z) * w;
    wsum += w;
  }
  out = sum / wsum;
  return true;
}

int32_t ObjTravelFrame(const SceneDoc& doc, int32_t o, int32_t f, int32_t b, Transform& out, int32_t choice) {
  const int32_t ch = choice ? 1 : 0;
  KeyedTransform kt;
  if (GetObjTransform(doc, o, f, kt, ch) == SAMPLE_INVALID) {
    out = kt.xf;
    return 0;
  }
  out = kt.xf;
  Vector c;
  if (!SmoothedObjPosition(doc, o, f, b, c, ch)) {
    out.SetIdentity();
    return 0;
  }
  const int32_t s = ObjShotInt(doc, o, SHOT_START, 0), e = ObjShotInt(doc, o, SHOT_END, 0);
  // A neighbour outside the shot or without a pose is replaced by c, so the direction comes from
  // one side only at the ends.
  Vector pm = c, pp = c;
  if (f > s && !SmoothedObjPosition(doc, o, f - 1, b, pm, ch)) pm = c;
  if (f < e && !SmoothedObjPosition(doc, o, f + 1, b, pp, ch)) pp = c;
  // An object at rest has no direction. Normalizing a zero vector is avoided by returning identity
  // axes at the smoothed position.
  if (pm == pp) {
    out.SetIdentity();
    out.SetRow(3, c);
    return 1;
  }
  const Vector d = (pp - pm).Normalized();
  // A straight path (also one that speeds up or slows down, whose turn normal
  // vanishes) takes the vertical, or X when it travels vertically.
  const Vector back = c - pm;
  const Vector turn = Cross(back, d);
  Vector nrm;
  // The tolerance scales with the step length, so it works for small and large scenes. The test
  // has to include equality: at the first frame back is zero and both sides are 0.
  if (back == pp - c || turn.Length() <= 1e-12 * back.Length()) {
    nrm = Vector(0, 0, 1);
    // Travel straight along Z makes this cross product zero and would leave the third axis
    // undefined.
    if (Cross(d, nrm) == Vector()) nrm = Vector(1, 0, 0);
  } else {
    nrm = turn.Normalized();
  }
  const Vector t = Cross(d, nrm).Normalized();
  out.SetRow(0, d);
  out.SetRow(1, nrm);
  out.SetRow(2, t);
  return 1;
}

// ---------------------------------------------------------------- phase copies

void PhasePathStore::FillObjPathFromKeys(SceneDoc& doc, int32_t o, bool seed, bool notify) {
  // The same refit as for the scene, done on samples held under this phase's row. Without a stored
  // phase path there is nothing to refit.
  SceneDb& db = doc;
  const NodeHdr* stored68 = SafeNodeAt(db, A_PHASE, row, A_PHASE_OBJ_PATH, o);
  if (!stored68 || stored68->Type() != DT_LIS) return;
  if (seed) {  // a phase keeps no seed path of its own
    const char* text = "Re-interpolating a seed path was asked of a phase; ignored.";
    if (AppErrorLog)
      AppErrorLog->Add(text);
    else
      std::fprintf(stderr, "%s\n", text);
    return;
  }
  // Only the shot's frames are covered; the length of the stored list plays no part, unlike in the
  // scene version.
  const int32_t frames = ObjShotFrames(doc, o);
  // Samples are copied up front, so the stores below cannot change what the interpolation reads. A
  // negative frame count is cut to 0 for the allocation.
  std::vector<HexKey> stored(static_cast<size_t>(std::max(frames, 0)));
  for (int32_t j = 0; j < frames; ++j) PathSample(o, j, stored[static_cast<size_t>(j)]);
  std::vector<int32_t> kf;
  std::vector<HexKey> keys;
  for (int32_t j = 0; j < frames; ++j)
    if (stored[static_cast<size_t>(j)].valid == SAMPLE_KEY) {
      kf.push_back(j);
      keys.push_back(stored[static_cast<size_t>(j)]);
    }
  if (keys.empty()) return;
  std::vector<HexKey> fresh;
  InterpolatePath(kf, keys, frames, [&](int32_t j) { return stored[static_cast<size_t>(j)]; }, fresh);
  // Writes each frame without comparing it to the old sample, whereas the scene version stores
  // only changes.
  for (int32_t j = 0; j < frames; ++j)
    db.SetValue5(DT_HEXKEY, &fresh[static_cast<size_t>(j)], sizeof(HexKey), A_PHASE, row, A_PHASE_OBJ_PATH, o, j);
  if (notify) PostUpdate(o);
}

void PhasePathStore::FillObjFovFromKeys(SceneDoc& doc, int32_t o) {
  const int32_t frames = ObjShotFrames(doc, o);
  std::vector<int32_t> kf;
  std::vector<double> values;
  std::vector<uint8_t> brk;
  // Remembers which frames are keys, so that the second loop leaves their values alone without
  // reading them again.
  std::vector<uint8_t> isKey(static_cast<size_t>(std::max(frames, 0)), 0);
  for (int32_t j = 0; j < frames; ++j) {
    double v;
    if (FovSample(o, j, v) != SAMPLE_KEY) continue;
    isKey[static_cast<size_t>(j)] = 1;
    kf.push_back(j);
    values.push_back(v);
    brk.push_back(FovKeyType(o, j) == kBreakKey ? 1 : 0);
  }
  if (kf.empty()) return;
  Pieces p;
  BuildFovPieces(kf, values, brk, p);
  // The hint is carried through the ascending loop below, which is the order FovPieceFor needs.
  int32_t hint = 0;
  for (int32_t j = 0; j < frames; ++j)
    if (!isKey[static_cast<size_t>(j)]) SetFovSample(o, j, p.Eval(FovPieceFor(p, j, hint), j), SAMPLE_VALID);
  // Reached only when there was at least one key. There is no notify switch here, so a caller
  // cannot suppress this update.
  PostUpdate(o);
}
