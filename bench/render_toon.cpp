// Cartoon outlines of a 1 M-face torus from a camera: BuildToonSegments on 1
// and 16 workers beside a serial finder of the same contour, border and crease
// rules over the same precomputed edge list and unique-vertex map (no peer
// tool computes these outlines); the two sets are compared. Both sides'
// per-view work only: vertices to camera space, face normals and facing, the
// edge test. Each round runs the serial finder, then ours on every worker
// count; per count the ratio of the serial time over ours (above 1: ours is
// faster) and of the first count's time over it (the speed-up of more
// workers), min and median.
//   bench_render_toon [rounds] [workers...]     (default 5 rounds; 1 and 16 workers)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/parallel.h"
#include "mesh/meshaxs.h"
#include "mesh/meshscratch.h"
#include "mesh/testkit.h"
#include "render/toon.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double Load() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// The serial finder over the vertices, faces and edges as given; the edges
// name unique vertices, repr gives each one's vertex.
size_t Serial(const std::vector<float>& v, const std::vector<MeshFace>& f, const std::vector<zv::MeshEdge>& edges,
              const std::vector<int32_t>& repr, const Transform& T, std::vector<int32_t>& out) {
  const size_t n = v.size() / 3;
  std::vector<float> c(3 * n);
  std::vector<uint8_t> vis(n);
  for (size_t i = 0; i < n; ++i) {
    const Vector p = Vector(v[3 * i], v[3 * i + 1], v[3 * i + 2]) * T;
    c[3 * i] = float(p.x), c[3 * i + 1] = float(p.y), c[3 * i + 2] = float(p.z);
    vis[i] = p.z < 0;
  }
  std::vector<float> rec(4 * f.size());
  for (size_t k = 0; k < f.size(); ++k) {
    const float *a = &c[3 * size_t(f[k].v[0])], *b = &c[3 * size_t(f[k].v[1])], *d = &c[3 * size_t(f[k].v[2])];
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    float N[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const float l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    if (l != 0) N[0] /= l, N[1] /= l, N[2] /= l;
    float m[3] = {(a[0] + b[0] + d[0]) / 3, (a[1] + b[1] + d[1]) / 3, (a[2] + b[2] + d[2]) / 3};
    const float ml = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    if (ml != 0) m[0] /= ml, m[1] /= ml, m[2] /= ml;
    float* r = &rec[4 * k];
    r[0] = N[0], r[1] = N[1], r[2] = N[2], r[3] = m[0] * N[0] + m[1] * N[1] + m[2] * N[2];
  }
  out.clear();
  for (const zv::MeshEdge& e : edges) {
    if (!vis[size_t(repr[size_t(e.a)])] || !vis[size_t(repr[size_t(e.b)])]) continue;
    const float* F = &rec[4 * size_t(e.face0)];
    bool take;
    if (e.face1 < 0) {
      take = F[3] <= 0;
    } else {
      const float* G = &rec[4 * size_t(e.face1)];
      take = (F[3] <= 0 && G[3] >= 0) || (F[3] >= 0 && G[3] <= 0) ||
             (F[0] * G[0] + F[1] * G[1] + F[2] * G[2] < 0.25f && F[3] <= 0);
    }
    if (take) out.push_back(e.a), out.push_back(e.b);
  }
  return out.size() / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  meshtest::MeshScene s;
  // A torus of 1000 rings of 500 segments: 500 000 vertices, 1 000 000 faces.
  const int rings = 1000, segs = 500;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segs; ++j) {
      const double a = 2 * M_PI * i / rings, b = 2 * M_PI * j / segs;
      v.emplace_back((2 + 0.6 * std::cos(b)) * std::cos(a), (2 + 0.6 * std::cos(b)) * std::sin(a), 0.6 * std::sin(b));
    }
  auto at = [&](int i, int j) { return (i % rings) * segs + (j % segs); };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segs; ++j) {
      f.push_back({7, {at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
      f.push_back({7, {at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
    }
  const int32_t m = s.AddMesh(v, f);
  // The camera 8 units out, looking at the torus from above its rim.
  Transform camToWorld;
  const Vector eye(5, -5, 3.5);
  const double el = std::sqrt(Dot(eye, eye));
  const Vector z = eye * (1.0 / el);
  Vector x = Cross(Vector(0, 0, 1), z);
  x = x * (1.0 / std::sqrt(Dot(x, x)));
  const Vector y = Cross(z, x);
  camToWorld.SetRow(0, x), camToWorld.SetRow(1, y), camToWorld.SetRow(2, z), camToWorld.SetRow(3, eye);
  const Transform w2c = Transform::Inverse(camToWorld);
  // The serial side's inputs, as the mesh stores them.
  std::vector<float> vf(3 * v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const Vector p = zv::GetMeshVtx(s.doc, m, int32_t(i));
    vf[3 * i] = float(p.x), vf[3 * i + 1] = float(p.y), vf[3 * i + 2] = float(p.z);
  }
  const zv::MeshEdge* table = nullptr;
  const int32_t ne = zv::GetMeshEdgeMap(s.doc, m, &table);
  const std::vector<zv::MeshEdge> edges(table, table + ne);
  const Transform T = zv::GetMeshWTrans(s.doc, m, 0) * w2c;
  zv::MeshVertexMaps maps;
  zv::GetMeshUniqueMap(s.doc, m, maps, 0);
  const std::vector<int32_t> repr(maps.fromVtx, maps.fromVtx + maps.nVtx);
  std::vector<int32_t> serialOut;
  Tab<FVector> pts;
  Tab<int32_t> segsOut;
  BuildToonSegments(s.doc, w2c, &m, 0, pts, segsOut, nullptr);  // caches built
  std::printf("torus: %zu vertices, %zu faces, %d edges\n", v.size(), f.size(), ne);
  std::vector<int> runs;
  for (int i = 2; i < argc; ++i) runs.push_back(std::max(1, std::atoi(argv[i])));
  if (runs.empty()) runs = {1, 16};
  // One pool a worker count; every round runs the serial finder, then ours on
  // each count, so that all sides see the same machine.
  std::vector<std::unique_ptr<ParallelTaskPool>> pools;
  for (const int workers : runs) pools.push_back(std::make_unique<ParallelTaskPool>(workers));
  const size_t nr = runs.size();
  std::vector<std::vector<double>> vsSerial(nr), vsFirst(nr);
  std::vector<double> best(nr, 1e30);
  std::vector<bool> same(nr, true);
  std::vector<size_t> ours(nr, 0);
  double bestSerial = 1e30;
  size_t serial = 0;
  // The outlines as sets of unordered pairs.
  auto pairs = [](const int32_t* d, size_t n) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (size_t i = 0; i + 1 < n; i += 2) out.emplace_back(std::min(d[i], d[i + 1]), std::max(d[i], d[i + 1]));
    std::sort(out.begin(), out.end());
    return out;
  };
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    serial = Serial(vf, f, edges, repr, T, serialOut);
    const double tSerial = Since(t0);
    bestSerial = std::min(bestSerial, tSerial);
    const auto want = pairs(serialOut.data(), serialOut.size());
    double tFirst = 0;
    for (size_t k = 0; k < nr; ++k) {
      // The program has one pool: let the workers of the pool before, which
      // look for a next job for a while, fall asleep first.
      if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      t0 = Clock::now();
      BuildToonSegments(s.doc, w2c, &m, 0, pts, segsOut, pools[k].get());
      const double tOurs = Since(t0);
      ours[k] = size_t(segsOut.Count() / 2);
      if (pairs(segsOut.Data(), size_t(segsOut.Count())) != want) same[k] = false;
      if (k == 0) tFirst = tOurs;
      best[k] = std::min(best[k], tOurs);
      vsSerial[k].push_back(tSerial / tOurs);
      vsFirst[k].push_back(tFirst / tOurs);
    }
  }
  const double load = Load();
  const char* loaded = load > 1.0 ? ", under load: not evidence" : "";
  std::printf("serial finder: %.1f ms, %zu segments (%d rounds, load average %.1f%s)\n", bestSerial * 1e3, serial,
              rounds, load, loaded);
  for (size_t k = 0; k < nr; ++k) {
    std::sort(vsSerial[k].begin(), vsSerial[k].end());
    std::sort(vsFirst[k].begin(), vsFirst[k].end());
    std::printf("%d worker%s: %.1f ms, %zu segments (%s); serial time / ours min %.2f median %.2f", runs[k],
                runs[k] > 1 ? "s" : "", best[k] * 1e3, ours[k], same[k] ? "the serial set" : "SETS DIFFER",
                vsSerial[k].front(), vsSerial[k][vsSerial[k].size() / 2]);
    if (k > 0)
      std::printf("; %d-worker time / ours min %.2f median %.2f", runs[0], vsFirst[k].front(),
                  vsFirst[k][vsFirst[k].size() / 2]);
    std::printf("\n");
  }
  return 0;
}
