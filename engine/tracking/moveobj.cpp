// Moving an object's solution in the scene document.
#include "tracking/moveobj.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "bundle/movexform.h"
#include "foundation/str.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkrec.h"

namespace zv {

namespace {

MoveObjHooks gDefaultHooks;
// Never null, because SetMoveObjHooks puts the default in place of null. The pointer does not own
// its object, so installed hooks must outlive their installation.
MoveObjHooks* gHooks = &gDefaultHooks;

// Table rows may be something other than nodes, so loops over a whole table need this check as
// well as the range.
bool RowOk(const SceneDoc& doc, int32_t table, int32_t r) {
  return r >= 0 && r < TableRows(doc, table) && doc.GetSafeType(table, r) == DT_NOD;
}
// A camera is an object that is its own parent. A missing parent value defaults to o and so counts
// as a camera too.
bool IsCam(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_PARENT, o) == o; }

// Pose at f: solved when the object has solved samples, else seed.
Transform BestPose(const SceneDoc& doc, int32_t o, int32_t f) {
  KeyedTransform k;
  GetObjTransform(doc, o, f, k, 2);
  return k.xf;
}

// Every valid sample of the path (0 solved, 1 seed) of o becomes f(sample).
template <class F>
void MovePath(SceneDoc& doc, int32_t o, int32_t choice, const Transform& T, F f) {
  const ObjectRow r(doc, o);
  if (r.Type(choice == 1 ? OBJ_PATHSEED : OBJ_PATHHIST) != DT_LIS) return;
  // Limited by both the shot's length and the samples stored, so neither is overrun.
  const int32_t n = std::min(ObjShotFrames(doc, o), choice == 1 ? r.SeedPathCount() : r.PathCount());
  const bool pure = PureTranslation(T);
  for (int32_t j = 0; j < n; ++j) {
    KeyedTransform k;
    GetObjTransform(doc, o, j, k, choice);
    if (!k.valid) continue;
    k.xf = f(j, k.xf);
    // A turn mixes the axes, so a key cannot go on leaving out single channels and its skip flags
    // are cleared. A pure translation keeps the channels apart and the flags stay.
    if (!pure) k.keytypes &= ~PATH_KEY_SKIP_ALL;
    SetObjTransform(doc, o, j, k, choice);
  }
  // Runs once, after all samples are written, so the refill works from moved keys only.
  FillObjPathFromKeys(doc, o, choice == 1, false);
}

// The solved path when it has samples, then the seed path.
template <class F>
void MovePaths(SceneDoc& doc, int32_t o, const Transform& T, F f) {
  if (ObjHasPath(doc, o, false)) MovePath(doc, o, 0, T, f);
  MovePath(doc, o, 1, T, f);
}

// Moves the solved position, the path keys and the seed of each tracker of o by p -> p * R * x +
// origin. With x = 2, no turn and origin (0,0,5), the point (1,0,0) goes to (2,0,5). Far trackers
// hold a direction instead of a place, so their positions are only rotated.
void MoveTrackers(SceneDoc& doc, int32_t o, double x, const Transform& Tp) {
  Transform R = Tp;
  R.SetRow(3, Vector());
  auto point = [&](const Vector& p) { return RotateVector(p, R) * x + Tp.Origin(); };
  const int32_t nt = ObjectRow(doc, o).ListCount(OBJ_TRACKERS);
  for (int32_t i = 0; i < nt; ++i) {
    const int32_t t = ObjectRow(doc, o).Tracker(i);
    if (!RowOk(doc, A_TRACKER, t)) continue;
    if (TrackerRow(doc, t).SolvedState() == 1 && !TrackerRow(doc, t).Zwt()) {
      const Vector p = TrackerRow(doc, t).SolvedPos();
      TrackerEdit(doc, t).SetSolvedPos(TrackerRow(doc, t).GotFar() ? RotateVector(p, R) : point(p));
      // Written after the position, so the row ends in state 1 whatever the position setter did to
      // it.
      TrackerEdit(doc, t).SetSolvedState(1);
    }
    const int32_t n = TrackerRow(doc, t).PathCount();
    for (int32_t j = 0; j < n; ++j) {
      IndividKey k = TrackerRow(doc, t).PathKey(j);
      if (!k.flag) continue;
      const Vector q = point(Vector(k.x, k.y, k.z));
      k.x = static_cast<float>(q.x), k.y = static_cast<float>(q.y), k.z = static_cast<float>(q.z);
      TrackerEdit(doc, t).SetPathKey(j, k);
    }
    // Other trackers keep their seed position. All three low lock bits are needed: a value of 3
    // does not qualify, 7 does.
    if (TrackerRow(doc, t).IsSeed() || (TrackerRow(doc, t).AxisLocks() & 7) == 7) {
      const Vector p = TrackerRow(doc, t).SeedPos();
      TrackerEdit(doc, t).SetSeedPos(TrackerRow(doc, t).WantFar() ? RotateVector(p, R) : point(p));
    }
  }
}

// Exact comparison without a tolerance, so even the smallest change of placement counts as a
// difference.
bool SameNumbers(const Transform& a, const Transform& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      if (a.m[i][j] != b.m[i][j]) return false;
  return true;
}

bool IsTrackerMesh(const SceneDoc& doc, int32_t m) {
  if (MeshRow(doc, m).Type(MESH_TYPE) != DT_STR) return false;
  Str s = MeshRow(doc, m).Text(MESH_TYPE);
  return std::strcmp(s.Text(), "TrackerMesh") == 0;
}

void ScaleAnaDist(SceneDoc& doc, int32_t o, double x) {
  const ObjectRow r(doc, o);
  if (!r.HasAnaDistKeys()) return;
  const int32_t n = r.AnaDistKeyCount();
  GenKeyCurve c(&doc, 1, A_OBJECT, o, OBJ_ANADIST);
  // All values are read before any is written, because SetKey1 changes the same curve that Eval1
  // reads.
  std::vector<std::pair<int32_t, double>> keys;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t frame = r.AnaDistKey(k).frame;
    keys.emplace_back(frame, c.Eval1(frame));
  }
  for (auto [f, v] : keys) c.SetKey1(f, v * x);
}

// Carries one move through the scene by recursion. Move deals with partner and linked cameras
// first, then with o's paths, trackers and meshes, and last with dependent objects and hierarchy
// children. Entries are never removed from moving, so Move handles an object at most once however
// many routes lead to it.
struct Mover {
  SceneDoc& doc;
  MoveObjHooks& geoh;  // the hierarchy children's scaling and re-solves
  std::vector<int32_t> moving;  // objects moved in this call, against link cycles

  void Move(int32_t o, int32_t a, double x, const Transform& T, int32_t flags, int32_t moveAllMeshes) {
    if (!RowOk(doc, A_OBJECT, o)) return;
    if (std::find(moving.begin(), moving.end(), o) != moving.end()) return;
    moving.push_back(o);
    if (!(flags & kMoveNoPartner)) {
      const int32_t p = StereoPartnerObject(doc, o);
      // kMoveNoPartner stops the partner from following its own partner back to o.
      if (p >= 0 && p != o) Move(p, a, x, T, flags | kMoveNoPartner | kMoveSecondary, moveAllMeshes);
    }
    // Strips the two modifier bits so that mode compares with the plain values: 0x3002 becomes 2,
    // kMoveLocal.
    const int32_t mode = flags & ~(kMoveNoPartner | kMoveSecondary);
    const bool camera = IsCam(doc, o);
    if (camera)
      for (int32_t c = 0; c < TableRows(doc, A_OBJECT); ++c) {
        if (c == o || !RowOk(doc, A_OBJECT, c) || !IsCam(doc, c) || SceneLinkedObject(doc, c) != o) continue;
        // A camera paired with o is left to the partner step above.
        if (StereoPartnerObject(doc, c) == o) continue;
        Move(c, a, x, T, mode | kMoveSecondary, moveAllMeshes);
      }

    // The transform of o's own coordinates.
    Transform Tp = T;
    // A moving object's data is in its own coordinates. For a world move, Tp goes out to the world
    // through the pose P at frame a, applies scale and T, and returns through the inverse of P;
    // with x = 1 and identity T that cancels to identity. Otherwise P * T makes the world position
    // at that frame, mapped by T, the new local one.
    if (!camera && mode != kMoveLocal) {
      const Transform P = BestPose(doc, o, a);
      Tp = mode == kMoveWorld ? ScaleThen(P, x, T) * Transform::Inverse(P) : P * T;
    }

    // World placements of the meshes before anything changes.
    const int32_t nm = TableRows(doc, A_MESH);
    // Taken before the paths change, because a mesh hanging on the object is carried along with
    // it. Meshes that are to stay are put back from this copy.
    std::vector<Transform> before(static_cast<size_t>(nm));
    for (int32_t m = 0; m < nm; ++m)
      if (RowOk(doc, A_MESH, m)) before[static_cast<size_t>(m)] = GetMeshWTrans(doc, m, a);

    if (mode != kMoveLocal) {
      if (camera) {
        MovePaths(doc, o, Tp, [&](int32_t, const Transform& P) { return ScaleThen(P, x, Tp); });
      } else {
        const int32_t parent = ObjectRow(doc, o).Int(OBJ_PARENT, o);
        // C * Inverse(P) is the parent camera's pose as seen from the object. That pose is moved
        // like the object's trackers, and the new path sample is solved from it, so camera and
        // points keep their relation in each frame. With x = 1 and identity Tp, Inverse(V) * C
        // gives P back.
        MovePaths(doc, o, Tp, [&](int32_t j, const Transform& P) {
          const Transform C = BestPose(doc, parent, j);
          const Transform V = ScaleThen(C * Transform::Inverse(P), x, Tp);
          return Transform::Inverse(V) * C;
        });
      }
    }

    MoveTrackers(doc, o, x, Tp);

    for (int32_t m = 0; m < nm; ++m) {
      if (!RowOk(doc, A_MESH, m)) continue;
      const int32_t mp = MeshRow(doc, m).Parent();
      if (!(camera ? mp == -1 : mp == o)) continue;
      // Without a reference frame (a < 0) there is no world placement to keep, so the mesh moves.
      // Parentless meshes belong to no single camera; skipping them in secondary calls keeps them
      // from being moved once more for each camera that follows.
      const bool move = (moveAllMeshes || IsTrackerMesh(doc, m) || a < 0) && !(mp == -1 && (flags & kMoveSecondary));
      if (move) {
        // A locked mesh refuses both writes, each with its complaint.
        Transform M = GetMeshTrans(doc, m);
        if (camera) {
          M = ScaleThen(M, x, Tp);
        } else {
          M.SetRow(3, M.Origin() * x);
        }
        SetMeshTrans(doc, m, M);
        SetMeshScale(doc, m, GetMeshScale(doc, m) * x);
      } else if (!SameNumbers(GetMeshWTrans(doc, m, a), before[static_cast<size_t>(m)])) {
        SetMeshWTrans(doc, m, a, before[static_cast<size_t>(m)]);
      }
    }

    if (camera) {
      ScaleAnaDist(doc, o, x);
      for (int32_t m = 0; m < TableRows(doc, A_OBJECT); ++m) {
        if (m == o || !RowOk(doc, A_OBJECT, m) || ObjectRow(doc, m).Int(OBJ_PARENT, m) != o) continue;
        // The call scales the moving object's contents in its own coordinates, leaving its path
        // alone. The path is then moved in world space by the camera's own Tp, so the two together
        // match the camera's move.
        Move(m, a, x, Transform(), kMoveLocal | kMoveSecondary, 1);
        MovePaths(doc, m, Tp, [&](int32_t, const Transform& P) { return ScaleThen(P, x, Tp); });
      }
    }

    if (x != 1 && ObjectRow(doc, o).Type(OBJ_CHILDREN) == DT_LIS) {
      const int32_t n = ObjectRow(doc, o).ChildCount();
      // The children are resolved to rows before any hook runs, so edits made by a hook cannot
      // disturb the walk over the list. Children whose id finds no row are dropped.
      std::vector<int32_t> kids;
      for (int32_t i = 0; i < n; ++i) {
        const RUID id = ObjectRow(doc, o).Child(i);
        const int32_t k = id ? FindRowByRuid(doc, id, A_OBJECT, OBJ_RUID) : -1;
        if (k >= 0) kids.push_back(k);
      }
      for (int32_t k : kids) {
        geoh.ScaleGeoH(doc, k, x);
        if (a >= 0) geoh.GeoHTrackFrame(doc, k, a, -99);
      }
    }
  }
};

}  // namespace

// Follows each tracker's link to the object owning the linked tracker, ignoring links within o.
// Links into objects 4 and 4 give 4; links into 4 and 7 give -1, since there is no single answer.
int32_t SceneLinkedObject(const SceneDoc& doc, int32_t o) {
  if (!RowOk(doc, A_OBJECT, o) || ObjectRow(doc, o).Type(OBJ_TRACKERS) != DT_LIS) return -1;
  const int32_t nt = TableRows(doc, A_TRACKER);
  int32_t found = -1;
  for (int32_t i = 0; i < ObjectRow(doc, o).TrackerCount(); ++i) {
    const int32_t t = ObjectRow(doc, o).Tracker(i);
    if (!RowOk(doc, A_TRACKER, t)) continue;
    const int32_t lk = TrackerRow(doc, t).Link();
    if (lk < 0 || lk >= nt || !RowOk(doc, A_TRACKER, lk)) continue;
    const int32_t lo = TrackerRow(doc, lk).Obj();
    if (lo == o || lo < 0) continue;
    if (found < 0)
      found = lo;
    else if (lo != found)
      return -1;
  }
  return found;
}

int32_t MoveObjectScene(SceneDoc& doc, int32_t& o, int32_t frame, double x, const Transform& T, int32_t flags,
                        int32_t moveAllMeshes) {
  // A new Mover per call starts with an empty list of moved objects. An invalid o makes Move
  // return at once, and the answer is still 0.
  Mover mv{doc, CurrentMoveObjHooks(), {}};
  mv.Move(o, frame, x, T, flags, moveAllMeshes);
  return 0;
}

// The returned pointer may be the default's own address and can be passed back later to restore
// the former state.
MoveObjHooks* SetMoveObjHooks(MoveObjHooks* hooks) {
  MoveObjHooks* prev = gHooks;
  gHooks = hooks ? hooks : &gDefaultHooks;
  return prev;
}

MoveObjHooks& CurrentMoveObjHooks() { return *gHooks; }

}  // namespace zv
