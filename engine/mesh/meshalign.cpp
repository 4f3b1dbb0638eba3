// Alignment of a mesh and its linked solved trackers.
#include "mesh/meshalign.h"

#include <cmath>
#include <vector>

#include "foundation/str.h"
#include "mesh/meshaxs.h"
#include "mesh/meshlink.h"
#include "numeric/eigensym.h"
#include "numeric/matrix.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// Fits a mesh to the solved trackers linked to it, or moves an object's scene to fit the mesh.
// AlignViaLinks drives the work: FitMeshToLinks gathers tracker and mesh point pairs, solves for
// scale, rotation and shift, and applies them to one side. In per-axis mode LinkScaleRatios then
// measures the remaining stretch and the fit is repeated until it settles. StoreLinkConstraints
// comes last, because it writes seeds from the mesh's final placement. Scene moves go through a
// replaceable hook object shared by the whole program.
MeshAlignHooks gDefaultHooks;
MeshAlignHooks* gHooks = &gDefaultHooks;

bool Solved(const SceneDoc& doc, int32_t t) {
  return t >= 0 && t < TableRows(doc, A_TRACKER) && TrackerRow(doc, t).SolvedState() != 0;
}

// One correspondence: T comes from the tracker and V from the mesh. Both must be in the same
// space, world for the fit and unscaled mesh space for the scale ratios.
struct Pair {
  Vector T, V;
};

bool VertexOk(int32_t v, int32_t nv) { return v >= 0 && v < nv; }

// Appends one pair per usable link, in world space at the given frame. Links with an unsolved
// tracker, an out-of-range vertex or no world position are skipped silently, so callers must check
// how many pairs they got.
void CollectPairs(SceneDoc& doc, int32_t mesh, int32_t frame, std::vector<Pair>& out) {
  const int32_t nv = NMeshVtx(doc, mesh);
  for (int32_t i = 0; i < NVLinks(doc, mesh); ++i) {
    const VertexTrackerLink k = GetVLink(doc, mesh, i);
    if (!Solved(doc, k.tk) || !VertexOk(k.v, nv)) continue;
    Vector T;
    if (!CurrentObjHooks().TrkSolvedWorld(doc, k.tk, frame, T)) continue;
    out.push_back({T, GetMeshVtxWorld(doc, mesh, k.v, frame)});
  }
  for (int32_t i = 0; i < NTripleLinks(doc, mesh); ++i) {
    const TripleLink k = GetTripleLink(doc, mesh, i);
    if (!Solved(doc, k.tk) || !VertexOk(k.v[0], nv) || !VertexOk(k.v[1], nv) || !VertexOk(k.v[2], nv)) continue;
    Vector T;
    if (!CurrentObjHooks().TrkSolvedWorld(doc, k.tk, frame, T)) continue;
    Vector V;
    // The linked point is the weighted sum of the three vertices: weights 0.5, 0.5, 0 give the
    // midpoint of the first two.
    for (int e = 0; e < 3; ++e) V += GetMeshVtxWorld(doc, mesh, k.v[e], frame) * static_cast<double>(k.abc[e]);
    out.push_back({T, V});
  }
}

// The rotation of unit quaternion (q0 scalar) applied to column vectors, as a
// transform of row vectors (rows: the columns of R).
Transform QuatRotation(double q0, double q1, double q2, double q3) {
  double R[3][3] = {{q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 - q0 * q3), 2 * (q1 * q3 + q0 * q2)},
                    {2 * (q1 * q2 + q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 - q0 * q1)},
                    {2 * (q1 * q3 - q0 * q2), 2 * (q2 * q3 + q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3}};
  Transform t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = R[j][i];
  return t;
}

Transform RotationOnly(const Transform& a) {
  Transform r = a;
  r.SetRow(3, Vector());
  return r;
}

}  // namespace

// Default move: scales every valid pose origin and each tracker position by factor, then applies
// m. Poses and points must get the same steps in the same order, or the points would shift
// relative to the camera.
int32_t MeshAlignHooks::MoveObjectScene(SceneDoc& doc, int32_t object, int32_t frame, double factor,
                                        const Transform& m, int32_t flags, int32_t moveMeshes) {
  (void)frame, (void)flags, (void)moveMeshes;
  if (object < 0 || object >= TableRows(doc, A_OBJECT)) return 0;
  // Poses: the camera-to-world transform X becomes X scaled at its origin and
  // followed by m.
  for (int32_t attr : {OBJ_PATHSEED, OBJ_PATHHIST}) {
    const int32_t n = ObjectRow(doc, object).ListCount(attr);
    for (int32_t f = 0; f < n; ++f) {
      KeyedTransform k;
      GetObjTransform(doc, object, f, k, attr == OBJ_PATHSEED ? 1 : 0);
      if (!k.valid) continue;
      Transform x = k.xf;
      // Scaling touches the origin row alone, leaving the orientation rows unscaled: with factor
      // 0.5 an origin of (10, 0, 0) becomes (5, 0, 0) before m acts.
      x.SetRow(3, x.Origin() * factor);
      k.xf = x * m;
      SetObjTransform(doc, object, f, k, attr == OBJ_PATHSEED ? 1 : 0);
    }
  }
  const int32_t nt = ObjectRow(doc, object).TrackerCount();
  for (int32_t i = 0; i < nt; ++i) {
    const int32_t t = ObjectRow(doc, object).Tracker(i);
    if (t < 0 || t >= TableRows(doc, A_TRACKER)) continue;
    const TrackerRow r(doc, t);
    const Vector seed = r.SeedPos() * factor * m, solved = r.SolvedPos() * factor * m;
    TrackerEdit(doc, t).SetSeedPos(seed);
    TrackerEdit(doc, t).SetSolvedPos(solved);
  }
  return 0;
}

MeshAlignHooks* SetMeshAlignHooks(MeshAlignHooks* hooks) {
  // Null stands for the built-in hooks, so passing the returned value back later restores whatever
  // was active. The pointer is kept without ownership and must stay valid while installed.
  MeshAlignHooks* prev = gHooks == &gDefaultHooks ? nullptr : gHooks;
  gHooks = hooks ? hooks : &gDefaultHooks;
  return prev;
}
MeshAlignHooks& CurrentMeshAlignHooks() { return *gHooks; }

int32_t NormalizeAlignFlags(int32_t flags) {
  // Per-axis scaling is a refinement of uniform scaling, so it is dropped here without it.
  // AlignViaLinks resolves the same pair the other way, by switching uniform on.
  if (!(flags & kAlignUniform)) flags &= ~kAlignPerAxis;
  if (flags & kAlignWorld) flags &= ~kAlignPerAxis;
  if (flags & kAlignPerAxis) flags |= kAlignUniform;
  return flags;
}

int32_t FitMeshToLinks(SceneDoc& doc, int32_t mesh, int32_t frame, Str& message, int32_t mode, int32_t world,
                       LinkFit* fit) {
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH)) {
    message.Assign("Must have a valid mesh");
    return 0;
  }
  std::vector<Pair> pairs;
  CollectPairs(doc, mesh, frame, pairs);
  const size_t n = pairs.size();
  // A single pair has no spread to take a scale from; it yields a pure shift that brings the
  // linked point onto its tracker.
  if (n == 1) mode &= ~kAlignUniform;
  // Two pairs leave the rotation about the line joining them undetermined, so they are refused
  // like none at all.
  if (n == 0 || n == 2) {
    message.Assign("Need at least 3 solved and linked trackers for this operation");
    return 0;
  }
  Vector cV, cT;
  for (const Pair& p : pairs) cV += p.V, cT += p.T;
  cV = cV / static_cast<double>(n);
  cT = cT / static_cast<double>(n);
  std::vector<Vector> Vp(n), Tp(n);
  double sv = 0, st = 0;
  for (size_t i = 0; i < n; ++i) {
    Vp[i] = pairs[i].V - cV;
    Tp[i] = pairs[i].T - cT;
    sv += Dot(Vp[i], Vp[i]);
    st += Dot(Tp[i], Tp[i]);
  }
  double h = 1;
  if (mode & kAlignUniform) {
    // Ratio of the spreads about the centroids: st = 400 and sv = 100 give h = 2, so the mesh must
    // double.
    h = std::sqrt(st / sv);
    for (Vector& v : Vp) v *= h;
  }
  Transform R;
  if (n >= 3) {
    // Closed-form quaternion fit: M correlates the centred mesh points with the centred tracker
    // points, and the eigenvector of N with the largest eigenvalue is the rotation taking mesh to
    // trackers.
    double M[3][3] = {};
    for (size_t k = 0; k < n; ++k) {
      const double a[3] = {Vp[k].x, Vp[k].y, Vp[k].z}, b[3] = {Tp[k].x, Tp[k].y, Tp[k].z};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M[i][j] += a[i] * b[j];
    }
    const double xx = M[0][0], xy = M[0][1], xz = M[0][2], yx = M[1][0], yy = M[1][1], yz = M[1][2], zx = M[2][0],
                 zy = M[2][1], zz = M[2][2];
    const double N[4][4] = {{xx + yy + zz, yz - zy, zx - xz, xy - yx},
                            {yz - zy, xx - yy - zz, xy + yx, zx + xz},
                            {zx - xz, xy + yx, -xx + yy - zz, yz + zy},
                            {xy - yx, zx + xz, yz + zy, -xx - yy + zz}};
    Matrix A(4, 4), d, V;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) A(i, j) = N[i][j];
    if (!EigenSymmetric(A, d, V)) return 0;
    int32_t best = -1;
    // N has zero trace, so its largest eigenvalue cannot be negative and -1 is a sufficient
    // starting bound. NaN values fail the comparison, leave best at -1 and end the fit before the
    // scene is changed.
    double bestVal = -1;
    for (int i = 0; i < 4; ++i)
      if (d(i, 0) > bestVal) bestVal = d(i, 0), best = i;
    if (best < 0) return 0;
    R = QuatRotation(V(0, best), V(1, best), V(2, best), V(3, best));
  }
  if (fit) {
    fit->rot = R;
    fit->cV = cV;
    fit->cT = cT;
    fit->h = h;
    fit->pairs = static_cast<int32_t>(n);
  }
  if (world < 0) {
    if (h != 1) {
      if (IsMeshLocked(doc, mesh))
        ComplainLocked();
      else
        SetMeshScale(doc, mesh, GetMeshScale(doc, mesh) * h);
    }
    const Transform W = GetMeshWTrans(doc, mesh, frame);
    Transform out = RotationOnly(W) * R;
    // A world point p is to land at (p - cV) * h * R + cT. Applying that to the mesh origin gives
    // the new origin, while h for the vertices goes into the mesh scale.
    out.SetRow(3, RotateVector((W.Origin() - cV) * h, R) + cT);
    SetMeshWTrans(doc, mesh, frame, out);
  } else {
    const Transform Ri = Transform::Inverse(R);
    Transform m = Ri;
    // The inverse of the mesh move, for the scene instead: q goes to (q - cT) / h * Ri + cV. The
    // hook scales by 1 / h before applying m, so the shift must already contain that division.
    m.SetRow(3, cV - RotateVector(cT, Ri) / h);
    CurrentMeshAlignHooks().MoveObjectScene(doc, world, frame, 1 / h, m, 0, 0);
  }
  return 1;
}

// Compares tracker and vertex spread per axis in the mesh's own unscaled space, by undoing its
// transform and then its scale. With x scale 2, trackers at local x of -6 and 6 become -3 and 3;
// against vertices at -1 and 1 the ratio is 3. Returns 0 without touching ratios when no link
// qualifies. The mesh index must be valid.
int32_t LinkScaleRatios(SceneDoc& doc, int32_t mesh, Vector& ratios) {
  const Transform inv = Transform::Inverse(MeshRow(doc, mesh).Xform());
  const Vector s = GetMeshScale(doc, mesh);
  const Vector is(s.x != 0 ? 1 / s.x : 0, s.y != 0 ? 1 / s.y : 0, s.z != 0 ? 1 / s.z : 0);
  const int32_t nv = NMeshVtx(doc, mesh);
  std::vector<Pair> pairs;
  auto onePoint = [&](int32_t t) {
    // Stricter than Solved: the state must be exactly 1, not merely nonzero.
    return t >= 0 && t < TableRows(doc, A_TRACKER) && TrackerRow(doc, t).SolvedState() == 1;
  };
  for (int32_t i = 0; i < NVLinks(doc, mesh); ++i) {
    const VertexTrackerLink k = GetVLink(doc, mesh, i);
    if (!onePoint(k.tk) || !VertexOk(k.v, nv)) continue;
    pairs.push_back({CompMul(TrackerRow(doc, k.tk).SolvedPos() * inv, is), GetMeshVtx(doc, mesh, k.v)});
  }
  for (int32_t i = 0; i < NTripleLinks(doc, mesh); ++i) {
    const TripleLink k = GetTripleLink(doc, mesh, i);
    if (!onePoint(k.tk) || !VertexOk(k.v[0], nv) || !VertexOk(k.v[1], nv) || !VertexOk(k.v[2], nv)) continue;
    Vector V;
    for (int e = 0; e < 3; ++e) V += GetMeshVtx(doc, mesh, k.v[e]) * static_cast<double>(k.abc[e]);
    pairs.push_back({CompMul(TrackerRow(doc, k.tk).SolvedPos() * inv, is), V});
  }
  if (pairs.empty()) return 0;
  Vector cT, cV;
  for (const Pair& p : pairs) cT += p.T, cV += p.V;
  cT = cT / static_cast<double>(pairs.size());
  cV = cV / static_cast<double>(pairs.size());
  Vector st, sv;
  for (const Pair& p : pairs) {
    const Vector t = p.T - cT, v = p.V - cV;
    st += CompMul(t, t);
    sv += CompMul(v, v);
  }
  // An axis on which the linked vertices have no spread, as in a flat mesh, keeps ratio 1 and so
  // its present scale.
  ratios = Vector(sv.x == 0 ? 1 : std::sqrt(st.x / sv.x), sv.y == 0 ? 1 : std::sqrt(st.y / sv.y),
                  sv.z == 0 ? 1 : std::sqrt(st.z / sv.z));
  return 1;
}

int32_t StoreLinkConstraints(SceneDoc& doc, int32_t mesh) {
  const Transform xf = MeshRow(doc, mesh).Xform();
  const Vector s = GetMeshScale(doc, mesh);
  const int32_t parent = MeshRow(doc, mesh).Int(MESH_PARENT, 0);
  const int32_t nv = NMeshVtx(doc, mesh);
  // A camera's trackers count as object -1.
  auto owner = [&](int32_t t) {
    const int32_t o = TrackerRow(doc, t).Int(TRACKER_OBJ, 0);
    // -2 matches neither the -1 of a camera nor a valid object index, so a tracker with a bad
    // owner is not matched to either.
    if (o < 0 || o >= TableRows(doc, A_OBJECT)) return -2;
    return ObjectRow(doc, o).Int(OBJ_PARENT, 0) == o ? -1 : o;
  };
  int32_t written = 0;
  auto store = [&](int32_t t, const Vector& p) {
    TrackerEdit(doc, t).SetSeedPos(p * xf);
    // Sets the three lowest lock bits and keeps the others. A tracker with several links is
    // written and counted once per link, and the last position stands.
    TrackerEdit(doc, t).SetAxisLocks(TrackerRow(doc, t).AxisLocks() | 7);
    ++written;
  };
  for (int32_t i = 0; i < NVLinks(doc, mesh); ++i) {
    const VertexTrackerLink k = GetVLink(doc, mesh, i);
    if (!Solved(doc, k.tk) || !VertexOk(k.v, nv) || owner(k.tk) != parent) continue;
    store(k.tk, CompMul(GetMeshVtx(doc, mesh, k.v), s));
  }
  for (int32_t i = 0; i < NTripleLinks(doc, mesh); ++i) {
    const TripleLink k = GetTripleLink(doc, mesh, i);
    if (!Solved(doc, k.tk) || !VertexOk(k.v[0], nv) || !VertexOk(k.v[1], nv) || !VertexOk(k.v[2], nv) ||
        owner(k.tk) != parent)
      continue;
    Vector p;
    for (int e = 0; e < 3; ++e) p += CompMul(GetMeshVtx(doc, mesh, k.v[e]), s) * static_cast<double>(k.abc[e]);
    store(k.tk, p);
  }
  return written;
}

int32_t AlignViaLinks(SceneDoc& doc, int32_t mesh, int32_t frame, Str& message, int32_t mode, int32_t world) {
  // Both options concern the mesh's own scale and placement, which stay put when an object's scene
  // is moved instead.
  if (world >= 0) mode &= ~(kAlignPerAxis | kAlignConstraints);
  if (mode & kAlignPerAxis) mode |= kAlignUniform;
  if (!FitMeshToLinks(doc, mesh, frame, message, mode, world)) return 0;
  if ((mode & kAlignPerAxis) && world < 0) {
    // Changing the axis scales alters the best rotation, and a new rotation alters the ratios, so
    // the two steps alternate until all ratios are within 1e-7 of 1, or for at most 50 rounds.
    for (int i = 0; i < 50; ++i) {
      Vector r;
      if (!LinkScaleRatios(doc, mesh, r)) break;
      if (std::fabs(r.x - 1) < 1e-7 && std::fabs(r.y - 1) < 1e-7 && std::fabs(r.z - 1) < 1e-7) break;
      if (IsMeshLocked(doc, mesh))
        ComplainLocked();
      else
        SetMeshScale(doc, mesh, CompMul(GetMeshScale(doc, mesh), r));
      FitMeshToLinks(doc, mesh, frame, message, mode, -1);
    }
  }
  if (mode & kAlignConstraints) StoreLinkConstraints(doc, mesh);
  return 1;
}

}  // namespace zv
