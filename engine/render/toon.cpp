#include "render/toon.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "render/meshvtx.h"
#include "scene/doc.h"
#include "scene/map3d.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

namespace {

int32_t MeshInt(const SceneDoc& doc, int32_t mesh, int32_t attr) {
  return doc.GetSafeType(A_MESH, mesh, attr) == DT_INT ? doc.GetInt(A_MESH, mesh, attr) : 0;
}

}  // namespace

void ToonVertexDataTask::Run(int first, int count, int) {
  for (int32_t u = first; u < first + count; ++u) {
    const int32_t r = repr[u];
    if (r < 0 || r >= vertices) {
      points[u] = FVector();
      vis[u] = 0;
      continue;
    }
    Vector p;
    if (vtxF) p = Vector(vtxF[3 * int64_t(r)], vtxF[3 * int64_t(r) + 1], vtxF[3 * int64_t(r) + 2]);
    else p = Vector(vtxD[3 * int64_t(r)], vtxD[3 * int64_t(r) + 1], vtxD[3 * int64_t(r) + 2]);
    const Vector c = p * xf;
    points[u] = FVector(c);
    vis[u] = c.z < 0 ? 1 : 0;
  }
}

void ToonFaceDataTask::Run(int first, int count, int) {
  for (int32_t f = first; f < first + count; ++f) {
    const MeshFace& e = faces[f];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    out[f] = ToonFaceNormal{nan, nan, nan, nan};
    int32_t u[3];
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) {
      ok = static_cast<uint32_t>(e.v[k]) < static_cast<uint32_t>(vertices);
      if (ok) u[k] = toUnique[e.v[k]];
      ok = ok && static_cast<uint32_t>(u[k]) < static_cast<uint32_t>(pointCount);
    }
    if (!ok) continue;
    const FVector& a = points[u[0]];
    const FVector& b = points[u[1]];
    const FVector& c = points[u[2]];
    const float e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
    const float e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
    float nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
    const float nl = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (nl != 0) nx /= nl, ny /= nl, nz /= nl;
    nx *= sign, ny *= sign, nz *= sign;
    float dx = (a.x + b.x + c.x) / 3, dy = (a.y + b.y + c.y) / 3, dz = (a.z + b.z + c.z) / 3;
    const float dl = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (dl != 0) dx /= dl, dy /= dl, dz /= dl;
    out[f] = ToonFaceNormal{nx, ny, nz, dx * nx + dy * ny + dz * nz};
  }
}

ToonSegDataTask::ToonSegDataTask(int32_t workers) : workers_(workers < 1 ? 1 : workers) {
  stage_ = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(kToonStage) * size_t(workers_)));
  fill_ = static_cast<int32_t*>(std::calloc(size_t(workers_), sizeof(int32_t)));
  if (!stage_ || !fill_) {
    std::free(stage_);
    std::free(fill_);
    throw std::bad_alloc();
  }
  lock_ = new std::mutex;
}

ToonSegDataTask::~ToonSegDataTask() {
  delete lock_;
  std::free(stage_);
  std::free(fill_);
}

void ToonSegDataTask::Flush(int32_t worker) {
  const int32_t n = fill_[worker];
  if (n == 0) return;
  const int32_t* s = stage_ + int64_t(worker) * kToonStage;
  {
    std::lock_guard<std::mutex> g(*lock_);
    const int32_t at = out->Count();
    out->SetCount(at + n);
    std::memcpy(out->Data() + at, s, sizeof(int32_t) * size_t(n));
  }
  fill_[worker] = 0;
}

void ToonSegDataTask::FlushAll() {
  for (int32_t w = 0; w < workers_; ++w) Flush(w);
}

void ToonSegDataTask::Run(int first, int count, int worker) {
  if (worker < 0 || worker >= workers_) worker = 0;  // an inline run
  int32_t* s = stage_ + int64_t(worker) * kToonStage;
  for (int32_t i = first; i < first + count; ++i) {
    const zv::MeshEdge& e = edges[i];
    if (static_cast<uint32_t>(e.a) >= static_cast<uint32_t>(pointCount) ||
        static_cast<uint32_t>(e.b) >= static_cast<uint32_t>(pointCount))
      continue;
    if (!vis[e.a] || !vis[e.b]) continue;
    int32_t F = e.face0, G = e.face1;
    // A face outside the list, or one naming missing vertices, is skipped.
    if (F >= faceCount || G >= faceCount) continue;
    if ((F >= 0 && !ToonFaceUsable(faces[F])) || (G >= 0 && !ToonFaceUsable(faces[G]))) continue;
    if (F < 0 && G >= 0) F = G, G = -1;
    if (!ToonEdgeQualifies(F, G, F >= 0 ? faces + F : nullptr, G >= 0 ? faces + G : nullptr, backFaces != 0))
      continue;
    if (fill_[worker] + 2 > kToonStage) Flush(worker);
    s[fill_[worker]] = e.a;
    s[fill_[worker] + 1] = e.b;
    fill_[worker] += 2;
  }
}

bool BuildToonSegments(SceneDoc& doc, const Transform& worldToCam, const int32_t* meshp, int32_t frame,
                       Tab<FVector>& points, Tab<int32_t>& segments, ParallelTaskPool* pool) {
  points.Clear();
  segments.Clear();
  const int32_t mesh = meshp ? *meshp : -1;
  if (mesh < 0 || mesh >= doc.GetSafeCount(A_MESH)) return false;
  try {
    if (frame == MAP3D_CURRENT_FRAME) frame = CurrentMap3DHooks().CurrentFrame(doc);
    const float sign = MeshInt(doc, mesh, MESH_NORI) ? -1.0f : 1.0f;
    const int32_t backFaces = MeshInt(doc, mesh, MESH_BACKF) != 0;
    const Transform T = zv::GetMeshWTrans(doc, mesh, frame) * worldToCam;
    zv::MeshVertexMaps maps;
    const int32_t vertices = zv::GetMeshUniqueMap(doc, mesh, maps, 0);
    const zv::MeshEdge* edges = nullptr;
    const int32_t edgeCount = zv::GetMeshEdgeMap(doc, mesh, &edges);
    const int32_t uniq = maps.toVtx ? maps.nVtx : 0;
    if (uniq == 0) return true;
    points.SetCount(uniq);  // every entry written by the vertex pass
    GMCache* cache = PassMeshCache(doc, mesh, frame);
    if (!cache || !cache->Usable() || !cache->Update(false)) {
      points.Clear();
      return false;
    }
    const float* vf = cache->posF.get();
    const double* vd = vf ? nullptr : cache->posD.get();
    if (!vf && !vd) {
      points.Clear();
      return false;
    }
    std::unique_ptr<uint8_t[]> vis(new uint8_t[size_t(uniq)]);
    const int32_t workers = MeshPassWorkers(pool);

    ToonVertexDataTask vt;
    vt.xf = T;
    vt.vtxF = vf;
    vt.vtxD = vd;
    vt.vertices = std::min(cache->vertexCount, vertices);
    vt.repr = maps.fromVtx;
    vt.points = points.Data();
    vt.vis = vis.get();
    RunMeshPass(vt, uniq, kToonChunk, pool);

    int32_t faceCount = 0;
    const MeshFace* faces = nullptr;
    if (doc.GetSafeType(A_MESH, mesh, MESH_FACE) == DT_LIS) {
      const auto* l = static_cast<const ListHdr*>(doc.GetNode(A_MESH, mesh, MESH_FACE));
      if (l && l->Data() && l->Elem_Len() == sizeof(MeshFace)) {
        faces = static_cast<const MeshFace*>(l->Data());
        faceCount = l->Count();
      }
    }
    std::unique_ptr<ToonFaceNormal[]> normals(new ToonFaceNormal[size_t(std::max(faceCount, 1))]);
    if (faceCount > 0) {
      ToonFaceDataTask ft;
      ft.points = points.Data();
      ft.pointCount = uniq;
      ft.faces = faces;
      ft.sign = sign;
      ft.toUnique = maps.toVtx;
      ft.vertices = std::min(vertices, maps.count);
      ft.out = normals.get();
      RunMeshPass(ft, faceCount, kToonChunk, pool);
    }

    segments.SetCount(int32_t(std::min<int64_t>(2 * int64_t(edgeCount), Tab<int32_t>::kMaxCount)));
    segments.Clear();
    if (edgeCount > 0) {
      ToonSegDataTask st(workers);
      st.edges = edges;
      st.vis = vis.get();
      st.pointCount = uniq;
      st.backFaces = backFaces;
      st.faces = normals.get();
      st.faceCount = faceCount;
      st.out = &segments;
      RunMeshPass(st, edgeCount, kToonChunk, pool);
      st.FlushAll();
    }
    return true;
  } catch (const std::bad_alloc&) {
    points.Clear();
    segments.Clear();
    return false;
  }
}
