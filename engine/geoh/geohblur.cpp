#include "geoh/geohblur.h"

#include <algorithm>
#include <cmath>

#include "geoh/geohpool.h"
#include "geoh/georows.h"
#include "geoh/geohweights.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

GeoHWeightBlur::GeoHWeightBlur(SceneDoc& d, int32_t m, const uint8_t* mk, const float* st, float a, int32_t u,
                               const int32_t* uo, const int32_t* rep, const int32_t* fe, const zv::MeshEdge* e,
                               int32_t ec, int32_t r, ParallelTaskPool* p)
    : doc(d), mesh(m), mask(mk), strengths(st), amount(a), U(u), uniqueOf(uo), representative(rep), firstEdge(fe),
      edges(e), edgeCount(ec), rings(std::max(r, 0)), pool(p) {}

void GeoHWeightBlur::CollectJoints() {
  joints.clear();
  const int32_t root = MeshRow(doc, mesh).Parent();
  if (!geoh::IsRow(doc, A_OBJECT, root)) return;
  for (int32_t o : GeoHSubtree(doc, root))
    if (IsGeoHMeshValid(doc, o, mesh)) joints.push_back(o);
}

void GeoHWeightBlur::LoadWeights() {
  weight.assign(static_cast<size_t>(V) * J, 0.0f);
  member.assign(static_cast<size_t>(V) * J, 0);
  listed.assign(static_cast<size_t>(J), 0);
  for (int32_t j = 0; j < J; ++j) {
    const int32_t o = joints[static_cast<size_t>(j)];
    const bool weighted = ObjectRow(doc, o).GeoHWeightCount() == ObjectRow(doc, o).GeoHVertexCount();
    for (const GeoHListedWeight& e : ListedGeoHWeights(doc, o, V)) {
      const float w = weighted ? e.weight : 1.0f;
      listed[static_cast<size_t>(j)] = 1;
      if (w == 0.0f) continue;
      const size_t at = static_cast<size_t>(e.vertex) * J + j;
      member[at] = 1, weight[at] = w;
    }
  }
  ringWeight.resize(static_cast<size_t>(rings) + 1);
  for (int32_t r = 0; r <= rings; ++r)
    ringWeight[static_cast<size_t>(r)] = static_cast<float>(std::cos(r * (M_PI / 2) / (rings + 1)));
}

void GeoHWeightBlur::BlurVertex(int32_t index, int32_t worker) {
  Scratch& s = scratch[static_cast<size_t>(worker)];
  const int32_t v = selected[static_cast<size_t>(index)];
  std::fill(s.accum.begin(), s.accum.end(), 0.0f);
  float total = 0;
  const int32_t start = uniqueOf ? uniqueOf[v] : -1;
  const int32_t reached = s.walker.Gather(start, rings, firstEdge, edges, edgeCount);
  for (int32_t k = 0; k < reached; ++k) {
    const int32_t rep = representative[s.walker.visited[static_cast<size_t>(k)]];
    if (rep < 0 || rep >= V) continue;
    const float w = ringWeight[static_cast<size_t>(s.walker.ring[static_cast<size_t>(k)])];
    const float* row = weight.data() + static_cast<size_t>(rep) * J;
    for (int32_t j = 0; j < J; ++j) s.accum[static_cast<size_t>(j)] += w * row[j];
    total += w;
  }
  const float inv = total != 0 ? 1.0f / total : 0.0f;
  const float* old = weight.data() + static_cast<size_t>(v) * J;
  float* out = result.data() + static_cast<size_t>(index) * J;
  const float step = (strengths ? strengths[v] : 1.0f) * amount;
  float sum = 0;
  for (int32_t j = 0; j < J; ++j) {
    float w = old[j] + step * (s.accum[static_cast<size_t>(j)] * inv - old[j]);
    if (w > 0.999999f) w = 1.0f;
    if (w < 1e-6f) w = 0.0f;
    out[j] = w, sum += w;
  }
  if (J >= 2) {
    const float f = sum != 0 ? 1.0f / sum : 0.0f;
    for (int32_t j = 0; j < J; ++j) out[j] *= f;
  }
}

void GeoHWeightBlur::StoreWeights() {
  doc.RollbackSubUndo();
  DropMeshCache(doc, mesh);
  for (size_t i = 0; i < selected.size(); ++i)
    for (int32_t j = 0; j < J; ++j) {
      const size_t at = static_cast<size_t>(selected[i]) * J + j;
      const float r = result[i * J + j];
      member[at] = r > 0 ? 1 : 0, weight[at] = r > 0 ? r : 0.0f;
    }
  std::vector<uint8_t> col(static_cast<size_t>(V));
  std::vector<float> wcol(static_cast<size_t>(V));
  for (int32_t j = 0; j < J; ++j) {
    bool any = false;
    for (int32_t v = 0; v < V; ++v) {
      col[static_cast<size_t>(v)] = member[static_cast<size_t>(v) * J + j];
      wcol[static_cast<size_t>(v)] = weight[static_cast<size_t>(v) * J + j];
      any = any || col[static_cast<size_t>(v)];
    }
    // A joint that neither had nor gains vertices keeps its (empty) binding.
    if (!any && !listed[static_cast<size_t>(j)]) continue;
    InitGeoHWeights(doc, joints[static_cast<size_t>(j)], mesh, col.data(), wcol.data());
  }
}

void GeoHWeightBlur::Run() {
  if (!geoh::IsRow(doc, A_MESH, mesh) || !mask) return;
  V = zv::NMeshVtx(doc, mesh);
  CollectJoints();
  J = static_cast<int32_t>(joints.size());
  if (J == 0) return;
  selected.clear();
  for (int32_t v = 0; v < V; ++v)
    if (mask[v]) selected.push_back(v);
  if (selected.empty()) return;
  LoadWeights();
  const int32_t workers = geoh::PoolWorkers(pool);
  scratch.resize(static_cast<size_t>(workers));
  for (Scratch& s : scratch) s.walker.Resize(U), s.accum.assign(static_cast<size_t>(J), 0.0f);
  result.assign(selected.size() * J, 0.0f);
  const int32_t n = static_cast<int32_t>(selected.size());
  JeoWBlurVtxTask task(*this);
  const int32_t quantum = std::max(10, n / (4 * workers));
  geoh::RunOn(pool, task, n, quantum);
  StoreWeights();
}

void BlurGeoHMeshWeights(SceneDoc& doc, int32_t mesh, const uint8_t* mask, const float* strengths, float amount,
                         int32_t rings, ParallelTaskPool* pool) {
  GeoHUniqueEdges t;
  if (!LoadGeoHUniqueEdges(doc, mesh, t)) return;
  GeoHWeightBlur b(doc, mesh, mask, strengths, amount, t.classes, t.classOf.data(), t.representative.data(),
                   t.firstEdge.data(), t.edges.data(), static_cast<int32_t>(t.edges.size()), rings, pool);
  b.Run();
}
