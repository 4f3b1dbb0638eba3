#include "render/toon.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "render/meshvtx.h"
#include "scene/doc.h"
#include "scene/map3d.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

// The per-view arrays of the last calls on this thread, kept so that a repaint
// does not fault in fresh pages (they grow to the largest mesh drawn).
struct ToonWorkspace {
  std::unique_ptr<uint8_t[]> vis;
  size_t visCap = 0;
  std::unique_ptr<ToonFaceRecord[]> records;
  size_t recordCap = 0;
  std::unique_ptr<uint8_t[]> facing;
  size_t facingCap = 0;
  std::unique_ptr<ToonCamPoint[]> cam;
  size_t camCap = 0;

  template <class T>
  static T* Grow(std::unique_ptr<T[]>& p, size_t& cap, size_t n) {
    if (n > cap) p.reset(), cap = 0, p.reset(new T[n]), cap = n;
    return p.get();
  }

  uint8_t* Vis(size_t n) { return Grow(vis, visCap, n); }
  ToonFaceRecord* Records(size_t n) { return Grow(records, recordCap, n); }
  uint8_t* Facing(size_t n) { return Grow(facing, facingCap, n); }
  ToonCamPoint* Cam(size_t n) { return Grow(cam, camCap, n); }
};

// Passes run as one job on the pool, so that a call wakes the workers once.
// Each step's chunks are split into one lane of neighbouring chunks a worker:
// a worker takes the chunks of its own lane from the front, then those left in
// the others' lanes from their backs, so that each worker meets in one step the
// items it wrote in the step before (on the same processor, when its thread
// stays there). Before its first chunk of a stage a worker waits for the
// chunks of the stages before still running elsewhere; a worker that finds
// nothing left returns without waiting, and a waiting worker sleeps after a
// short spin, so that a thread it shares a processor with (one holding a
// chunk, say) gets it back. A worker waits only for chunks already taken, so
// the job ends however many of its workers come; a pool that runs it inline
// on one thread runs the steps in order.
class ToonPassChain final : public ParallelTask {
 public:
  static constexpr int kMaxSteps = 4;
  static constexpr int kMaxLanes = 64;
  // lanes: the job's items (the workers that may come).
  explicit ToonPassChain(int32_t lanes) : lanes_(std::clamp(lanes, 1, kMaxLanes)) {}
  // Appends a step over n items; stageEnd: the steps after it wait for this
  // one and those after the previous stage's end.
  void Add(ParallelTask& task, int32_t n, bool stageEnd) {
    Step& s = steps_[count_++];
    s.task = &task;
    s.n = std::max(n, 0);
    s.stage = stages_;
    if (stageEnd) ++stages_;
    const int64_t chunks = (int64_t(s.n) + kToonChunk - 1) / kToonChunk;
    for (int r = 0; r < lanes_; ++r)
      s.lane[r].span.store(Span(chunks * r / lanes_, chunks * (r + 1) / lanes_), std::memory_order_relaxed);
  }
  bool Failed() const { return failed_.load(std::memory_order_relaxed); }

  void Run(int, int, int worker) override {
    const int home = (worker < 0 ? 0 : worker) % lanes_;
    int ready = 0;  // stages before this one are known to have ended
    for (int k = 0; k < count_; ++k) {
      Step& s = steps_[k];
      for (int d = 0; d < lanes_; ++d) {
        std::atomic<uint64_t>& span = s.lane[(home + d) % lanes_].span;
        for (;;) {
          const int64_t c = d == 0 ? TakeFront(span) : TakeBack(span);
          if (c < 0) break;
          for (; ready < s.stage; ++ready) WaitStage(ready);
          RunChunk(s, c, worker);
        }
      }
    }
  }

 private:
  struct alignas(64) Lane {
    // The lane's chunks left: from the low half up to the high half.
    std::atomic<uint64_t> span{0};
  };
  struct alignas(64) Step {
    ParallelTask* task = nullptr;
    int32_t n = 0;
    int32_t stage = 0;
    alignas(64) std::atomic<int32_t> done{0};
    Lane lane[kMaxLanes];
  };

  static uint64_t Span(int64_t from, int64_t to) { return uint64_t(from) | uint64_t(to) << 32; }
  static int64_t TakeFront(std::atomic<uint64_t>& span) {
    uint64_t v = span.load(std::memory_order_relaxed);
    for (;;) {
      const uint32_t from = uint32_t(v), to = uint32_t(v >> 32);
      if (from >= to) return -1;
      if (span.compare_exchange_weak(v, Span(from + 1, to), std::memory_order_relaxed)) return from;
    }
  }
  static int64_t TakeBack(std::atomic<uint64_t>& span) {
    uint64_t v = span.load(std::memory_order_relaxed);
    for (;;) {
      const uint32_t from = uint32_t(v), to = uint32_t(v >> 32);
      if (from >= to) return -1;
      if (span.compare_exchange_weak(v, Span(from, to - 1), std::memory_order_relaxed)) return to - 1;
    }
  }

  void RunChunk(Step& s, int64_t chunk, int worker) {
    const int32_t first = static_cast<int32_t>(chunk * kToonChunk);
    const int32_t n = std::min(kToonChunk, s.n - first);
    try {
      s.task->Run(first, n, worker);
    } catch (...) {
      // Reported as the pool reports its chunks', and counted as run, so
      // that no worker waits for it; the call then fails.
      ReportThreadException("Unhandled exception in a toon pass");
      failed_.store(true, std::memory_order_relaxed);
    }
    // Sequentially consistent, as the sleepers are counted next: a waiter
    // counts itself before it looks at done again.
    if (s.done.fetch_add(n, std::memory_order_seq_cst) + n == s.n && sleepers_.load(std::memory_order_seq_cst) > 0) {
      { std::lock_guard<std::mutex> g(mutex_); }
      cv_.notify_all();
    }
  }

  // Waits until every step of the stage has run all its items.
  void WaitStage(int stage) {
    for (int k = 0; k < count_; ++k)
      if (steps_[k].stage == stage) Wait(steps_[k]);
  }

  void Wait(const Step& s) {
    // Spins for about 50 microseconds, longer than a chunk, so that the
    // workers of a stage ending together do not sleep.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (int spins = 1;; ++spins) {
      if (s.done.load(std::memory_order_acquire) >= s.n) return;
      CpuPause();
      if ((spins & 31) == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    std::unique_lock<std::mutex> lk(mutex_);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    while (s.done.load(std::memory_order_seq_cst) < s.n) cv_.wait(lk);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }

  const int32_t lanes_;
  Step steps_[kMaxSteps];
  int count_ = 0;
  int stages_ = 0;
  std::atomic<bool> failed_{false};
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
};

// The exact dot of two usable faces' normals, worked out again as the face
// pass did; out of the edge loop, which seldom needs it.
[[gnu::noinline]] float ExactDot(const MeshFace& a, const MeshFace& b, const ToonCamPoint* pts, float sign) {
  const FVector nF = ToonNormal(pts[a.v[0]].p, pts[a.v[1]].p, pts[a.v[2]].p, sign);
  const FVector nG = ToonNormal(pts[b.v[0]].p, pts[b.v[1]].p, pts[b.v[2]].p, sign);
  return nF.x * nG.x + nF.y * nG.y + nF.z * nG.z;
}

ToonWorkspace& Workspace() {
  thread_local ToonWorkspace w;
  return w;
}

}  // namespace

void ToonVertexDataTask::Run(int first, int count, int) {
  ToonCamPoint* __restrict out = cam;
  const int32_t* __restrict uni = toUnique;
  const uint32_t np = static_cast<uint32_t>(pointCount);
  const Transform T = xf;
  for (int32_t i = first; i < first + count; ++i) {
    Vector p;
    if (vtxF) p = Vector(vtxF[3 * int64_t(i)], vtxF[3 * int64_t(i) + 1], vtxF[3 * int64_t(i) + 2]);
    else p = Vector(vtxD[3 * int64_t(i)], vtxD[3 * int64_t(i) + 1], vtxD[3 * int64_t(i) + 2]);
    const Vector c = p * T;
    const uint32_t bits = (c.z < 0 ? kToonCamFront : 0u) | (static_cast<uint32_t>(uni[i]) < np ? kToonCamUnique : 0u);
    out[i] = ToonCamPoint{FVector(c), bits};
  }
}

void ToonPointTask::Run(int first, int count, int) {
  FVector* __restrict pts = points;
  uint8_t* __restrict v = vis;
  const int32_t* __restrict rp = repr;
  const ToonCamPoint* __restrict cm = cam;
  const int32_t end = first + count;
  // The representatives come in position order, not stored order: ask for
  // the vertex some points ahead, so that many fetches are under way at once.
  constexpr int32_t kAhead = 64;
  for (int32_t u = first; u < end; ++u) {
    if (u + kAhead < end) {
      const uint32_t q = static_cast<uint32_t>(rp[u + kAhead]);
      if (q < static_cast<uint32_t>(vertices)) __builtin_prefetch(cm + q);
    }
    const int32_t r = rp[u];
    if (r < 0 || r >= vertices) {
      pts[u] = FVector();
      v[u] = 0;
      continue;
    }
    const ToonCamPoint c = cm[r];
    pts[u] = c.p;
    v[u] = static_cast<uint8_t>(c.bits & kToonCamFront);
  }
}

void ToonFaceDataTask::Run(int first, int count, int) {
  const ToonCamPoint* __restrict pts = cam;
  const MeshFace* __restrict fl = faces;
  ToonFaceRecord* __restrict rec = records;
  uint8_t* __restrict cls = facing;
  const uint32_t nv = static_cast<uint32_t>(vertices);
  const float sg = sign;
  const bool back = backFaces != 0;
  for (int32_t f = first; f < first + count; ++f) {
    const MeshFace& e = fl[f];
    const uint32_t v0 = static_cast<uint32_t>(e.v[0]), v1 = static_cast<uint32_t>(e.v[1]),
                   v2 = static_cast<uint32_t>(e.v[2]);
    // A face naming a vertex outside the list, or one without a unique vertex, is unusable.
    if (v0 >= nv || v1 >= nv || v2 >= nv || !(pts[v0].bits & pts[v1].bits & pts[v2].bits & kToonCamUnique)) {
      rec[f] = ToonFaceRecord{{0, 0, 0}, 1};
      cls[f] = 0;
      continue;
    }
    // Coincident vertices share their unique vertex's position: reading the
    // face's own vertices gives the same floats as reading the unique points.
    const FVector a = pts[v0].p, b = pts[v1].p, c = pts[v2].p;
    const FVector n = ToonNormal(a, b, c, sg);
    const float nx = n.x, ny = n.y, nz = n.z;
    float dx = (a.x + b.x + c.x) / 3, dy = (a.y + b.y + c.y) / 3, dz = (a.z + b.z + c.z) / 3;
    const float dl = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (dl != 0) dx /= dl, dy /= dl, dz /= dl;
    const ToonFaceNormal r{nx, ny, nz, dx * nx + dy * ny + dz * nz};
    const uint8_t cl = ToonFacing(r);
    // Without back faces the edge pass reads no normal of a face turned away.
    if (back || (cl & kToonLe0) || !(cl & kToonGe0)) rec[f] = ToonRecord(nx, ny, nz);
    cls[f] = cl;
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
  // The fields in locals, so that the stores to the stage are not taken for
  // changes to them.
  const zv::MeshEdge* __restrict el = edges;
  const uint8_t* __restrict pv = vis;
  const ToonFaceRecord* __restrict rc = records;
  const uint8_t* __restrict fc = facing;
  const MeshFace* __restrict fl = faces;
  const ToonCamPoint* __restrict pts = cam;
  const float sg = sign;
  const uint32_t np = static_cast<uint32_t>(pointCount);
  const int32_t nf = faceCount;
  const bool back = backFaces != 0;
  int32_t* __restrict s = stage_ + int64_t(worker) * kToonStage;
  int32_t fill = fill_[worker];
  for (int32_t i = first; i < first + count; ++i) {
    const zv::MeshEdge e = el[i];
    if (static_cast<uint32_t>(e.a) >= np || static_cast<uint32_t>(e.b) >= np) continue;
    const int32_t F = e.face0, G = e.face1;
    // A face outside the list, or one naming missing vertices, is skipped.
    if (F >= nf || G >= nf) continue;
    const uint8_t cF = F >= 0 ? fc[F] : uint8_t(kToonUsable), cG = G >= 0 ? fc[G] : uint8_t(kToonUsable);
    if (!(cF & cG & kToonUsable)) continue;
    auto dot = [=] { return ExactDot(fl[F], fl[G], pts, sg); };
    if (F < 0 && G >= 0) {
      if (!ToonEdgeQualifiesRecord(G, -1, cG, 0, nullptr, nullptr, dot, back)) continue;
    } else if (!ToonEdgeQualifiesRecord(F, G, cF, cG, F >= 0 ? rc + F : nullptr, G >= 0 ? rc + G : nullptr, dot,
                                        back)) {
      continue;
    }
    // The ends' visibility last: few edges get here, and the faces, which the
    // edges meet in stored order, are cheaper to read than the ends.
    if (!(pv[e.a] & pv[e.b])) continue;
    if (fill + 2 > kToonStage) {
      fill_[worker] = fill;
      Flush(worker);
      fill = 0;
    }
    s[fill] = e.a;
    s[fill + 1] = e.b;
    fill += 2;
  }
  if (fill != fill_[worker]) fill_[worker] = fill;
}

bool BuildToonSegments(SceneDoc& doc, const Transform& worldToCam, const int32_t* meshp, int32_t frame,
                       Tab<FVector>& points, Tab<int32_t>& segments, ParallelTaskPool* pool) {
  points.Clear();
  segments.Clear();
  const int32_t mesh = meshp ? *meshp : -1;
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH)) return false;
  try {
    if (frame == MAP3D_CURRENT_FRAME) frame = CurrentMap3DHooks().CurrentFrame(doc);
    const float sign = MeshRow(doc, mesh).NormalsInward() ? -1.0f : 1.0f;
    const int32_t backFaces = MeshRow(doc, mesh).BackFaces();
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
    ToonWorkspace& ws = Workspace();
    uint8_t* vis = ws.Vis(size_t(uniq));
    const int32_t workers = MeshPassWorkers(pool);

    // Vertices in their stored order; then the faces, and one point a unique
    // vertex, which read only the vertices; then the edges.
    const int32_t raw = std::min(std::min(cache->vertexCount, vertices), maps.count);
    ToonCamPoint* cam = ws.Cam(size_t(std::max(raw, 1)));
    ToonVertexDataTask vt;
    vt.xf = T;
    vt.vtxF = vf;
    vt.vtxD = vd;
    vt.toUnique = maps.toVtx;
    vt.pointCount = uniq;
    vt.cam = cam;
    ToonPointTask pt;
    pt.cam = cam;
    pt.vertices = raw;
    pt.repr = maps.fromVtx;
    pt.points = points.Data();
    pt.vis = vis;

    int32_t faceCount = 0;
    const MeshFace* faces = nullptr;
    if (MeshRow(doc, mesh).FaceList()) {
      const ListHdr* l = MeshRow(doc, mesh).FaceList();
      if (l && l->Data() && l->Elem_Len() == sizeof(MeshFace)) {
        faces = static_cast<const MeshFace*>(l->Data());
        faceCount = l->Count();
      }
    }
    ToonFaceRecord* records = ws.Records(size_t(std::max(faceCount, 1)));
    uint8_t* facing = ws.Facing(size_t(std::max(faceCount, 1)));
    ToonFaceDataTask ft;
    ft.cam = cam;
    ft.faces = faces;
    ft.sign = sign;
    ft.vertices = raw;
    ft.records = records;
    ft.facing = facing;
    ft.backFaces = backFaces;

    segments.SetCount(int32_t(std::min<int64_t>(2 * int64_t(edgeCount), Tab<int32_t>::kMaxCount)));
    segments.Clear();
    ToonSegDataTask st(workers);
    st.edges = edges;
    st.vis = vis;
    st.pointCount = uniq;
    st.backFaces = backFaces;
    st.faces = faces;
    st.cam = cam;
    st.sign = sign;
    st.records = records;
    st.facing = facing;
    st.faceCount = faceCount;
    st.out = &segments;

    ToonPassChain chain(std::max(workers, 1));
    chain.Add(vt, raw, true);
    chain.Add(ft, faceCount, false);
    chain.Add(pt, uniq, true);
    chain.Add(st, edgeCount, true);
    RunMeshPass(chain, std::max(workers, 1), 1, pool);
    st.FlushAll();
    if (chain.Failed()) {
      points.Clear();
      segments.Clear();
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    points.Clear();
    segments.Clear();
    return false;
  }
}
