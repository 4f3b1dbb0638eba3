// The perspective view's mesh projection and face hit on grids of 1 to 10
// million triangles with 1 and 16 workers, beside the same passes written in
// vectorised numpy (bench/viewmodel_meshhit.py, timed inside Python). Rounds
// alternate ours and numpy's; the ratio is numpy's time over ours, min and
// median over the rounds. The load average is printed: a figure taken under
// load is not evidence.
//   bench_viewmodel_meshhit [rounds]   (default 3)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "render/meshvtx.h"
#include "scene/meshrow.h"
#include "viewmodel/persp/perspmesh.h"
#include "support/testpaths.h"

namespace {

using Clock = std::chrono::steady_clock;

// Vertices are packed as x, y, z floats, row by row, so vertex (i, j) starts at p[3 * (i * n +
// j)].
struct Grid {
  int32_t n = 0;
  std::vector<float> p;
  std::vector<MeshFace> f;
};

// The same grid as the peer's: n x n vertices over [-10, 10]^2, a gentle wave.
Grid MakeGrid(int32_t n) {
  Grid g;
  g.n = n;
  g.p.resize(3 * size_t(n) * n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      // Maps the indices 0 to n - 1 onto -10 to 10, both ends included.
      const float x = -10 + 20 * float(j) / float(n - 1), y = -10 + 20 * float(i) / float(n - 1);
      float* q = &g.p[3 * (size_t(i) * n + j)];
      q[0] = x, q[1] = y, q[2] = static_cast<float>(0.5 * std::sin(x) * std::cos(y));
    }
  // All first triangles come before all second ones, so the two halves of a cell lie (n - 1)^2
  // faces apart. The order matters because main compares face indices with the peer's. For n =
  // 708, cell 0 gives (0, 1, 709) here and (0, 709, 708) in the next loop, joined along the
  // diagonal.
  for (int32_t i = 0; i + 1 < n; ++i)
    for (int32_t j = 0; j + 1 < n; ++j) {
      const int32_t a = i * n + j;
      g.f.push_back(MeshFace{7, {a, a + 1, a + n + 1}});
    }
  for (int32_t i = 0; i + 1 < n; ++i)
    for (int32_t j = 0; j + 1 < n; ++j) {
      const int32_t a = i * n + j;
      g.f.push_back(MeshFace{7, {a, a + n + 1, a + n}});
    }
  return g;
}

// The times start at a huge value so that the first measurement always replaces them.
struct Ours {
  double proj = 1e30, hit = 1e30;
  int32_t face = -1;
};

// Times the two passes three times over and keeps the shortest time of each, so the two minima may
// come from different repetitions. The vertex pass has to finish first, because the face pass
// reads the cam, proj and usable arrays it fills.
void Run(ParallelTaskPool* pool, const Grid& g, Ours& o) {
  const int32_t nv = g.n * g.n, nf = static_cast<int32_t>(g.f.size());
  std::unique_ptr<float, decltype(&std::free)> cam(static_cast<float*>(PerspAlignedArray(nv, 16)), std::free);
  std::unique_ptr<float, decltype(&std::free)> proj(static_cast<float*>(PerspAlignedArray(nv, 12)), std::free);
  // One bit per vertex; the extra byte holds the remainder. 1415 x 1415 = 2,002,225 vertices fill
  // 250,278 bytes and one more bit.
  std::unique_ptr<uint8_t, decltype(&std::free)> bits(static_cast<uint8_t*>(PerspAlignedArray(nv / 8 + 1, 1)), std::free);
  std::unique_ptr<int8_t, decltype(&std::free)> marks(static_cast<int8_t*>(PerspAlignedArray(nv, 1)), std::free);
  // Four rows of three: a tilt about x (0.8 and 0.6 as cosine and sine), then the translation,
  // which puts the grid about 30 units in front of the camera.
  const float m[12] = {1, 0, 0, 0, 0.8f, -0.6f, 0, 0.6f, 0.8f, 0, -1, -30};
  const int32_t workers = pool ? pool->Workers() : 0;
  for (int rep = 0; rep < 3; ++rep) {
    const auto t0 = Clock::now();
    ParallelPVPrepVertex t;
    t.posF = g.p.data();
    t.vertexCount = nv;
    std::memcpy(t.m, m, sizeof m);
    t.scaleX = 2.4f, t.scaleY = -3.2f, t.scaleZ = -1, t.nearZ = 1;
    // Pixel mapping for a 1920 x 1080 view: half the size as scale, and a centre half a pixel
    // lower, so -1 to 1 spans -0.5 to 1919.5 across.
    t.pixScaleX = 960, t.pixScaleY = 540, t.pixOffX = 959.5f, t.pixOffY = 539.5f;
    t.cam = cam.get(), t.proj = proj.get(), t.usable = bits.get();
    RunMeshPass(t, nv, MeshPassQuantum(nv, 4, workers, true), pool);
    const auto t1 = Clock::now();
    // One slot per worker lets each keep its own nearest hit without locking; a run without a pool
    // still needs one.
    std::vector<PVHitBest> bests(static_cast<size_t>(std::max(workers, 1)));
    ParallelPVHitFace h;
    h.faces = g.f.data(), h.vertexCount = nv, h.cam = cam.get(), h.proj = proj.get(), h.usable = bits.get();
    h.marks = marks.get(), h.culling = 0, h.qx = 960, h.qy = 540, h.bests = bests.data();
    RunMeshPass(h, nf, MeshPassQuantum(nf, 8, workers, false), pool);
    PVHitBest best;
    // The slots are merged once the pass is over. The comparison is strict, so at equal depth the
    // earlier slot wins.
    for (const PVHitBest& b : bests)
      if (b.depth < best.depth) best = b;
    const auto t2 = Clock::now();
    o.proj = std::min(o.proj, std::chrono::duration<double>(t1 - t0).count());
    o.hit = std::min(o.hit, std::chrono::duration<double>(t2 - t1).count());
    o.face = best.elem;
  }
}

// Runs the numpy script for one grid size. It succeeds only if all three numbers were read and the
// script exited with 0. pclose stands first in the final test so that the process is reaped even
// when reading failed.
bool Peer(int32_t n, double& proj, double& hit, int32_t& face) {
  const std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/bench/viewmodel_meshhit.py' " + std::to_string(n);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  const bool ok = std::fscanf(p, "%lf %lf %d", &proj, &hit, &face) == 3;
  return pclose(p) == 0 && ok;
}

// Needs at least one value. main ensures this by running one round or more and leaving before the
// summary if the peer fails.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  double load[3] = {0, 0, 0};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf("load average %.2f %.2f %.2f%s\n", load[0], load[1], load[2], load[0] > 2 ? "  (under load: not evidence)" : "");
  ParallelTaskPool pool16(16);
  std::printf("%10s %7s %12s %12s %12s %12s %10s %10s\n", "faces", "workers", "proj ours", "proj numpy", "hit ours",
              "hit numpy", "hit min", "hit med");
  // A grid has 2 * (n - 1)^2 faces: 999,698, then 3,998,792, then 9,999,392.
  for (int32_t n : {708, 1415, 2237}) {  // about 1, 4 and 10 million faces
    const Grid g = MakeGrid(n);
    // The null pool is the single-worker case and is reported as 1 worker in the table.
    for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), &pool16}) {
      std::vector<double> rp, rh;
      Ours best;
      double bp = 1e30, bh = 1e30;
      bool peerOk = true;
      for (int r = 0; r < rounds; ++r) {
        Ours o;
        Run(pool, g, o);
        double pp = 0, ph = 0;
        int32_t pf = -1;
        if (!Peer(n, pp, ph, pf)) {
          peerOk = false;
          break;
        }
        // A different face is reported but does not stop the run, and its times still enter the
        // ratios.
        if (pf != o.face) std::printf("  faces differ: ours %d, numpy %d\n", o.face, pf);
        // Numpy's time over ours, so values above 1 mean that this code was faster.
        rp.push_back(pp / o.proj), rh.push_back(ph / o.hit);
        best.proj = std::min(best.proj, o.proj), best.hit = std::min(best.hit, o.hit);
        bp = std::min(bp, pp), bh = std::min(bh, ph);
      }
      if (!peerOk) {
        std::printf("numpy peer failed\n");
        return 1;
      }
      std::printf("%10zu %7d %11.4fs %11.4fs %11.4fs %11.4fs %9.1fx %9.1fx   (proj min %.1fx med %.1fx)\n", g.f.size(),
                  pool ? pool->Workers() : 1, best.proj, bp, best.hit, bh, *std::min_element(rh.begin(), rh.end()),
                  Median(rh), *std::min_element(rp.begin(), rp.end()), Median(rp));
    }
  }
  return 0;
}
