// Quads, directed edges, falloff weights, nearest surface points and the edge
// accumulator.
#include "mesh/meshtopo.h"

#include <algorithm>
#include <cmath>

#include "mesh/meshaxs.h"
#include "mesh/meshint.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// Sets nf even when there are no faces; the pointer is null in that case, so callers must bound
// every access by nf.
const MeshFace* FaceData(SceneDoc& doc, int32_t mesh, int32_t& nf) {
  nf = MeshRow(doc, mesh).FaceCount();
  return nf > 0 ? MeshRow(doc, mesh).FaceRecords() : nullptr;
}

const Vector* VtxData(SceneDoc& doc, int32_t mesh, int32_t& nv) {
  nv = MeshRow(doc, mesh).VertexCount();
  return nv > 0 ? MeshRow(doc, mesh).VertexRecords() : nullptr;
}

// Guards each use of a face's corners as indices; loops here skip a face that fails instead of
// stopping.
bool Valid(const MeshFace& f, int32_t nv) {
  return f.v[0] >= 0 && f.v[0] < nv && f.v[1] >= 0 && f.v[1] < nv && f.v[2] >= 0 && f.v[2] < nv;
}

}  // namespace

// ---- quads ----

void Quads(SceneDoc& doc, int32_t mesh, std::vector<MeshFace>& out) {
  // Merging works by turning each candidate so its hidden edge runs from v[2] to v[0], sorting
  // candidates by that edge, then pairing neighbours that cross it in opposite directions. Faces
  // (0,1,2) and (2,3,0), both with flg 3, become the single record (2,3,0) with flg ~1, the quad
  // 2, 3, 0, 1.
  int32_t nf = 0, nv = 0;
  const MeshFace* faces = FaceData(doc, mesh, nf);
  VtxData(doc, mesh, nv);
  out.assign(faces, faces + nf);
  struct Rec {
    int32_t lo, hi, tag;
  };
  std::vector<Rec> recs;
  for (int32_t i = 0; i < nf; ++i) {
    MeshFace& f = out[static_cast<size_t>(i)];
    // A face naming a missing vertex stays in the output unmerged.
    if (!Valid(f, nv)) continue;
    // Bit k of flg shows the edge from v[k] to v[k+1]. Value 6 hides edge 0, so a turn by one
    // corner brings that edge to the v[2]-v[0] place; value 5 hides edge 1 and needs a turn by
    // two.
    if (f.flg == 6) {
      std::rotate(f.v, f.v + 1, f.v + 3);
    } else if (f.flg == 5) {
      std::rotate(f.v, f.v + 2, f.v + 3);
    } else if (f.flg != 3) {
      continue;
    }
    const int32_t a = f.v[2], b = f.v[0];
    // The sign of tag keeps the direction of the diagonal: i when it runs from the lower vertex to
    // the higher, ~i otherwise. A diagonal with equal ends always gets ~i, so it can never find a
    // partner.
    recs.push_back(Rec{std::min(a, b), std::max(a, b), a < b ? i : ~i});
  }
  // Descending tags put the upward faces before the downward ones on the same diagonal, so the one
  // place where the sign changes is where a pair can form. The lowest face of each direction meets
  // there.
  std::sort(recs.begin(), recs.end(), [](const Rec& x, const Rec& y) {
    if (x.lo != y.lo) return x.lo < y.lo;
    if (x.hi != y.hi) return x.hi < y.hi;
    return x.tag > y.tag;
  });
  std::vector<uint8_t> gone(static_cast<size_t>(nf), 0);
  for (size_t k = 0; k + 1 < recs.size(); ++k) {
    const Rec &r = recs[k], &s = recs[k + 1];
    if (r.lo != s.lo || r.hi != s.hi || r.tag < 0 || s.tag >= 0) continue;
    const int32_t j = ~s.tag;
    // The upward face takes the partner's corner opposite the diagonal. Its complement is negative
    // for any valid vertex, which is what marks the record as a quad.
    out[static_cast<size_t>(r.tag)].flg = ~out[static_cast<size_t>(j)].v[1];
    gone[static_cast<size_t>(j)] = 1;
  }
  // Compacts in place; w never passes i, so no unread record is overwritten, and the face order is
  // kept.
  size_t w = 0;
  for (int32_t i = 0; i < nf; ++i)
    if (!gone[static_cast<size_t>(i)]) out[w++] = out[static_cast<size_t>(i)];
  out.resize(w);
}

// ---- directed edges ----

void ShownEdges(SceneDoc& doc, int32_t mesh, bool shownOnly, std::vector<int32_t>& firstEdge,
                std::vector<MeshEdge>& edges, int32_t classCount, const int32_t* vertexMap) {
  int32_t nf = 0, nv = 0;
  const MeshFace* faces = FaceData(doc, mesh, nf);
  VtxData(doc, mesh, nv);
  if (!vertexMap) classCount = nv;
  edges.clear();
  // Three edges in two directions give at most six records per face.
  edges.reserve(static_cast<size_t>(nf) * 6);
  for (int32_t i = 0; i < nf; ++i) {
    const MeshFace& f = faces[i];
    if (!Valid(f, nv)) continue;
    int32_t c[3];
    // Valid has already bounded f.v[k] by the vertex count, so vertexMap needs an entry for each
    // vertex.
    for (int k = 0; k < 3; ++k) c[k] = vertexMap ? vertexMap[f.v[k]] : f.v[k];
    for (int k = 0; k < 3; ++k) {
      if (shownOnly && !(f.flg & (1 << k))) continue;
      const int32_t p = c[k], q = c[(k + 1) % 3];
      if (p < 0 || q < 0 || p >= classCount || q >= classCount) continue;  // left open by the map
      edges.push_back(MeshEdge{p, q, i, -1});
      edges.push_back(MeshEdge{q, p, i, -1});
    }
  }
  // Equal (a, b) records must be adjacent for the merge below. The higher face comes first: an
  // edge shared by faces 4 and 9 ends up with face0 9 and face1 4.
  std::sort(edges.begin(), edges.end(), [](const MeshEdge& x, const MeshEdge& y) {
    if (x.a != y.a) return x.a < y.a;
    if (x.b != y.b) return x.b < y.b;
    return x.face0 > y.face0;
  });
  size_t w = 0;
  for (size_t k = 0; k < edges.size(); ++k) {
    MeshEdge e = edges[k];
    if (k + 1 < edges.size() && edges[k + 1].a == e.a && edges[k + 1].b == e.b) {
      e.face1 = edges[k + 1].face0;
      ++k;
    }
    edges[w++] = e;
  }
  edges.resize(w);
  firstEdge.assign(static_cast<size_t>(std::max(0, classCount)), -1);
  // The records of class c run from firstEdge[c] until a changes.
  for (size_t k = 0; k < edges.size(); ++k)
    if (k == 0 || edges[k].a != edges[k - 1].a) firstEdge[static_cast<size_t>(edges[k].a)] = static_cast<int32_t>(k);
}

// ---- falloff weights ----

void MeshFalloffWeights(SceneDoc& doc, int32_t mesh, const uint8_t* selected, double radius, float* weights) {
  int32_t nf = 0, nv = 0;
  const MeshFace* faces = FaceData(doc, mesh, nf);
  const Vector* vtx = VtxData(doc, mesh, nv);
  if (nv == 0 || nf == 0) return;
  // Written as a negation so that a NaN radius also ends here, before the division by r.
  if (!(radius > 0)) {  // no distance to fall over
    for (int32_t v = 0; v < nv; ++v) weights[v] = selected[v] ? 1.0f : 0.0f;
    return;
  }
  const int32_t* next = nullptr;
  GetMeshRepeatMap(doc, mesh, 0, &next);
  const Vector s = GetMeshScale(doc, mesh);
  std::vector<Vector> pos(static_cast<size_t>(nv));
  // Lengths are measured after scaling, so radius is in scaled units.
  for (int32_t v = 0; v < nv; ++v) pos[static_cast<size_t>(v)] = CompMul(vtx[v], s);
  const float r = static_cast<float>(radius);
  std::vector<float> d(static_cast<size_t>(nv));
  // Starting at r instead of infinity means a path as long as the radius or longer is never
  // recorded, which keeps the spread local.
  for (int32_t v = 0; v < nv; ++v) d[static_cast<size_t>(v)] = selected[v] ? 0.0f : r;
  // A selected vertex selects the copies at its place (seams are one vertex).
  for (int32_t v = 0; v < nv; ++v)
    if (selected[v] && next)
      for (int32_t u = next[v], steps = 0; u != v && u >= 0 && u < nv && steps < nv; u = next[u], ++steps)
        d[static_cast<size_t>(u)] = 0.0f;
  // Tries to shorten the distance of one vertex through a neighbour, and passes any gain on to the
  // copies at its place, so the falloff crosses seams.
  auto relax = [&](int32_t from, int32_t to) {
    if (!(d[static_cast<size_t>(from)] < d[static_cast<size_t>(to)])) return false;
    const Vector e = pos[static_cast<size_t>(from)] - pos[static_cast<size_t>(to)];
    const float c = static_cast<float>(d[static_cast<size_t>(from)] + std::sqrt(Dot(e, e)));
    if (!(c < d[static_cast<size_t>(to)])) return false;
    d[static_cast<size_t>(to)] = c;
    if (next && next[to] >= 0)
      for (int32_t u = next[to], steps = 0; u != to && u >= 0 && u < nv && steps < nv; u = next[u], ++steps)
        d[static_cast<size_t>(u)] = c;
    return true;
  };
  // A distance can only fall along a chain of at most nv vertices, so nv
  // rounds suffice; the cap keeps damaged loops from running on.
  for (int32_t round = 0; round < nv; ++round) {
    // Distances are updated in place, so one round may carry a gain over several edges; a round
    // without any gain ends the search.
    bool changed = false;
    for (int32_t i = 0; i < nf; ++i) {
      const MeshFace& f = faces[i];
      if (!Valid(f, nv)) continue;
      const int32_t a = f.v[0], b = f.v[1], c = f.v[2];
      // The |= form calls relax every time; a short-circuiting || would skip the remaining edges
      // after the first gain.
      changed |= relax(a, b);
      changed |= relax(a, c);
      changed |= relax(b, a);
      changed |= relax(b, c);
      changed |= relax(c, a);
      changed |= relax(c, b);
    }
    if (!changed) break;
  }
  // The fall is linear: with radius 2, a vertex 0.5 away gets 0.75.
  for (int32_t v = 0; v < nv; ++v) weights[v] = std::max(0.0f, 1.0f - d[static_cast<size_t>(v)] / r);
}

// ---- nearest surface point ----

ClosestOnMeshTask::ClosestOnMeshTask(const Vector* vtx, int32_t nVtx, const MeshFace* faces, const Vector& p,
                                     double limit, int32_t workers)
    : vtx(vtx), nVtx(nVtx), faces(faces), p(p), limit(limit), slots(static_cast<size_t>(std::max(1, workers))) {
  // With the limit as starting distance and no face, a point exactly at the limit is not accepted,
  // because Beats allows ties only once a face is held.
  for (Slot& s : slots) s.dist = limit;
}

namespace {

// (d, f) before the slot's best: nearer, or as near with a lower face.
bool Beats(double d, int32_t f, const ClosestOnMeshTask::Slot& s) {
  return d < s.dist || (d == s.dist && s.face >= 0 && f < s.face);
}

}  // namespace

// Each worker writes only its own slot, so the search needs no lock; Merge must wait until all
// chunks are done.
void ClosestOnMeshTask::Run(int first, int count, int worker) {
  Slot& best = slots[static_cast<size_t>(worker)];
  for (int32_t f = first; f < first + count; ++f) {
    const MeshFace& F = faces[f];
    if (!Valid(F, nVtx)) continue;
    const Vector &A = vtx[F.v[0]], &B = vtx[F.v[1]], &C = vtx[F.v[2]];
    const Vector n = Cross(B - A, C - A).Normalized();
    const double s = Dot(p - A, n);
    // The distance to the plane is a lower bound for the distance to the triangle. The test is
    // strict so that a tie can still go to a lower face.
    if (std::fabs(s) > best.dist) continue;
    const Vector foot = p - n * s;
    double w[3];
    if (!SolveMixingCoefficients(A, B, C, foot, w)) continue;
    auto onto = [&](const Vector& P0, const Vector& P1) {
      const Vector e = P1 - P0;
      const double ee = Dot(e, e);
      double t = ee > 0 ? Dot(foot - P0, e) / ee : 0.0;
      return std::clamp(t, 0.0, 1.0);
    };
    // A negative weight means the foot lies outside the triangle. The most negative one selects
    // the edge opposite its corner, and the foot is clamped onto that edge: weights (-0.2, 0.5,
    // 0.7) lead to edge BC.
    if (w[0] < 0 && w[0] <= w[1] && w[0] <= w[2]) {
      const double t = onto(B, C);
      w[0] = 0, w[1] = 1 - t, w[2] = t;
    } else if (w[1] < 0 && w[1] <= w[2]) {
      const double t = onto(A, C);
      w[0] = 1 - t, w[1] = 0, w[2] = t;
    } else if (w[2] < 0) {
      const double t = onto(A, B);
      w[0] = 1 - t, w[1] = t, w[2] = 0;
    }
    // At a corner the vertex itself is taken, so no rounding enters through the weighted sum.
    const Vector q = (w[1] == 0 && w[2] == 0) ? A : (w[0] == 0 && w[2] == 0) ? B
                     : (w[0] == 0 && w[1] == 0) ? C : A * w[0] + B * w[1] + C * w[2];
    const Vector e = p - q;
    const double d = std::sqrt(Dot(e, e));
    if (!Beats(d, f, best)) continue;
    best.point = q;
    best.w[0] = w[0], best.w[1] = w[1], best.w[2] = w[2];
    best.dist = d;
    best.face = f;
  }
}

const ClosestOnMeshTask::Slot& ClosestOnMeshTask::Merge() {
  Slot& b = slots[0];
  for (size_t k = 1; k < slots.size(); ++k) {
    const Slot& s = slots[k];
    // Same order as Beats, so the result does not depend on which worker saw which face. Slots
    // without a face are passed over, since their dist is just the limit.
    if (s.face >= 0 && (b.face < 0 || s.dist < b.dist || (s.dist == b.dist && s.face < b.face))) b = s;
  }
  return b;
}

double ClosestPointOnFaces(const Vector* vtx, int32_t nVtx, const MeshFace* faces, int32_t nFace,
                           const Vector& point, double limit, MeshSurfacePoint& out, ParallelTaskPool* pool) {
  out = MeshSurfacePoint();
  if (nFace <= 0 || nVtx <= 0) return -1;
  const int32_t workers = pool ? pool->Workers() : ParallelWorkerCount();
  ClosestOnMeshTask task(vtx, nVtx, faces, point, limit, workers);
  // About four chunks per worker even out the load, with a floor of 128 faces: 10000 faces on 4
  // workers give chunks of 625.
  const int32_t chunk = std::max(128, nFace / (4 * std::max(1, workers)));
  if (pool)
    pool->Run(task, 0, nFace, chunk);
  else if (workers == 0)
    task.Run(0, nFace, 0);
  else
    RunParallel(task, 0, nFace, chunk);
  const ClosestOnMeshTask::Slot& b = task.Merge();
  if (b.face < 0) return -1;
  out.point = b.point;
  out.w0 = b.w[0], out.w1 = b.w[1], out.w2 = b.w[2];
  out.face = b.face;
  return b.dist;
}

double ClosestPointOnMesh(SceneDoc& doc, int32_t mesh, const Vector& point, double limit, MeshSurfacePoint& out,
                          ParallelTaskPool* pool) {
  int32_t nf = 0, nv = 0;
  const MeshFace* faces = FaceData(doc, mesh, nf);
  // The vertices go in without the mesh scale, unlike in MeshFalloffWeights, so point and limit
  // are in unscaled units.
  const Vector* vtx = VtxData(doc, mesh, nv);
  return ClosestPointOnFaces(vtx, nv, faces, nf, point, limit, out, pool);
}

// ---- edge accumulator ----

int32_t EdgeAccumulator::AddEdge(int32_t a, int32_t b) {
  if (a < 0 || b < 0) return -1;
  if (static_cast<size_t>(a) >= byVertex_.size()) byVertex_.resize(static_cast<size_t>(a) + 1);
  // Taken after the resize, which may move the inner lists.
  std::vector<uint64_t>& list = byVertex_[static_cast<size_t>(a)];
  // The list is sorted by its low halves. Entries up to lo are below b and those from hi on are
  // above it, so hi is the insertion place when the search fails.
  int32_t lo = -1, hi = static_cast<int32_t>(list.size());
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    const uint32_t other = static_cast<uint32_t>(list[static_cast<size_t>(mid)] & 0xffffffffu);
    if (other == static_cast<uint32_t>(b)) return static_cast<int32_t>(list[static_cast<size_t>(mid)] >> 32);
    if (other > static_cast<uint32_t>(b))
      hi = mid;
    else
      lo = mid;
  }
  const uint64_t n = edges_.size();
  // If (5, 9) is the third new pair, n is 2: list 5 gets 2 in the high half and 9 in the low,
  // while edges_ gets 9 high and 5 low. The pair (9, 5) would be a separate edge.
  list.insert(list.begin() + hi, (n << 32) | static_cast<uint32_t>(b));
  edges_.push_back((static_cast<uint64_t>(static_cast<uint32_t>(b)) << 32) | static_cast<uint32_t>(a));
  return static_cast<int32_t>(n);
}

}  // namespace zv
