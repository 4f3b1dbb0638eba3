// Vertex-tracker links and triple links of a mesh; camera projection of its
// vertices.
#include "mesh/meshlink.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "lens/lenseng.h"
#include "lens/lensparms.h"
#include "mesh/meshaxs.h"
#include "mesh/meshint.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// The row check comes first, so the readers built on this treat a bad mesh number as a mesh
// without links.
const ListHdr* List(const SceneDoc& doc, int32_t mesh, int32_t attr) {
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH)) return nullptr;
  if (MeshRow(doc, mesh).Type(attr) != DT_LIS) return nullptr;
  return MeshRow(doc, mesh).AnyList(attr);
}

// Copies the element out, so the result stays valid after the list is edited. The index is not
// checked here; callers do that.
template <typename T>
T Elem(const ListHdr* l, int32_t n) {
  T v;
  std::memcpy(&v, l->Elem(n), sizeof v);
  return v;
}

// The order of the tracker links: by shot, then by vertex. The tracker number takes no part in it.
// Insertion, search and the range removals all rely on this order.
bool Below(int32_t s, int32_t v, const VertexTrackerLink& k) { return s < k.sh || (s == k.sh && v < k.v); }
bool Same(int32_t s, int32_t v, const VertexTrackerLink& k) { return s == k.sh && v == k.v; }

// Deletes, last to first, the triple links for which drop answers true.
template <typename F>
void DropTripleLinks(SceneDoc& doc, int32_t mesh, F drop) {
  const ListHdr* l = List(doc, mesh, MESH_TRILINK);
  if (!l) return;
  for (int32_t i = l->Count() - 1; i >= 0; --i) {
    // Fetched again on each step because a removal may have changed or replaced the list. Going
    // backwards keeps the indices still to be visited valid.
    l = List(doc, mesh, MESH_TRILINK);
    if (drop(Elem<TripleLink>(l, i))) MeshEdit(doc, mesh).RemoveTripleLinks(i, 1);
  }
}


}  // namespace

int32_t NVLinks(const SceneDoc& doc, int32_t mesh) {
  const ListHdr* l = List(doc, mesh, MESH_TRACKER_LINK);
  return l ? l->Count() : 0;
}

VertexTrackerLink GetVLink(const SceneDoc& doc, int32_t mesh, int32_t n) {
  const ListHdr* l = List(doc, mesh, MESH_TRACKER_LINK);
  if (!l || n < 0 || n >= l->Count()) return VertexTrackerLink{};
  return Elem<VertexTrackerLink>(l, n);
}

int32_t NTripleLinks(const SceneDoc& doc, int32_t mesh) {
  const ListHdr* l = List(doc, mesh, MESH_TRILINK);
  return l ? l->Count() : 0;
}

TripleLink GetTripleLink(const SceneDoc& doc, int32_t mesh, int32_t n) {
  const ListHdr* l = List(doc, mesh, MESH_TRILINK);
  // An index out of range answers a link of -1 numbers, which matches no real tracker, shot or
  // vertex.
  TripleLink k{-1, -1, {-1, -1, -1}, {0, 0, 0}};
  if (!l || n < 0 || n >= l->Count()) return k;
  return Elem<TripleLink>(l, n);
}

void AddTripleLink(SceneDoc& doc, int32_t mesh, const TripleLink& k) {
  const int32_t n = NTripleLinks(doc, mesh);
  // Setting the element at the current count appends it.
  MeshEdit(doc, mesh).SetTripleLink(n, k);
}

// A link's shot is that of the object the tracker belongs to; -1 when the tracker or its object
// does not exist.
int32_t TrackerLinkShot(const SceneDoc& doc, int32_t tracker) {
  if (tracker < 0 || tracker >= TableRows(doc, A_TRACKER)) return -1;
  const int32_t o = TrackerRow(doc, tracker).Int(TRACKER_OBJ, 0);
  if (o < 0 || o >= TableRows(doc, A_OBJECT)) return -1;
  return ObjectRow(doc, o).Int(OBJ_SHOT, 0);
}

// With exact, answers the link's index or -1. Without it, answers the index of the link or the
// place to insert it, which may be the count but is never -1. In (0,2), (0,5), (1,3) the key (0,4)
// gives 1 and the key (2,0) gives 3.
int32_t FindMeshVLink(const SceneDoc& doc, int32_t mesh, int32_t shot, int32_t vertex, bool exact) {
  const ListHdr* l = List(doc, mesh, MESH_TRACKER_LINK);
  const int32_t n = l ? l->Count() : 0;
  if (n == 0) return exact ? -1 : 0;
  const VertexTrackerLink first = Elem<VertexTrackerLink>(l, 0);
  // The first link is settled before the loop, since mid is never 0 there. From here on the key
  // lies above lo and below hi, with hi = n standing for the end.
  if (Below(shot, vertex, first)) return exact ? -1 : 0;
  if (Same(shot, vertex, first)) return 0;
  int32_t lo = 0, hi = n;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    const VertexTrackerLink k = Elem<VertexTrackerLink>(l, mid);
    if (Same(shot, vertex, k)) return mid;
    if (Below(shot, vertex, k))
      hi = mid;
    else
      lo = mid;
  }
  return exact ? -1 : hi;
}

int32_t TrkVLink(const SceneDoc& doc, int32_t mesh, int32_t shot, int32_t vertex) {
  const int32_t i = FindMeshVLink(doc, mesh, shot, vertex, false);
  // An inexact search can answer the count, which has no element to compare.
  if (i >= NVLinks(doc, mesh)) return -1;
  const VertexTrackerLink k = GetVLink(doc, mesh, i);
  return Same(shot, vertex, k) ? k.tk : -1;
}

void SetMeshVLink(SceneDoc& doc, int32_t mesh, int32_t vertex, int32_t tracker) {
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH)) return;
  const int32_t s = TrackerLinkShot(doc, tracker);
  const int32_t i = FindMeshVLink(doc, mesh, s, vertex, false);
  const int32_t n = NVLinks(doc, mesh);
  const VertexTrackerLink k{s, vertex, tracker};
  // Keeps one link per shot and vertex: a different link at the place is pushed up by the
  // insertion, an equal key is overwritten with the new tracker, and a place at the end is
  // appended by the set. Inserting keeps the list sorted.
  if (i < n && !Same(s, vertex, GetVLink(doc, mesh, i)))
    MeshEdit(doc, mesh).InsertTrackerLink(i, k);
  else
    MeshEdit(doc, mesh).SetTrackerLink(i, k);
}

void RemoveMeshVLink(SceneDoc& doc, int32_t mesh, int32_t vertex, int32_t shot) {
  const int32_t i = FindMeshVLink(doc, mesh, shot, vertex, true);
  if (i >= 0) MeshEdit(doc, mesh).RemoveTrackerLinks(i, 1);
}

void RemoveVertexLinks(SceneDoc& doc, int32_t mesh, int32_t vertex) {
  const int32_t shots = TableRows(doc, A_SHOT);
  // The list is ordered by shot first, so one vertex's links are scattered and are looked up shot
  // by shot.
  for (int32_t s = 0; s < shots; ++s) RemoveMeshVLink(doc, mesh, vertex, s);
  DropTripleLinks(doc, mesh, [vertex](const TripleLink& k) {
    return k.v[0] == vertex || k.v[1] == vertex || k.v[2] == vertex;
  });
}

void RemoveShotLinks(SceneDoc& doc, int32_t shot, int32_t mesh) {
  // A negative mesh means all meshes.
  const int32_t lo = mesh < 0 ? 0 : mesh;
  const int32_t hi = mesh < 0 ? TableRows(doc, A_MESH) : mesh + 1;
  for (int32_t m = lo; m < hi; ++m) {
    // The shot's links form one run, from the place of vertex 0 in this shot to that of vertex 0
    // in the next. For links in shots 0, 1, 1, 2, shot 1 gives b = 1 and e = 3, so two go in one
    // edit.
    const int32_t b = FindMeshVLink(doc, m, shot, 0, false);
    const int32_t e = FindMeshVLink(doc, m, shot + 1, 0, false);
    if (e > b) MeshEdit(doc, m).RemoveTrackerLinks(b, e - b);
    DropTripleLinks(doc, m, [shot](const TripleLink& k) { return k.sh == shot; });
  }
}

void RemoveTrackerLinks(SceneDoc& doc, int32_t tracker) {
  // The shot narrows the search, so this must run while the tracker still has its row and object.
  // The triple links are matched by tracker number alone.
  const int32_t s = TrackerLinkShot(doc, tracker);
  const int32_t meshes = TableRows(doc, A_MESH);
  for (int32_t m = 0; m < meshes; ++m) {
    const int32_t b = FindMeshVLink(doc, m, s, 0, false);
    for (int32_t i = FindMeshVLink(doc, m, s + 1, 0, false) - 1; i >= b; --i)
      if (GetVLink(doc, m, i).tk == tracker) MeshEdit(doc, m).RemoveTrackerLinks(i, 1);
    DropTripleLinks(doc, m, [tracker](const TripleLink& k) { return k.tk == tracker; });
  }
}

void DeleteVLinks(SceneDoc& doc, int32_t mesh) {
  const int32_t n = NVLinks(doc, mesh);
  if (n > 0) MeshEdit(doc, mesh).RemoveTrackerLinks(0, n);
  const int32_t t = NTripleLinks(doc, mesh);
  if (t > 0) MeshEdit(doc, mesh).RemoveTripleLinks(0, t);
}

// The map gives each old tracker number its new one, or -1 when it is gone. Numbers outside the
// map count as gone too, and their links are removed.
void RemapLinkTrackers(SceneDoc& doc, const int32_t* map, int32_t mapLen) {
  auto mapped = [&](int32_t t) { return t >= 0 && t < mapLen ? map[t] : -1; };
  const int32_t meshes = TableRows(doc, A_MESH);
  for (int32_t m = 0; m < meshes; ++m) {
    for (int32_t i = NVLinks(doc, m) - 1; i >= 0; --i) {
      VertexTrackerLink k = GetVLink(doc, m, i);
      const int32_t t = mapped(k.tk);
      if (t < 0) {
        MeshEdit(doc, m).RemoveTrackerLinks(i, 1);
      } else if (t != k.tk) {
        // The tracker is not part of the sort key, so rewriting it in place keeps the list
        // ordered.
        k.tk = t;
        MeshEdit(doc, m).SetTrackerLink(i, k);
      }
    }
    for (int32_t i = NTripleLinks(doc, m) - 1; i >= 0; --i) {
      TripleLink k = GetTripleLink(doc, m, i);
      const int32_t t = mapped(k.tk);
      if (t < 0) {
        MeshEdit(doc, m).RemoveTripleLinks(i, 1);
      } else if (t != k.tk) {
        k.tk = t;
        MeshEdit(doc, m).SetTripleLink(i, k);
      }
    }
  }
}

void UpdateMeshFromLinks(SceneDoc& doc, int32_t mesh, int32_t shot, int32_t frame) {
  const int32_t n = NVLinks(doc, mesh);
  const int32_t nv = NMeshVtx(doc, mesh);
  for (int32_t i = 0; i < n; ++i) {
    const VertexTrackerLink k = GetVLink(doc, mesh, i);
    if (k.sh != shot || k.v < 0 || k.v >= nv) continue;
    Vector p;
    // A tracker without a solved position at this frame leaves its vertex where it is.
    if (!CurrentObjHooks().TrkSolvedWorld(doc, k.tk, frame, p)) continue;
    SetMeshVtxWorld(doc, mesh, k.v, p, frame);
  }
  // One update after the loop covers all the moved vertices.
  if (n > 0) UpdateVtxs(doc, mesh);
}

// ---- projection ----

CameraProjection::CameraProjection() = default;
CameraProjection::~CameraProjection() = default;

namespace {

int32_t RootObject(const SceneDoc& doc, int32_t o) {
  const int32_t n = TableRows(doc, A_OBJECT);
  // The chain ends at an object that is its own parent or whose parent is not a row. The guard
  // allows at most one step per object, so a cycle of parents cannot loop for ever.
  for (int32_t guard = 0; guard < n && o >= 0 && o < n; ++guard) {
    const int32_t p = ObjectRow(doc, o).Int(OBJ_PARENT, 0);
    if (p == o || p < 0 || p >= n) return o;
    o = p;
  }
  return o;
}

}  // namespace

// The pose and shot come from the camera or, with rootPose, from its root object, while field of
// view, lens and anamorphic distance are always the root's. A bad camera or shot answers false
// before any member is changed.
bool CameraProjection::Setup(SceneDoc& doc, int32_t mesh, int32_t camera, int32_t frame, bool rootPose) {
  if (camera < 0 || camera >= TableRows(doc, A_OBJECT)) return false;
  const int32_t root = RootObject(doc, camera);
  const int32_t poser = rootPose ? root : camera;
  const int32_t shot = ObjectRow(doc, poser).Int(OBJ_SHOT, 0);
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  KeyedTransform pose;
  // A missing pose does not make the call fail; it is recorded for the caller to look at.
  poseValid = GetObjTransform(doc, poser, frame, pose, 2) != 0;
  Transform W;  // world points for mesh -1
  scale_ = Vector(1, 1, 1);
  if (mesh >= 0) {
    W = GetMeshWTrans(doc, mesh, frame);
    scale_ = GetMeshScale(doc, mesh);
  }
  // Points are row vectors multiplied from the left, so this goes from mesh to world and then into
  // the camera. The mesh scale is kept apart and applied first, in ToCamera.
  meshToCam = W * Transform::Inverse(pose.xf);
  // Older shots have no 360-degree mode: perspective.
  spherical = doc.GetSafeType(A_SHOT, shot, SHOT_360VR) == DT_INT && (ShotRow(doc, shot).Int(SHOT_360VR, 0) & 1) != 0;
  aspect = ShotRow(doc, shot).Aspect(0.0);
  double f = 0;
  // The field-of-view history is used when it has any entry, else the seed value.
  if (doc.GetSafeCount(A_OBJECT, root, OBJ_FOVHIST) > 0)
    GetObjFovHistKey(doc, root, frame, f);
  else
    GetObjFovSeedKey(doc, root, frame, f);
  fov = f;
  anaDist = GetObjAnaDist(doc, root, frame);
  SolverLensParms parms;
  GetObjLensModel(doc, root, frame, parms);
  // The lens engine takes the aspect, so that has to be read beforehand.
  lens_ = std::make_unique<SolverLensEng>(parms, aspect);
  return true;
}

Vector CameraProjection::ToCamera(const Vector& p) const { return CompMul(p, scale_) * meshToCam; }

Point CameraProjection::PerspectiveUV(const Vector& c, bool distort) const {
  // The camera looks along -z, so D is the depth and f * D is half the view's width there. With a
  // 90 degree field f is 1, and a point at x = 1, z = -2 lands at u = 0.5. Up gives negative v,
  // and anaDist is added to the depth for v only.
  const double f = std::tan(fov / 2), D = -c.z;
  Point uv(c.x / (f * D), -aspect * c.y / (f * (D + anaDist)));
  if (distort && lens_ && !lens_->noDistortion) uv = lens_->Distort(uv, 1.0 / f);
  return uv;
}

bool CameraProjection::ProjectUV(const Vector& p, Point& uv, bool distort) const {
  const Vector c = ToCamera(p);
  if (spherical) {
    const Point st = ProjectST(p, distort);
    // Turns the 0 to 1 image position back into -1 to 1 with up negative, matching the perspective
    // form. Every direction is visible in a spherical image, so nothing is rejected.
    uv = Point(st.x * 2 - 1, (0.5 - st.y) * 2);
    return true;
  }
  const double D = -c.z;
  // Keeps the divisions in PerspectiveUV to positive depths. Written as negated comparisons so
  // that a NaN is refused as well; uv is left untouched on false.
  if (!(D > 0) || !(D + anaDist > 0)) return false;
  uv = PerspectiveUV(c, distort);
  return true;
}

Point CameraProjection::ProjectST(const Vector& p, bool distort) const {
  const Vector c = ToCamera(p);
  if (spherical) {
    const double pi = std::numbers::pi;
    // Straight ahead gives az = 0 and s = 0.5, a point directly to the right gives s = 0.75, and
    // straight up gives t = 1.
    const double az = std::atan2(c.x, -c.z), el = std::atan2(c.y, std::sqrt(c.x * c.x + c.z * c.z));
    return Point((az + pi) / (2 * pi), 0.5 + el / pi);
  }
  const Point uv = PerspectiveUV(c, distort);
  // Maps u from -1..1 to 0..1 and flips v, so the top of the image, v = -1, becomes t = 1.
  return Point(uv.x * 0.5 + 0.5, 0.5 - uv.y * 0.5);
}

void ApplyCameraMap(SceneDoc& doc, int32_t mesh, int32_t camera, int32_t frame) {
  CameraProjection cp;
  if (mesh < 0 || !cp.Setup(doc, mesh, camera, frame, true)) return;
  const int32_t n = NMeshVtx(doc, mesh);
  // Distortion is applied so that the coordinates match the image as the lens recorded it. When
  // Setup fails, the existing coordinates stay.
  for (int32_t v = 0; v < n; ++v) SetMeshTexCo(doc, mesh, v, cp.ProjectST(GetMeshVtx(doc, mesh, v), true));
  UpdateTexCos(doc, mesh);
}

void MeshImageBounds(SceneDoc& doc, int32_t mesh, int32_t camera, int32_t frame, double rect[4]) {
  // Starts inside out so that the first point sets all four sides; the order is least s, least t,
  // greatest s, greatest t. Without a camera or vertices it stays that way, so rect[0] > rect[2]
  // tells of an empty result.
  rect[0] = rect[1] = 1e30;
  rect[2] = rect[3] = -1e30;
  CameraProjection cp;
  if (mesh < 0 || !cp.Setup(doc, mesh, camera, frame, true)) return;
  const int32_t n = NMeshVtx(doc, mesh);
  for (int32_t v = 0; v < n; ++v) {
    // The bounds are taken without lens distortion, unlike the coordinates ApplyCameraMap stores.
    const Point st = cp.ProjectST(GetMeshVtx(doc, mesh, v), false);
    rect[0] = std::min(rect[0], st.x);
    rect[1] = std::min(rect[1], st.y);
    rect[2] = std::max(rect[2], st.x);
    rect[3] = std::max(rect[3], st.y);
  }
}

}  // namespace zv
