// One relax step of the mesh brush over every vertex of a grid (10^5 and
// 10^6 vertices, one ring, amount 0.5), on 1 and 16 workers, beside the same
// step vectorised with numpy and scipy.sparse (the adjacency matrix times the
// positions). Rounds alternate ours and the peer on the same clock; each
// prints the min and median of the time ratio ours / numpy.
//   bench_viewmodel_relax [rounds]   (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "support/pyrun.h"
#include "viewmodel/persp/meshbrush.h"

namespace {

const char* kPeer = R"PY(
import sys, time, numpy as np, scipy.sparse as sp
n = int(sys.argv[1]); reps = int(sys.argv[2])
i, j = np.meshgrid(np.arange(n), np.arange(n))
P = np.stack([i.ravel() * 1.0, j.ravel() * 1.0, np.sin(i.ravel() * 0.1)], 1)
idx = np.arange(n * n).reshape(n, n)
a = np.concatenate([idx[:, :-1].ravel(), idx[:-1, :].ravel(), idx[:-1, :-1].ravel()])
b = np.concatenate([idx[:, 1:].ravel(), idx[1:, :].ravel(), idx[1:, 1:].ravel()])
W = sp.coo_matrix((np.ones(2 * len(a)), (np.concatenate([a, b]), np.concatenate([b, a]))), shape=(n * n, n * n)).tocsr()
deg = np.asarray(W.sum(1)).ravel()
amt = np.full(n * n, 0.5)
best = 1e9
for _ in range(reps):
    t = time.perf_counter()
    A = (W @ P) / deg[:, None]
    new = amt[:, None] * A + (1 - amt[:, None]) * P
    best = min(best, time.perf_counter() - t)
print(best)
)PY";

struct Grid {
  int32_t n = 0;
  std::vector<Vector> pos, out;
  std::vector<float> amounts;
  std::vector<int32_t> first;
  std::vector<zv::MeshEdge> edges;
};

// The grid's edges (right, up and the diagonal of each cell, both ways)
// grouped by their first vertex; every interior edge has two faces.
Grid MakeGrid(int32_t n) {
  Grid g;
  g.n = n;
  const int32_t nv = n * n;
  g.pos.resize(static_cast<size_t>(nv));
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) g.pos[static_cast<size_t>(j * n + i)] = Vector(i, j, std::sin(i * 0.1));
  g.out = g.pos;
  g.amounts.assign(static_cast<size_t>(nv), 0.5f);
  g.first.assign(static_cast<size_t>(nv), -1);
  const int32_t di[6] = {1, -1, 0, 0, 1, -1}, dj[6] = {0, 0, 1, -1, 1, -1};
  for (int32_t v = 0; v < nv; ++v) {
    const int32_t i = v % n, j = v / n;
    for (int k = 0; k < 6; ++k) {
      const int32_t a = i + di[k], b = j + dj[k];
      if (a < 0 || b < 0 || a >= n || b >= n) continue;
      if (g.first[static_cast<size_t>(v)] < 0) g.first[static_cast<size_t>(v)] = static_cast<int32_t>(g.edges.size());
      g.edges.push_back(zv::MeshEdge{v, b * n + a, 0, 1});
    }
  }
  return g;
}

double Ours(Grid& g, ParallelTaskPool& pool, int reps) {
  double best = 1e9;
  const int32_t nv = g.n * g.n;
  for (int r = 0; r < reps; ++r) {
    ParallelRelaxStepTask task(nv, pool.Workers());
    task.positions = g.pos.data(), task.newPositions = g.out.data(), task.amounts = g.amounts.data();
    task.firstEdge = g.first.data(), task.edges = g.edges.data(), task.edgeCount = static_cast<int32_t>(g.edges.size());
    const auto t0 = std::chrono::steady_clock::now();
    pool.Run(task, 0, nv, std::max(32, nv / (4 * pool.Workers())));
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  ParallelTaskPool one(1), sixteen(16);
  for (const int32_t n : {317, 1000}) {
    Grid g = MakeGrid(n);
    std::vector<double> r1, r16;
    double b1 = 1e9, b16 = 1e9, bp = 1e9;
    for (int r = 0; r < rounds; ++r) {
      const double t1 = Ours(g, one, 3), t16 = Ours(g, sixteen, 3);
      int status = 0;
      const double tp = std::atof(RunPythonWith("/usr/bin/python3", kPeer, std::to_string(n) + " 3", &status).c_str());
      if (status != 0 || tp <= 0) {
        std::fprintf(stderr, "the numpy peer did not run\n");
        return 1;
      }
      r1.push_back(t1 / tp), r16.push_back(t16 / tp);
      b1 = std::min(b1, t1), b16 = std::min(b16, t16), bp = std::min(bp, tp);
    }
    std::printf("%d vertices: ours 1 worker %.2f ms, 16 workers %.2f ms, numpy %.2f ms (best); ratio ours/numpy "
                "1 worker min %.3f median %.3f, 16 workers min %.3f median %.3f\n",
                n * n, b1 * 1e3, b16 * 1e3, bp * 1e3, *std::min_element(r1.begin(), r1.end()), Median(r1),
                *std::min_element(r16.begin(), r16.end()), Median(r16));
  }
  return 0;
}
