// The perspective view's marks as vertex lists: grid placements and lines,
// tracker marks, paths, key crosses and wedge corners.
#include "viewmodel/perspmarks.h"

#include <cmath>
#include <vector>

#include "foundation/crash.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "viewmodel/perspview.h"

namespace {

// This value stands for no colour of its own: a tracker holding it, or lacking the colour
// attribute, gets a preference colour in PerspTrackerColorIndex.
constexpr int32_t kPrefTrkColor = 0x818283;

// The table's type is tested before its count and the count before the row, so a missing table or
// an index past the end gives false.
bool IsObj(const SceneDoc& doc, int32_t o) {
  return o >= 0 && doc.GetSafeType(A_OBJECT) == DT_NOD && o < doc.GetCount(A_OBJECT) &&
         doc.GetSafeType(A_OBJECT, o) == DT_NOD;
}

bool IsTrk(const SceneDoc& doc, int32_t t) {
  return t >= 0 && doc.GetSafeType(A_TRACKER) == DT_NOD && t < doc.GetCount(A_TRACKER) &&
         doc.GetSafeType(A_TRACKER, t) == DT_NOD;
}

// Only a stored integer counts; a missing attribute or one of another type gives dflt.
int32_t TInt(const SceneDoc& doc, int32_t t, int32_t attr, int32_t dflt) {
  return doc.GetSafeType(A_TRACKER, t, attr) == DT_INT ? doc.GetInt(A_TRACKER, t, attr) : dflt;
}

int32_t OInt(const SceneDoc& doc, int32_t o, int32_t attr, int32_t dflt) {
  return doc.GetSafeType(A_OBJECT, o, attr) == DT_INT ? doc.GetInt(A_OBJECT, o, attr) : dflt;
}

double ODbl(const SceneDoc& doc, int32_t o, int32_t attr, double dflt) {
  return doc.GetSafeType(A_OBJECT, o, attr) == DT_DBL ? doc.GetDouble(A_OBJECT, o, attr) : dflt;
}

// A negative shot gives the default, so callers can pass the result of GetObjShot straight in.
int32_t SInt(const SceneDoc& doc, int32_t s, int32_t attr, int32_t dflt) {
  return s >= 0 && doc.GetSafeType(A_SHOT, s, attr) == DT_INT ? doc.GetInt(A_SHOT, s, attr) : dflt;
}

double SDbl(const SceneDoc& doc, int32_t s, int32_t attr, double dflt) {
  return s >= 0 && doc.GetSafeType(A_SHOT, s, attr) == DT_DBL ? doc.GetDouble(A_SHOT, s, attr) : dflt;
}

bool Finite(const Vector& v) {
  // Positions beyond this are damaged values GL cannot draw sensibly.
  constexpr double kHuge = 1e30;
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) < kHuge &&
         std::fabs(v.y) < kHuge && std::fabs(v.z) < kHuge;
}

// Tests the three axis rows and the origin row; one bad row rejects the whole transform.
bool FiniteXform(const Transform& t) {
  for (int i = 0; i < 4; ++i)
    if (!Finite(t.Row(i))) return false;
  return true;
}

// Vertices are flat x, y, z triples. Narrowing is within range for points that passed Finite,
// since its 1e30 limit is below the largest float.
void Push(std::vector<float>& out, const Vector& v) {
  out.push_back(static_cast<float>(v.x));
  out.push_back(static_cast<float>(v.y));
  out.push_back(static_cast<float>(v.z));
}

}  // namespace

// ---------------------------------------------------------------- grid

Transform PerspGridPlane(int32_t kind, double p) {
  // Each entry holds the plane's two in-plane axes and then its normal. Every set is right-handed:
  // the flipped kinds 1, 3 and 5 reverse one in-plane axis along with the normal.
  static const double axes[6][3][3] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},   {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}},
  };
  // The offset p runs along this world axis (0 x, 1 y, 2 z), not along the normal: kind 1 with p =
  // 5 lies at z = 5 although its normal points to -z.
  static const int originAxis[6] = {2, 2, 1, 1, 0, 0};
  Transform t;
  if (kind < 0 || kind > 5) return t;
  for (int r = 0; r < 3; ++r) t.SetRow(r, Vector(axes[kind][r][0], axes[kind][r][1], axes[kind][r][2]));
  Vector o;
  (originAxis[kind] == 0 ? o.x : originAxis[kind] == 1 ? o.y : o.z) = p;
  t.SetRow(3, o);
  return t;
}

// Kinds 0 to 5 are fixed planes, 6 follows the view, 7 is the document's custom grid and 8 to 13
// ride on an object. The result is reset first, so each early return without a placement leaves a
// default transform.
void Perspect::GridXform(Transform& out) const {
  out = Transform();
  const int32_t kind = gridMode;
  if (kind < 0 || kind > 13) {
    AssertFailed("0", "Main/perspect", 0);
    return;
  }
  if (kind <= 5) {
    out = PerspGridPlane(kind, gridPos);
    return;
  }
  // The grid takes the view's own axes, and a positive gridPos moves it from the view's origin
  // against row 2, the direction PerspWedgeCorners also treats as forward.
  if (kind == 6) {
    out = viewXform;
    out.SetRow(3, viewXform.Origin() - gridPos * viewXform.Row(2));
    return;
  }
  if (kind == 7) {
    if (doc) out = doc->custom_grid;
    return;
  }
  // Object grids: the local plane, then the moving object's placement.
  static const int32_t local[6] = {2, 3, 0, 1, 5, 4};
  // An object that is its own parent is refused along with an invalid index.
  if (!doc || !IsObj(*doc, gridObj) || GetObjParent(*doc, gridObj) == gridObj) return;
  KeyedTransform k;
  GetObjTransform(*doc, gridObj, ViewFrame(), k, 2);
  // The plane is built in the object's space, so it stands on the left and is applied before the
  // object's placement. Kind 8, for example, uses local[0] = 2, the plane facing -y.
  out = PerspGridPlane(local[kind - 8], gridPos) * k.xf;
}

// Both lists hold vertex pairs in the z = 0 plane, spanning -W to W. With W = 100 the plain lines
// lie at 10 to 90 on both sides of zero; the centre lines and the border go to axes instead, so
// they can be drawn differently.
void PerspGridLines(double W, std::vector<float>& lines, std::vector<float>& axes) {
  lines.clear();
  axes.clear();
  const double s = W / 10;
  for (int i = -9; i <= 9; ++i) {
    if (i == 0) continue;
    Push(lines, Vector(i * s, -W, 0));
    Push(lines, Vector(i * s, W, 0));
  }
  for (int i = -9; i <= 9; ++i) {
    if (i == 0) continue;
    Push(lines, Vector(-W, i * s, 0));
    Push(lines, Vector(W, i * s, 0));
  }
  const double seg[6][4] = {{W, -W, W, W},   {0, -W, 0, W},  {-W, -W, -W, W},
                            {-W, W, W, W},   {-W, 0, W, 0},  {-W, -W, W, -W}};
  for (const auto& q : seg) {
    Push(axes, Vector(q[0], q[1], 0));
    Push(axes, Vector(q[2], q[3], 0));
  }
}

// ---------------------------------------------------------------- trackers

int32_t PerspTrackerColorIndex(const SceneDoc& doc, int32_t t, int32_t flashing, bool linked, int32_t* direct) {
  // The order of the tests is the priority: flashing beats selection, selection beats linking, and
  // linking beats the tracker's own colour. A result of -1 means the colour is in *direct, not in
  // the preferences.
  if (direct) *direct = -1;
  if (flashing >= 0) return flashing == 1 ? 78 : 79;
  if (TInt(doc, t, TRACKER_ISSEL, 0)) return 12;
  if (linked) return 212;
  const int32_t own =
      TInt(doc, t, doc.TestTaffyFlag(PERSP_TRK_ALTCOLORS) ? TRACKER_ALTCOLOR : TRACKER_COLOR, kPrefTrkColor);
  if (own != kPrefTrkColor) {
    if (direct) *direct = own & 0xFFFFFF;
    return -1;
  }
  if (TInt(doc, t, TRACKER_ISZWT, 0)) return 114;
  // Without the attribute a tracker counts as exportable.
  if (TInt(doc, t, TRACKER_EXPORTABLE, 1)) return TInt(doc, t, TRACKER_BLIP, -1) < 0 ? 13 : 115;
  return 98;
}

int32_t PerspTrackerColor(const SceneDoc& doc, int32_t t, int32_t flashing, bool linked) {
  int32_t direct = -1;
  const int32_t index = PerspTrackerColorIndex(doc, t, flashing, linked, &direct);
  return index < 0 ? direct : (PrefColor(index) & 0xFFFFFF);
}

bool Perspect::TrackerPasses(int32_t t) const {
  if (!doc || !IsTrk(*doc, t) || !TInt(*doc, t, TRACKER_SHOWN, 1)) return false;
  const int32_t obj = TInt(*doc, t, TRACKER_OBJ, -1);
  // With a locked object this test alone decides, so the selection and active-object filters below
  // do not apply.
  if (showOnlyLocked && lockObj >= 0) return obj == lockObj;
  if (!TInt(*doc, t, TRACKER_ISSEL, 0) && doc->TestTaffyFlag(PERSP_TRK_ONLY_SELECTED)) return false;
  if (doc->TestViewFlag(PERSP_VIEW_ONLY_OBJECT) && obj != doc->activeObject) return false;
  return true;
}

// Adds up to two marks for a tracker, one at its solved point and one at its seed. In select mode
// each vertex carries the tracker's index in place of a colour, so a pick can be traced back to
// the tracker.
void Perspect::AddTrackerMark(int32_t t, int32_t frame, int32_t linkedFlag) {
  if (!TrackerPasses(t)) return;
  SceneDoc& d = *doc;
  int32_t value = t;
  if (!select_mode) {
    int32_t flashing = -1;
    // A negative phase means nothing is flashing, and the list is then not searched.
    if (d.flash_phase >= 0)
      for (int32_t f : d.flash_list)
        if (f == t) flashing = d.flash_phase;
    value = PerspTrackerColor(d, t, flashing, linkedFlag != 0);
  }
  const double S = ScenePTrkSiz(d, worldSize);
  const bool asX = PrefInt(PREF_trackersAsX, 0) != 0;
  const bool dots = d.TestTaffyFlag(PERSP_TRK_DOTS);
  // These are half-extents along the view's axes, so marks face the viewer. With S = 2 the
  // triangle is 2 wide and 2 high with its tip on the point.
  const double h = asX ? 0.3 * S : 0.5 * S, v = asX ? 0.3 * S : S;
  const Vector X = viewXform.Row(0) * h, Y = viewXform.Row(1) * v;
  TrkAxs& axs = Trk(d);
  Vector P;
  // The solved mark needs both a solved position and finite coordinates; without them the seed
  // mark below can still appear.
  if (d.TestViewFlag(PERSP_VIEW_POINTS) && axs.GetTrkSolvedWorld(t, frame, P) && Finite(P)) {
    if (dots) {
      AddMarkVertex(P, value);
    } else if (asX) {
      AddMarkVertex(P + Y + X, value);
      AddMarkVertex(P - Y - X, value);
      AddMarkVertex(P - Y + X, value);
      AddMarkVertex(P + Y - X, value);
    } else {
      AddMarkVertex(P + Y + X, value);
      AddMarkVertex(P + Y - X, value);
      AddMarkVertex(P, value);
    }
  }
  if (!d.TestViewFlag(PERSP_VIEW_SEEDS) || TInt(d, t, TRACKER_OBJ, -1) != d.activeObject) return;
  // A tracker also counts as a seed when any of the low three AXLOCK bits is set and it has no
  // link.
  const bool seed = TInt(d, t, TRACKER_ISSEED, 0) != 0 ||
                    ((TInt(d, t, TRACKER_AXLOCK, 0) & 0x7) != 0 && TInt(d, t, TRACKER_LINK, -1) < 0);
  if (!seed) return;
  Vector Q;
  axs.GetTrkSeedWorld(t, frame, Q);
  if (!Finite(Q)) return;
  if (dots) {
    // The fixed seed colour must not replace the index in select mode, or the pick would name the
    // wrong tracker.
    AddMarkVertex(Q, select_mode ? value : (PrefColor(PERSP_SEED_DOT_COLOR) & 0xFFFFFF));
  } else if (asX) {
    // This is an upright plus where the solved mark is a diagonal cross, so the two can be told
    // apart.
    AddMarkVertex(Q + X, value);
    AddMarkVertex(Q - X, value);
    AddMarkVertex(Q - Y, value);
    AddMarkVertex(Q + Y, value);
  } else {
    // The triangle hangs below the point, mirroring the solved one, and both have their tip on the
    // position.
    AddMarkVertex(Q - X - Y, value);
    AddMarkVertex(Q + X - Y, value);
    AddMarkVertex(Q, value);
  }
}

// ---------------------------------------------------------------- paths and wedges

int32_t PerspPathPose(const SceneDoc& doc, int32_t object, int32_t frame, Transform& out) {
  // The flag comes back with the pose: PerspObjectPath takes 2 as a key, and PerspWedgeCorners
  // takes 0 as no usable pose.
  KeyedTransform k;
  GetObjTransform(doc, object, frame, k, 3);
  out = k.xf;
  return k.valid;
}

bool PerspObjectPath(const SceneDoc& doc, int32_t object, int32_t mode, int32_t sel, std::vector<Vector>& verts,
                     std::vector<Vector>& keys) {
  verts.clear();
  keys.clear();
  // Mode 1 accepts any valid object, mode 2 only the selected one, and mode 3 the selected one and
  // its descendants.
  if (mode <= 0 || mode > 3 || !IsObj(doc, object)) return false;
  if (mode >= 2 && object != sel) {
    if (mode == 2 || sel < 0) return false;
    // Mode 3: only objects below the selection.
    bool below = false;
    int32_t o = object;
    // The step limit ends the walk if the parent links form a loop; a root is recognised by being
    // its own parent.
    for (int32_t steps = 0; steps <= doc.GetCount(A_OBJECT) && IsObj(doc, o); ++steps) {
      const int32_t p = GetObjParent(doc, o);
      if (p == o) break;
      if (p == sel) {
        below = true;
        break;
      }
      o = p;
    }
    if (!below) return false;
  }
  const int32_t shot = GetObjShot(doc, object);
  // The defaults make an object without a shot an empty range, 0 to -1, which returns false below.
  const int32_t a = SInt(doc, shot, SHOT_START, 0), b = SInt(doc, shot, SHOT_END, -1);
  if (b < a) return false;
  for (int32_t f = a; f <= b; ++f) {
    Transform t;
    const int32_t flag = PerspPathPose(doc, object, f, t);
    const Vector o = t.Origin();
    // Skipped frames leave no gap, so an index into verts is not a frame offset.
    if (!Finite(o)) continue;
    verts.push_back(o);
    if (flag == 2) keys.push_back(o);
  }
  return !verts.empty();
}

bool PerspShowsKeys(const SceneDoc& doc, int32_t object) {
  return doc.show_seed_keys && IsObj(doc, object) && !ObjHasPath(doc, object, false);
}

void PerspKeyCrosses(const std::vector<Vector>& keys, double k, const Vector& X, const Vector& Y,
                     std::vector<float>& out) {
  out.clear();
  // The arms are the diagonals of X and Y, so each key yields two crossing segments, four vertices
  // in all.
  const Vector a = (X + Y) * k, b = (X - Y) * k;
  for (const Vector& P : keys) {
    Push(out, P + a);
    Push(out, P - a);
    Push(out, P + b);
    Push(out, P - b);
  }
}

bool PerspWedgeCorners(const SceneDoc& doc, int32_t camera, int32_t frame, Vector& origin, Vector corners[4]) {
  if (!IsObj(doc, camera)) return false;
  Transform xf;
  if (!PerspPathPose(doc, camera, frame, xf) || !FiniteXform(xf)) return false;
  double f = 0;
  const int32_t ok = ObjUsesSeedFov(doc, camera) ? GetObjFovSeedKey(doc, camera, frame, f)
                                                 : GetObjFovHistKey(doc, camera, frame, f);
  // The angle is in radians and must lie strictly between 0 and pi, which keeps the tangent of its
  // half positive.
  if (!ok || !std::isfinite(f) || f <= 0 || f >= M_PI) return false;
  const double a = SDbl(doc, GetObjShot(doc, camera), SHOT_ASPECT, 0);
  if (!std::isfinite(a) || a <= 0) return false;
  const double L = ODbl(doc, camera, OBJ_WLDSZ, 0);
  if (!std::isfinite(L)) return false;
  const double t = std::tan(f / 2);
  // At unit distance the half-width is t and the half-height t / a. The corners run round the
  // rectangle, so consecutive ones share an edge.
  const double dir[4][2] = {{-t, t / a}, {-t, -t / a}, {t, -t / a}, {t, t / a}};
  origin = xf.Origin();
  for (int i = 0; i < 4; ++i) {
    // Dividing by n puts each corner at distance L along its ray, not at depth L. For a 90 degree
    // angle and a = 2, t is 1, n is 1.5, and L = 3 gives a depth of 2.
    const double n = std::sqrt(dir[i][0] * dir[i][0] + dir[i][1] * dir[i][1] + 1);
    const Vector c = xf.Row(0) * (dir[i][0] / n) + xf.Row(1) * (dir[i][1] / n) - xf.Row(2) * (1 / n);
    corners[i] = origin + c * L;
  }
  return true;
}
