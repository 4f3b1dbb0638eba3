#include "geoh/geohautoweight.h"

#include <algorithm>
#include <cmath>

#include "geoh/geohpool.h"
#include "geoh/georows.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

using geoh::PoolWorkers;
using geoh::RunOn;

JAWeighter::JAWeighter(SceneDoc& d, int32_t m, int32_t n, ParallelTaskPool* p)
    : doc(d), mesh(m), rings(std::max(n, 0)), pool(p) {}

void JAWeighter::Visit(int32_t obj, const Transform& placement, int32_t depth, std::vector<uint8_t>& met) {
  const int32_t count = TableRows(doc, A_OBJECT);
  if (obj < 0 || obj >= count || met[static_cast<size_t>(obj)]) return;  // met before: a damaged file
  met[static_cast<size_t>(obj)] = 1;
  const int32_t j = static_cast<int32_t>(joints.size());
  joints.push_back(obj);
  const Vector origin = placement.Origin();
  const std::vector<int32_t> kids = GeoHChildren(doc, obj);
  if (kids.empty()) {
    Bone b;
    b.joint = j, b.depth = depth, b.start = origin, b.end = origin, b.point = 1;
    bones.push_back(b);
    return;
  }
  for (int32_t c : kids) {
    const Transform at = GetGeoHPivot(doc, c) * placement;
    Bone b;
    b.joint = j, b.depth = depth, b.start = origin, b.end = at.Origin();
    const Vector d = b.end - b.start;
    b.length = std::sqrt(Dot(d, d));
    b.direction = b.length > 0 ? d * (1.0 / b.length) : Vector();
    bones.push_back(b);
    // A child with meshes of its own is not a joint of this mesh.
    if (GeoHMeshCount(doc, c) == 0) Visit(c, at, depth + 1, met);
  }
}

void JAWeighter::CollectBones() {
  joints.clear(), bones.clear();
  if (!geoh::IsRow(doc, A_OBJECT, parent)) return;
  std::vector<uint8_t> met(static_cast<size_t>(TableRows(doc, A_OBJECT)), 0);
  Visit(parent, Transform(), 0, met);
}

bool JAWeighter::Better(const Candidate& c, const Candidate& best) const {
  if (best.bone < 0 || c.distance < best.distance) return true;
  if (c.distance > best.distance) return false;
  const int32_t dc = bones[static_cast<size_t>(c.bone)].depth, db = bones[static_cast<size_t>(best.bone)].depth;
  if (dc != db) return dc > db;
  return c.kind != kEnd && best.kind == kEnd;
}

void JAWeighter::ClosestBone(int32_t v, int32_t) {
  const Vector p = position[static_cast<size_t>(v)];
  Candidate best;
  for (size_t i = 0; i < bones.size(); ++i) {
    const Bone& b = bones[i];
    Candidate c;
    c.bone = static_cast<int32_t>(i);
    Vector foot = b.start;
    if (b.point) {
      c.kind = kPoint;
    } else {
      double t = Dot(p - b.start, b.direction);
      c.kind = t > 0 && t < b.length ? kInterior : kEnd;
      t = std::clamp(t, 0.0, b.length);
      foot = b.start + b.direction * t;
    }
    const Vector d = p - foot;
    c.distance = std::sqrt(Dot(d, d));
    if (Better(c, best)) best = c;
  }
  closest[static_cast<size_t>(v)] = best.bone;
}

void JAWeighter::WeightVertex(int32_t v, int32_t worker) {
  Scratch& s = scratch[static_cast<size_t>(worker)];
  const int32_t start = topo.classOf[static_cast<size_t>(v)];
  const int32_t reached =
      s.walker.Gather(start, rings, topo.firstEdge.data(), topo.edges.data(), static_cast<int32_t>(topo.edges.size()));
  s.touched.clear();
  for (int32_t k = 0; k < reached; ++k) {
    const int32_t rep = topo.representative[static_cast<size_t>(s.walker.visited[static_cast<size_t>(k)])];
    if (rep < 0 || rep >= V) continue;
    const int32_t bone = closest[static_cast<size_t>(rep)];
    if (bone < 0) continue;
    const int32_t j = bones[static_cast<size_t>(bone)].joint;
    int32_t& r = s.jointRing[static_cast<size_t>(j)];
    const int32_t ring = s.walker.ring[static_cast<size_t>(k)];
    if (r < 0) s.touched.push_back(j), r = ring;
    else r = std::min(r, ring);
  }
  double sum = 0;
  for (int32_t j : s.touched) sum += falloff[static_cast<size_t>(s.jointRing[static_cast<size_t>(j)])];
  for (int32_t j : s.touched) {
    int32_t& r = s.jointRing[static_cast<size_t>(j)];
    weights[static_cast<size_t>(j) * V + v] = sum > 0 ? static_cast<float>(falloff[static_cast<size_t>(r)] / sum) : 0.0f;
    r = -1;
  }
}

int32_t JAWeighter::Run() {
  parent = geoh::IsRow(doc, A_MESH, mesh) ? MeshRow(doc, mesh).Parent() : -1;
  if (!geoh::IsRow(doc, A_OBJECT, parent)) return parent < 0 ? parent : -1;
  V = zv::NMeshVtx(doc, mesh);
  const Vector scale = zv::GetMeshScale(doc, mesh);
  Transform mt = MeshRow(doc, mesh).Xform();
  position.resize(static_cast<size_t>(std::max(V, 0)));
  for (int32_t v = 0; v < V; ++v) position[static_cast<size_t>(v)] = CompMul(zv::GetMeshVtx(doc, mesh, v), scale) * mt;
  LoadGeoHUniqueEdges(doc, mesh, topo);
  CollectBones();
  J = static_cast<int32_t>(joints.size());
  if (J == 0 || V <= 0) return 0;
  falloff.assign(static_cast<size_t>(rings) + 1, 1.0f);
  for (int32_t k = 1; k <= rings; ++k) falloff[static_cast<size_t>(k)] = 1.0f - static_cast<float>(k - 1) / rings;
  const int32_t workers = PoolWorkers(pool);
  scratch.resize(static_cast<size_t>(workers));
  for (Scratch& s : scratch) s.walker.Resize(topo.classes), s.jointRing.assign(static_cast<size_t>(J), -1);
  closest.assign(static_cast<size_t>(V), -1);
  weights.assign(static_cast<size_t>(J) * V, 0.0f);
  const int32_t quantum = std::clamp(V / (4 * workers), 16, 500);
  JAClosestBoneTask nearest(*this);
  RunOn(pool, nearest, V, quantum);
  if (topo.classes > 0) {
    JAWeightVtxTask blend(*this);
    RunOn(pool, blend, V, quantum);
  }
  std::vector<uint8_t> mask(static_cast<size_t>(V));
  for (int32_t j = 0; j < J; ++j) {
    const float* row = weights.data() + static_cast<size_t>(j) * V;
    for (int32_t v = 0; v < V; ++v) mask[static_cast<size_t>(v)] = row[v] > 0 ? 1 : 0;
    InitGeoHWeights(doc, joints[static_cast<size_t>(j)], mesh, mask.data(), row);
  }
  DropMeshCache(doc, mesh);
  return 0;
}
