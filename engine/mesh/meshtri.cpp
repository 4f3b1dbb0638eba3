// Delaunay triangulation of mesh vertices in a view plane by point insertion
// into an enclosing triangle, and hole repair over the rim of cut faces.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "mesh/meshaxs.h"
#include "mesh/meshedit.h"
#include "mesh/meshint.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// The enclosing triangle's size over the points' extent: only the circle of a
// hull triangle with corners all but on one line (circumradius above about
// 25000 extents) reaches its corners; FillHullPockets puts such triangles
// back. Farther corners would cost the in-circle tests of collinear points
// their precision.
constexpr double kEnclose = 5000.0;

void Circumcircle(const std::vector<Point>& P, TriangulationTriangle& t) {
  const Point& p0 = P[static_cast<size_t>(t.v[0])];
  const Point& p1 = P[static_cast<size_t>(t.v[1])];
  const Point& p2 = P[static_cast<size_t>(t.v[2])];
  // The circle's centre measured from p0 (the same circle, fewer digits lost
  // far from the origin or near the enclosing corners).
  const double x1 = p1.x - p0.x, y1 = p1.y - p0.y, x2 = p2.x - p0.x, y2 = p2.y - p0.y;
  const double l = x1 * x1 + y1 * y1, m = x2 * x2 + y2 * y2;
  const double o = x1 * y2 - x2 * y1;
  if (o == 0) {
    // Collinear corners have no finite circle: nothing is inside.
    t.cx = t.cy = 0;
    t.r2 = -1;
    return;
  }
  const double ux = (y2 * l - y1 * m) / (2 * o), uy = (x1 * m - x2 * l) / (2 * o);
  t.cx = p0.x + ux;
  t.cy = p0.y + uy;
  t.r2 = ux * ux + uy * uy;
}

bool Inside(const TriangulationTriangle& t, const Point& p) {
  if (t.r2 < 0) return false;
  const double dx = p.x - t.cx, dy = p.y - t.cy;
  return t.r2 >= dx * dx + dy * dy;
}

uint64_t Key(int32_t a, int32_t b) {
  const uint32_t lo = static_cast<uint32_t>(std::min(a, b)), hi = static_cast<uint32_t>(std::max(a, b));
  return (static_cast<uint64_t>(lo) << 32) | hi;
}

struct CavityEdge {
  int32_t lo, hi;
  bool lowFirst;
};

class Triangulation {
 public:
  Triangulation(const std::vector<Point>& pts, bool walk) : P(pts), walk_(walk) {}

  void Make(int32_t a, int32_t b, int32_t c) {
    TriangulationTriangle t{{a, b, c}, -2, 0, 0, 0};
    Circumcircle(P, t);
    int32_t k;
    if (free_ >= 0) {
      k = free_;
      free_ = tri[static_cast<size_t>(k)].state;
      tri[static_cast<size_t>(k)] = t;
    } else {
      k = static_cast<int32_t>(tri.size());
      tri.push_back(t);
    }
    last_ = k;
    if (walk_)
      for (int e = 0; e < 3; ++e) {
        auto& s = side_.try_emplace(Key(t.v[e], t.v[(e + 1) % 3]), -1, -1).first->second;
        (s.first < 0 ? s.first : s.second) = k;
      }
  }
  void Kill(int32_t k) {
    TriangulationTriangle& t = tri[static_cast<size_t>(k)];
    if (walk_)
      for (int e = 0; e < 3; ++e) {
        auto it = side_.find(Key(t.v[e], t.v[(e + 1) % 3]));
        if (it == side_.end()) continue;
        if (it->second.first == k) it->second.first = it->second.second;
        it->second.second = -1;
        if (it->second.first < 0) side_.erase(it);
      }
    t.state = free_;
    free_ = k;
  }
  void TakeEdges(const TriangulationTriangle& t) {
    const int32_t p0 = t.v[0], p1 = t.v[1], p2 = t.v[2];
    const int32_t e[3][2] = {{p1, p0}, {p2, p1}, {p0, p2}};
    for (const auto& x : e) {
      edges.push_back(CavityEdge{std::min(x[0], x[1]), std::max(x[0], x[1]), x[0] < x[1]});
      edgeSet.insert(Key(x[0], x[1]));
    }
  }
  bool Holds(int32_t k, const Point& q) const {
    const TriangulationTriangle& t = tri[static_cast<size_t>(k)];
    if (t.state != -2 || !Inside(t, q)) return false;
    const Point poly[4] = {P[static_cast<size_t>(t.v[0])], P[static_cast<size_t>(t.v[1])],
                           P[static_cast<size_t>(t.v[2])], P[static_cast<size_t>(t.v[0])]};
    return WindingNumber(q, poly, 3) != 0;
  }
  bool Touches(const TriangulationTriangle& t) const {
    return edgeSet.count(Key(t.v[0], t.v[1])) || edgeSet.count(Key(t.v[1], t.v[2])) ||
           edgeSet.count(Key(t.v[2], t.v[0]));
  }
  // The triangle across edge (a, b) from k, -1 for none.
  int32_t Across(int32_t k, int32_t a, int32_t b) const {
    auto it = side_.find(Key(a, b));
    if (it == side_.end()) return -1;
    return it->second.first == k ? it->second.second : it->second.first;
  }

  // The first live triangle in array order holding q, as a scan over the
  // array finds it: by walking to the triangle under q and looking at it and
  // its neighbours; a full scan when q sits on a corner or the walk fails.
  int32_t FirstHolding(const Point& q) {
    if (walk_ && last_ >= 0 && tri[static_cast<size_t>(last_)].state == -2) {
      int32_t k = last_;
      for (size_t steps = 0; steps <= tri.size(); ++steps) {
        const TriangulationTriangle& t = tri[static_cast<size_t>(k)];
        int32_t next = -1, zeros = 0;
        for (int e = 0; e < 3 && next < 0; ++e) {
          const Point& a = P[static_cast<size_t>(t.v[e])];
          const Point& b = P[static_cast<size_t>(t.v[(e + 1) % 3])];
          const double o = (b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y);
          if (o < 0) next = Across(k, t.v[e], t.v[(e + 1) % 3]);
          if (o < 0 && next < 0) break;
          zeros += o == 0;
        }
        if (next >= 0) {
          k = next;
          continue;
        }
        if (zeros > 1 || t.r2 < 0) break;
        int32_t best = Holds(k, q) ? k : -1;
        for (int e = 0; e < 3; ++e) {
          const int32_t n = Across(k, t.v[e], t.v[(e + 1) % 3]);
          if (n >= 0 && (best < 0 || n < best) && Holds(n, q)) best = n;
        }
        if (best >= 0) return best;
        break;
      }
    }
    for (size_t k = 0; k < tri.size(); ++k)
      if (Holds(static_cast<int32_t>(k), q)) return static_cast<int32_t>(k);
    return -1;
  }

  void Insert(int32_t p) {
    const Point& q = P[static_cast<size_t>(p)];
    const int32_t first = FirstHolding(q);
    if (first < 0) return;
    edges.clear();
    edgeSet.clear();
    TakeEdges(tri[static_cast<size_t>(first)]);
    if (walk_) {
      // The triangles a pass over the array would reach: those holding q in
      // their circle and joined to the first by shared edges; the passes then
      // run over them alone, in array order.
      std::vector<int32_t> members, stack = {first};
      std::unordered_set<int32_t> seen = {first};
      while (!stack.empty()) {
        const int32_t k = stack.back();
        stack.pop_back();
        const TriangulationTriangle t = tri[static_cast<size_t>(k)];
        for (int e = 0; e < 3; ++e) {
          const int32_t n = Across(k, t.v[e], t.v[(e + 1) % 3]);
          if (n < 0 || !seen.insert(n).second) continue;
          const TriangulationTriangle& u = tri[static_cast<size_t>(n)];
          if (u.state != -2 || !Inside(u, q)) continue;
          members.push_back(n);
          stack.push_back(n);
        }
      }
      std::sort(members.begin(), members.end());
      Kill(first);
      std::vector<uint8_t> dead(members.size(), 0);
      for (bool more = true; more;) {
        more = false;
        for (size_t i = 0; i < members.size(); ++i) {
          if (dead[i] || !Touches(tri[static_cast<size_t>(members[i])])) continue;
          TakeEdges(tri[static_cast<size_t>(members[i])]);
          Kill(members[i]);
          dead[i] = 1;
          more = true;
        }
      }
    } else {
      Kill(first);
      for (bool more = true; more;) {
        more = false;
        for (size_t k = 0; k < tri.size(); ++k) {
          const TriangulationTriangle& t = tri[k];
          if (t.state != -2 || !Inside(t, q) || !Touches(t)) continue;
          TakeEdges(t);
          Kill(static_cast<int32_t>(k));
          more = true;
        }
      }
    }
    // Edges met once bound the hole.
    std::vector<std::pair<uint64_t, size_t>> order(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) order[i] = {Key(edges[i].lo, edges[i].hi), i};
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size();) {
      size_t j = i;
      while (j < order.size() && order[j].first == order[i].first) ++j;
      if (j - i == 1) {
        const CavityEdge& e = edges[order[i].second];
        const int32_t a = e.lowFirst ? e.lo : e.hi, b = e.lowFirst ? e.hi : e.lo;
        Make(p, b, a);
      }
      i = j;
    }
  }

  const std::vector<Point>& P;
  std::vector<TriangulationTriangle> tri;
  std::vector<CavityEdge> edges;
  std::unordered_set<uint64_t> edgeSet;
  int32_t free_ = -1;

 private:
  bool walk_;
  int32_t last_ = -1;
  std::unordered_map<uint64_t, std::pair<int32_t, int32_t>> side_;  // edge -> its (up to two) triangles
};

// A hull triangle so thin that its circle reached an enclosing corner was
// cut away with that corner's triangles, leaving a notch in the boundary:
// fill each notch with the ears whose circles hold no other boundary point.
void FillHullPockets(const std::vector<Point>& P, std::vector<TriangulationTriangle>& out) {
  std::unordered_map<uint64_t, int32_t> count;
  for (const TriangulationTriangle& t : out)
    for (int e = 0; e < 3; ++e) ++count[Key(t.v[e], t.v[(e + 1) % 3])];
  std::unordered_map<int32_t, int32_t> next;  // boundary, region on the left
  for (const TriangulationTriangle& t : out)
    for (int e = 0; e < 3; ++e) {
      const int32_t a = t.v[e], b = t.v[(e + 1) % 3];
      if (count[Key(a, b)] != 1) continue;
      if (next.count(a)) return;  // a pinched boundary: left alone
      next[a] = b;
    }
  auto orient = [&](int32_t a, int32_t b, int32_t c) {
    const Point &p = P[static_cast<size_t>(a)], &q = P[static_cast<size_t>(b)], &r = P[static_cast<size_t>(c)];
    return (q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y);
  };
  for (size_t guard = next.size(); guard-- > 0;) {
    bool added = false;
    for (const auto& [a, b] : next) {
      const auto nb = next.find(b);
      if (nb == next.end()) return;
      const int32_t c = nb->second;
      if (c == a || orient(a, b, c) >= 0) continue;  // not a notch
      TriangulationTriangle t{{a, c, b}, -2, 0, 0, 0};
      Circumcircle(P, t);
      bool empty = t.r2 >= 0;
      for (const auto& [v, w] : next) {
        (void)w;
        if (!empty) break;
        if (v == a || v == b || v == c) continue;
        const double dx = P[static_cast<size_t>(v)].x - t.cx, dy = P[static_cast<size_t>(v)].y - t.cy;
        empty = dx * dx + dy * dy > t.r2;
      }
      if (!empty) continue;
      out.push_back(t);
      next.erase(b);
      next[a] = c;
      added = true;
      break;
    }
    if (!added) return;
  }
}

}  // namespace

void DelaunayTriangles(const std::vector<Point>& pts, const std::vector<int32_t>& order,
                       std::vector<TriangulationTriangle>& out, bool scanOnly) {
  out.clear();
  // pts holds three spare entries at the end for the enclosing corners.
  const int32_t V = static_cast<int32_t>(pts.size()) - 3;
  double x0 = 1e10, x1 = -1e10, y0 = 1e10, y1 = -1e10;
  for (int32_t v : order) {
    const Point& p = pts[static_cast<size_t>(v)];
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  if (order.size() < 3) return;
  std::vector<Point> P = pts;
  const double range = std::max(x1 - x0, y1 - y0), e = 5 * kEnclose * range;
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  P[static_cast<size_t>(V)] = Point(cx, cy + e);
  P[static_cast<size_t>(V + 1)] = Point(cx - e, cy - e / 2);
  P[static_cast<size_t>(V + 2)] = Point(cx + e, cy - e / 2);
  Triangulation T(P, !scanOnly);
  T.Make(V, V + 1, V + 2);
  for (int32_t v : order) T.Insert(v);
  for (const TriangulationTriangle& t : T.tri) {
    if (t.state != -2 || t.r2 < 0) continue;
    if (t.v[0] >= V || t.v[1] >= V || t.v[2] >= V) continue;
    out.push_back(t);
  }
  FillHullPockets(P, out);
}

void TriangulateMesh(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& viewXf) {
  const bool hasSel = MeshRow(doc, mesh).ListCount(MESH_SELVTX) > 0;
  const int32_t V = NMeshVtx(doc, mesh);
  const Transform M = GetMeshWTrans(doc, mesh, frame) * Transform::Inverse(viewXf);
  const Vector S = GetMeshScale(doc, mesh);
  std::vector<Point> pts(static_cast<size_t>(V) + 3);
  std::vector<int32_t> cand;
  if (hasSel) {
    for (int32_t i = 0; i < MeshRow(doc, mesh).ListCount(MESH_SELVTX); ++i) {
      const int32_t v = MeshRow(doc, mesh).IntAt(MESH_SELVTX, i, -1);
      if (v >= 0 && v < V && IsMeshVtxSelected(doc, mesh, v)) cand.push_back(v);
    }
  } else {
    for (int32_t v = 0; v < V; ++v) cand.push_back(v);
  }
  double x0 = 1e10, x1 = -1e10, y0 = 1e10, y1 = -1e10;
  for (int32_t v : cand) {
    const Vector p = CompMul(GetMeshVtx(doc, mesh, v), S) * M;
    pts[static_cast<size_t>(v)] = Point(p.x, p.y);
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  std::sort(cand.begin(), cand.end(), [&](int32_t a, int32_t b) {
    const Point &p = pts[static_cast<size_t>(a)], &q = pts[static_cast<size_t>(b)];
    if (p.x != q.x) return p.x < q.x;
    if (p.y != q.y) return p.y < q.y;
    return a < b;
  });
  cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
  const double range = std::max(x1 - x0, y1 - y0), tol = 1e-5 * range, tiny = 1e-12 * range;
  std::vector<int32_t> keep;
  for (size_t i = 0; i < cand.size(); ++i) {
    const Point& p = pts[static_cast<size_t>(cand[i])];
    if (i > 0) {
      const Point& q = pts[static_cast<size_t>(cand[i - 1])];
      if (std::hypot(p.x - q.x, p.y - q.y) <= tol) continue;
    }
    // Near-copies of any earlier survivor are merged too.
    bool dup = false;
    for (size_t k = keep.size(); k-- > 0 && !dup;) {
      const Point& q = pts[static_cast<size_t>(keep[k])];
      if (p.x - q.x > tiny) break;
      dup = std::hypot(p.x - q.x, p.y - q.y) <= tiny;
    }
    if (!dup) keep.push_back(cand[i]);
  }
  std::vector<TriangulationTriangle> tris;
  DelaunayTriangles(pts, keep, tris);
  if (!hasSel) ClearMeshFaces(doc, mesh);
  int32_t f = NMeshFace(doc, mesh);
  for (const TriangulationTriangle& t : tris) SetMeshFace(doc, mesh, f++, MeshFace{7, {t.v[0], t.v[1], t.v[2]}});
  DropMeshScratch(doc, mesh);
}

void RemoveAndRepair(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& viewXf) {
  ClearFaceSelect(doc, mesh);
  std::vector<int32_t> cut, rim;
  const int32_t nf = NMeshFace(doc, mesh);
  for (int32_t f = 0; f < nf; ++f) {
    const MeshFace face = GetMeshFace(doc, mesh, f);
    bool s[3], any = false;
    for (int e = 0; e < 3; ++e) any |= (s[e] = IsMeshVtxSelected(doc, mesh, face.v[e]));
    if (!any) continue;
    SelectMeshFace(doc, mesh, f, true);
    for (int e = 0; e < 3; ++e) (s[e] ? cut : rim).push_back(face.v[e]);
  }
  DeleteSelectedFaces(doc, mesh);
  ClearVtxSelect(doc, mesh);
  const int32_t V = NMeshVtx(doc, mesh);
  for (int32_t v : rim)
    if (v >= 0 && v < V) SelectMeshVtx(doc, mesh, v, true);
  // Without a rim there is no hole; triangulating without a selection would
  // replace every face of the mesh.
  if (MeshRow(doc, mesh).ListCount(MESH_SELVTX) > 0) TriangulateMesh(doc, mesh, frame, viewXf);
  ClearVtxSelect(doc, mesh);
  for (int32_t v : cut)
    if (v >= 0 && v < V) SelectMeshVtx(doc, mesh, v, true);
}

}  // namespace zv
