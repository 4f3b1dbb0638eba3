// Linking meshes to trackers and punching trackers into meshes.
#include "tracking/meshlinkops.h"

#include <cmath>
#include <vector>

#include "foundation/str.h"
#include "mesh/meshaxs.h"
#include "mesh/meshlink.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

namespace zv {

namespace {

// The range test comes first, so -1 or a stale index gives false without reading a row.
bool Solved(const SceneDoc& doc, int32_t t) {
  return t >= 0 && t < TableRows(doc, A_TRACKER) && TrackerRow(doc, t).SolvedState() != 0;
}

// When this is false, out holds nothing usable. Every 3D tracker position in these operations
// comes through here, so an unsolved tracker is refused in one place.
bool SolvedWorld(const SceneDoc& doc, int32_t t, int32_t frame, Vector& out) {
  return Solved(doc, t) && CurrentObjHooks().TrkSolvedWorld(doc, t, frame, out);
}

// Image position of a tracker through the camera: solved trackers by their
// projection, others by their tracked and enabled position.
bool TrackerImage(SceneDoc& doc, TrkAxs& trk, const CameraProjection& world, int32_t t, int32_t frame, Point& uv) {
  Vector p;
  // A solved tracker whose projection fails is reported as having no image position. It does not
  // fall back to its 2D track.
  if (Solved(doc, t)) return SolvedWorld(doc, t, frame, p) && world.ProjectUV(p, uv, true);
  double fom = 0;
  const uint32_t flags = trk.GetTrkFrame(t, frame, uv, fom, false);
  return (flags & 4) != 0;
}

// Sets up two projections of the same camera at the same frame. cm is bound to the mesh and takes
// vertices as GetMeshVtx returns them, while cw (mesh -1) takes world positions such as
// SolvedWorld gives. Both yield uv in the same image, which is what lets callers compare the
// results directly.
bool Prepared(SceneDoc& doc, int32_t mesh, int32_t camera, int32_t frame, CameraProjection& cm,
              CameraProjection& cw) {
  if (mesh < 0 || camera < 0 || camera >= TableRows(doc, A_OBJECT)) return false;
  if (ObjectRow(doc, camera).Int(OBJ_SHOT, 0) < 0) return false;
  if (!cm.Setup(doc, mesh, camera, frame, false) || !cm.poseValid) return false;
  if (!cw.Setup(doc, -1, camera, frame, false)) return false;
  cm.spherical = cw.spherical = false;  // the link operations use the perspective model
  return true;
}

double Dist(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The rotation taking the orthonormal frame rows (a0, a1, a2) onto (b0, b1,
// b2), about the fixed point c (row vectors: p -> p * F1^T * F2).
Transform FrameTurn(const Vector a[3], const Vector b[3], const Vector& c) {
  // Entry [i][j] is the sum over k of a[k][i] * b[k][j]. If a holds the coordinate axes, row i of
  // the result is simply b[i]. Both inputs must be orthonormal and of the same handedness for this
  // to be a pure turn.
  Transform t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Each array gathers one coordinate across the three rows of a: x for i = 0, y for i = 1, z
      // for i = 2.
      const double ai[3] = {a[0].x, a[1].x, a[2].x}, aj[3] = {a[0].y, a[1].y, a[2].y},
                   ak[3] = {a[0].z, a[1].z, a[2].z};
      const double* col = i == 0 ? ai : i == 1 ? aj : ak;
      double s = 0;
      for (int k = 0; k < 3; ++k) {
        const double bkj = j == 0 ? b[k].x : j == 1 ? b[k].y : b[k].z;
        s += col[k] * bkj;
      }
      t.m[i][j] = s;
    }
  // r is the turn without translation, so c * r shows where the turn alone would carry c, and row
  // 3 then brings it back. For a quarter turn from x to y about c = (1,0,0), c * r is (0,1,0), row
  // 3 becomes (1,-1,0), and c maps to (1,0,0) again.
  Transform r = t;
  r.SetRow(3, Vector());
  t.SetRow(3, c - c * r);
  return t;
}

// Lower bound for a length before it is used as a divisor. It is applied to spans between points
// and to cross products, where a tiny length means the directions are parallel.
constexpr double kTiny = 1e-12;
const char* const kDegenerate = "The points are too close together or in line to align the mesh this way";

}  // namespace

// For each selected vertex, searches all trackers of the camera for the nearest one in the image.
// The result counts linked vertices, so two vertices that choose the same tracker count as two.
int32_t LinkSelectedVertices(SceneDoc& doc, TrkAxs& trk, int32_t mesh, int32_t camera, int32_t frame) {
  CameraProjection cm, cw;
  if (!Prepared(doc, mesh, camera, frame, cm, cw)) return 0;
  const int32_t nsel = NMeshSelectedVtx(doc, mesh), nv = NMeshVtx(doc, mesh);
  const int32_t ntk = ObjectRow(doc, camera).TrackerCount();
  int32_t links = 0;
  bool moved = false;
  for (int32_t i = 0; i < nsel; ++i) {
    const int32_t v = NthSelectedVtx(doc, mesh, i);
    if (v < 0 || v >= nv) continue;
    Point pv;
    if (!cm.ProjectUV(GetMeshVtx(doc, mesh, v), pv, true)) continue;
    int32_t best = -1;
    double bestD = 1e10;
    for (int32_t k = 0; k < ntk; ++k) {
      const int32_t t = ObjectRow(doc, camera).Tracker(k);
      Point pt;
      if (!TrackerImage(doc, trk, cw, t, frame, pt)) continue;
      const double d = Dist(pv, pt);
      // The strict comparison means that on a tie the tracker earlier in the camera's list wins.
      if (d < bestD) bestD = d, best = t;
    }
    // The image distance is compared directly with the tracker's size and must be strictly
    // smaller: with size 0.05, a distance of 0.03 links and 0.05 does not. Testing best first
    // keeps -1 from reaching GetTrkSize.
    if (best < 0 || !(trk.GetTrkSize(best, frame) > bestD)) continue;
    SetMeshVLink(doc, mesh, v, best);
    ++links;
    Vector p;
    // A vertex that already coincides with the tracker in the image stays where it is, even if its
    // depth differs. An unsolved tracker still gets its link, but has no 3D position to snap to.
    if (bestD > 1e-4 && SolvedWorld(doc, best, frame, p)) {
      SetMeshVtxWorld(doc, mesh, v, p, frame);
      moved = true;
    }
  }
  // Run once after the loop, and only if some vertex was moved.
  if (moved) UpdateVtxs(doc, mesh);
  return links;
}

// Works from the trackers to the vertices and never moves geometry. The result counts links made,
// so one tracker lying on three vertices adds three, and a vertex under two selected trackers is
// counted twice.
int32_t LinkSelectedTrackers(SceneDoc& doc, TrkAxs& trk, int32_t mesh, int32_t camera, int32_t frame) {
  CameraProjection cm, cw;
  if (!Prepared(doc, mesh, camera, frame, cm, cw)) return 0;
  const int32_t nv = NMeshVtx(doc, mesh);
  int32_t links = 0;
  const int32_t n = trk.NSelected();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = trk.NthSelected(i);
    Point pt;
    if (!TrackerImage(doc, trk, cw, t, frame, pt)) continue;
    for (int32_t v = 0; v < nv; ++v) {
      Point pv;
      if (!cm.ProjectUV(GetMeshVtx(doc, mesh, v), pv, true)) continue;
      // The tolerance is a small box, tested per axis, so vertices must practically coincide with
      // the tracker; its size plays no part here.
      if (std::fabs(pv.x - pt.x) < 1e-5 && std::fabs(pv.y - pt.y) < 1e-5) {
        SetMeshVLink(doc, mesh, v, t);
        ++links;
      }
    }
  }
  return links;
}

// The number of links already on the mesh picks the method: none translates it, one scales and
// turns it about the linked tracker, two turn it about an axis and add a triple link. Within each
// case all refusals come before the first write, which is what keeps the scene unchanged on
// failure. Keep new checks above the setters.
int32_t AddLinkAndAlign(SceneDoc& doc, int32_t mesh, int32_t tracker, int32_t frame, Str& message) {
  auto fail = [&](const char* m) {
    message.Assign(m);
    return 0;
  };
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH)) return fail("Must have set an edit mesh");
  if (tracker < 0 || tracker >= TableRows(doc, A_TRACKER)) return fail("Needs to be exactly one tracker selected");
  if (NMeshSelectedVtx(doc, mesh) != 1) return fail("Needs to be exactly one vertex selected");
  const int32_t L = NVLinks(doc, mesh);
  if (L >= 3) return fail("Too many existing single-tracker links on this mesh for this operation");
  Vector T;
  if (!SolvedWorld(doc, tracker, frame, T)) return fail("The tracker must already be solved for this operation");
  const int32_t vtx = NthSelectedVtx(doc, mesh, 0);
  const int32_t shot = TrackerLinkShot(doc, tracker);
  if (TrkVLink(doc, mesh, shot, vtx) != -1) return fail("The vertex is already linked, remove that link");
  for (int32_t i = 0; i < L; ++i)
    if (GetVLink(doc, mesh, i).tk == tracker) return fail("The tracker is already linked, remove that link");
  const int32_t nv = NMeshVtx(doc, mesh);
  if (vtx < 0 || vtx >= nv) return fail("Needs to be exactly one vertex selected");
  // The linked vertices are read by index further down, so all of them are checked against the
  // current vertex count first.
  for (int32_t i = 0; i < L; ++i) {
    const int32_t v = GetVLink(doc, mesh, i).v;
    if (v < 0 || v >= nv) return fail(kDegenerate);
  }
  Vector V = GetMeshVtxWorld(doc, mesh, vtx, frame);
  if (L == 0) {
    // Only the origin row changes, so rotation and scale stay. With V = (1,0,0) and T = (3,2,0)
    // the mesh shifts by (2,2,0), putting the vertex on the tracker.
    Transform W = GetMeshWTrans(doc, mesh, frame);
    W.SetRow(3, W.Origin() + (T - V));
    SetMeshWTrans(doc, mesh, frame, W);
    SetMeshVLink(doc, mesh, vtx, tracker);
    return 1;
  }
  if (L == 1) {
    const VertexTrackerLink k = GetVLink(doc, mesh, 0);
    Vector P1;
    if (!SolvedWorld(doc, k.tk, frame, P1))
      return fail("The linked tracker must already be solved for this operation");
    Vector W1 = GetMeshVtxWorld(doc, mesh, k.v, frame);
    // lv is the present span between the two vertices and lt the span between their trackers.
    // Their ratio is the scale needed: 2 against 5 multiplies the mesh scale by 2.5.
    const double lv = (V - W1).Length(), lt = (T - P1).Length();
    // Degenerate: no scale from a zero span, no turn between opposite directions.
    if (lv < kTiny || lt < kTiny) return fail(kDegenerate);
    const Vector u0 = (V - W1) / lv, t0 = (T - P1) / lt;
    const Vector c0 = Cross(t0, u0);
    // Parallel directions with the same sense pass, since they need no turn. Opposite ones leave
    // the turning axis undetermined.
    if (c0.Length() < kTiny && Dot(u0, t0) < 0) return fail(kDegenerate);
    SetMeshScale(doc, mesh, GetMeshScale(doc, mesh) * (lt / lv));  // a locked mesh refuses
    // Scaling can shift the linked vertex, so it is read again and the mesh translated to put it
    // back on P1. The turn below is about P1 and relies on the vertex being there.
    W1 = GetMeshVtxWorld(doc, mesh, k.v, frame);
    Transform W = GetMeshWTrans(doc, mesh, frame);
    W.SetRow(3, W.Origin() + (P1 - W1));
    SetMeshWTrans(doc, mesh, frame, W);
    W1 = GetMeshVtxWorld(doc, mesh, k.v, frame);
    V = GetMeshVtxWorld(doc, mesh, vtx, frame);
    const Vector d = V - W1;
    if (d.Length() > kTiny) {
      const Vector u = d / d.Length(), t = t0;
      // n is perpendicular to both directions and is shared by the two frames, so the turn is
      // about n and takes u onto t. When n is tiny the directions already agree and the turn is
      // skipped.
      Vector n = Cross(t, u);
      if (n.Length() > kTiny) {
        n = n / n.Length();
        const Vector a[3] = {u, Cross(n, u), n}, b[3] = {t, Cross(n, t), n};
        // With row vectors the right-hand factor acts last, so the turn is applied in world space
        // after the mesh's own placement.
        SetMeshWTrans(doc, mesh, frame, GetMeshWTrans(doc, mesh, frame) * FrameTurn(a, b, P1));
      }
    }
    SetMeshVLink(doc, mesh, vtx, tracker);
    return 1;
  }
  // Two links: turn about the axis through the first tracker and the second
  // linked vertex so that the half-plane holding V takes in T.
  const VertexTrackerLink k0 = GetVLink(doc, mesh, 0), k1 = GetVLink(doc, mesh, 1);
  Vector P0, P1;
  if (!SolvedWorld(doc, k0.tk, frame, P0) || !SolvedWorld(doc, k1.tk, frame, P1))
    return fail("The linked tracker must already be solved for this operation");
  // The axis ends at the second vertex's present position, not at its tracker, so the turn leaves
  // that vertex in place.
  const Vector Q = GetMeshVtxWorld(doc, mesh, k1.v, frame);
  if ((Q - P0).Length() < kTiny) return fail(kDegenerate);
  const Vector a = (Q - P0) / (Q - P0).Length();
  // a has unit length, so each cross product's length is the point's distance from the axis. A
  // point on the axis defines no half-plane and is refused. Normalized, m1 and m2 are
  // perpendicular to a, which makes the frames below orthonormal.
  Vector m1 = Cross(a, V - P0), m2 = Cross(a, T - P0);
  if (m1.Length() < kTiny || m2.Length() < kTiny) return fail(kDegenerate);
  m1 = m1 / m1.Length();
  m2 = m2 / m2.Length();
  const Vector fa[3] = {Cross(m1, a), m1, a}, fb[3] = {Cross(m2, a), m2, a};
  SetMeshWTrans(doc, mesh, frame, GetMeshWTrans(doc, mesh, frame) * FrameTurn(fa, fb, P0));
  // The turn moved the mesh, so the positions are read again. V now lies in the half-plane of T
  // but need not be at T, which is why the tracker is tied by weights on three vertices instead of
  // a single link.
  const Vector W0 = GetMeshVtxWorld(doc, mesh, k0.v, frame), W1 = GetMeshVtxWorld(doc, mesh, k1.v, frame);
  V = GetMeshVtxWorld(doc, mesh, vtx, frame);
  double abc[3];
  SolveMixingCoefficients(W0, W1, V, T, abc);
  TripleLink tl{tracker, shot, {k0.v, k1.v, vtx}, {static_cast<float>(abc[0]), static_cast<float>(abc[1]),
                                                     static_cast<float>(abc[2])}};
  AddTripleLink(doc, mesh, tl);
  return 1;
}

// Shoots a ray from the pose of the tracker's object towards the tracker, replaces the face it
// hits with three faces meeting at a new vertex, and places that vertex at the tracker's position
// T, not at the hit point. Nothing is edited until the ray has hit a face.
int32_t PunchTracker(SceneDoc& doc, int32_t mesh, int32_t tracker, int32_t frame) {
  Vector T;
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH) || !SolvedWorld(doc, tracker, frame, T)) return 0;
  const int32_t o = TrackerRow(doc, tracker).Int(TRACKER_OBJ, 0);
  KeyedTransform pose;
  GetObjTransform(doc, o, frame, pose, 2);
  const Vector Pc = pose.xf.Origin();
  Vector E;
  // The ray is aimed at E, the position after RemoveObjAnaDist. The hit point later goes through
  // ApplyObjAnaDist, the counterpart step, before it is compared with the mesh vertices.
  RemoveObjAnaDist(doc, E, o, frame, T);
  Vector dir = E - Pc;
  if (dir.Length() == 0) return 0;
  dir = dir / dir.Length();
  Vector normal;
  int32_t face = -1;
  const double dist = IntersectMesh(doc, mesh, frame, o, Pc, dir, &normal, &face);
  if (dist < 0 || face < 0) return 0;
  // The corner indices are copied out before the deletion, after which this face index no longer
  // stands for the same face.
  const MeshFace f = GetMeshFace(doc, mesh, face);
  const int32_t A = f.v[0], B = f.v[1], C = f.v[2];
  DeleteMeshFace(doc, mesh, face);
  // The current count is the index one past the last vertex, so writing to N appends.
  const int32_t N = NMeshVtx(doc, mesh);
  SetMeshVtxWorld(doc, mesh, N, T, frame);
  UpdateVtxs(doc, mesh);
  Vector H;
  ApplyObjAnaDist(doc, H, o, frame, Pc + dir * dist);
  double abc[3];
  if (!SolveMixingCoefficients(GetMeshVtxWorld(doc, mesh, A, frame), GetMeshVtxWorld(doc, mesh, B, frame),
                               GetMeshVtxWorld(doc, mesh, C, frame), H, abc))
    return 0;
  if (MeshRow(doc, mesh).TexCoordCount() > 0) {
    const Point ta = GetMeshTexCo(doc, mesh, A), tb = GetMeshTexCo(doc, mesh, B), tc = GetMeshTexCo(doc, mesh, C);
    // Blends the corners' coordinates with the weights of the hit point, so the texture stays in
    // place on the surface although the vertex itself sits at T.
    SetMeshTexCo(doc, mesh, N, ta * abc[0] + tb * abc[1] + tc * abc[2]);
    UpdateTexCos(doc, mesh);
  }
  if (MeshRow(doc, mesh).VertexColorCount() != 0) {
    const int32_t c[3] = {GetMeshVtxColor(doc, mesh, A), GetMeshVtxColor(doc, mesh, B),
                          GetMeshVtxColor(doc, mesh, C)};
    int32_t out = 0;
    for (int ch = 0; ch < 3; ++ch) {
      double s = 0;
      // Each of the three low bytes is blended on its own. Weights 0.5, 0.25, 0.25 on 200, 100, 40
      // give 135. Rounding and clamping keep a weight slightly outside 0 to 1 from spilling into
      // the next channel.
      for (int e = 0; e < 3; ++e) s += abc[e] * ((c[e] >> (8 * ch)) & 255);
      const int32_t q = static_cast<int32_t>(std::nearbyint(s));
      out |= (q < 0 ? 0 : q > 255 ? 255 : q) << (8 * ch);
    }
    SetMeshVtxColor(doc, mesh, N, out);
  }
  if (MeshRow(doc, mesh).NormalCount() > 0) SetMeshNormal(doc, mesh, N, normal);
  // Read after the deletion, so the new faces go at the end of the list. Each keeps one directed
  // edge of the old face (A to B, B to C, C to A), so the winding is preserved.
  const int32_t nf = NMeshFace(doc, mesh);
  SetMeshFace(doc, mesh, nf, MeshFace{7, {N, A, B}});
  SetMeshFace(doc, mesh, nf + 1, MeshFace{7, {N, B, C}});
  SetMeshFace(doc, mesh, nf + 2, MeshFace{7, {N, C, A}});
  ClearVtxSelect(doc, mesh);
  SelectMeshVtx(doc, mesh, N, true);
  // The new vertex is linked only if the mesh already carries vertex links.
  if (NVLinks(doc, mesh) > 0) SetMeshVLink(doc, mesh, N, tracker);
  return 1;
}

// Expresses the tracker's position as weights on three corners of a card. The mesh itself is not
// moved.
int32_t AddCardTripleLink(SceneDoc& doc, int32_t mesh, int32_t tracker, int32_t frame) {
  Vector T;
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH) || !SolvedWorld(doc, tracker, frame, T)) return 0;
  Vector seg;
  seg = MeshRow(doc, mesh).Vec(MESH_SEGMENTS);
  const int32_t gx = static_cast<int32_t>(std::nearbyint(seg.x)), gy = static_cast<int32_t>(std::nearbyint(seg.y));
  // Vertices run row by row with gx + 1 per row, so these are both ends of the first row and the
  // start of the last. With 4 by 3 segments they are 0, 4 and 15 of 20 vertices.
  const int32_t v[3] = {0, gx, (gx + 1) * gy};
  const int32_t nv = NMeshVtx(doc, mesh);
  // A mesh whose vertex count does not fit its segment numbers is refused here, before a corner is
  // read.
  for (int32_t x : v)
    if (x < 0 || x >= nv) return 0;
  double abc[3];
  SolveMixingCoefficients(GetMeshVtxWorld(doc, mesh, v[0], frame), GetMeshVtxWorld(doc, mesh, v[1], frame),
                          GetMeshVtxWorld(doc, mesh, v[2], frame), T, abc);
  TripleLink tl{tracker, TrackerLinkShot(doc, tracker), {v[0], v[1], v[2]},
                {static_cast<float>(abc[0]), static_cast<float>(abc[1]), static_cast<float>(abc[2])}};
  AddTripleLink(doc, mesh, tl);
  return 1;
}

}  // namespace zv
