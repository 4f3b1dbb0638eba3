// GetMeshUniqueMap (positions, normals and texture coordinates) on meshes of
// 1 to 10 million vertices, beside numpy's unique(axis=0, return_inverse=True)
// on the same three arrays (timed inside Blender's Python). Rounds alternate
// ours and numpy's; the ratio is numpy's time over ours, min and median.
//   bench_mesh_maps [rounds] [max millions]   (defaults 3 and 10)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "mesh/meshscratch.h"
#include "mesh/testkit.h"
#include "support/testpaths.h"

namespace {

using namespace meshtest;
using Clock = std::chrono::steady_clock;

// A vertex list in which most places are used by about three vertices, as
// on a mesh with seams and split normals.
void Fill(int32_t n, std::vector<double>& p, std::vector<double>& q, std::vector<double>& t) {
  // A fixed seed makes the same data for a given n on each run.
  std::mt19937 rng(5);
  // With n = 1000000 there are 333333 places. The draw is random, so some places get more than
  // three vertices and some get none.
  const int32_t places = std::max(1, n / 3);
  std::uniform_int_distribution<int32_t> pick(0, places - 1);
  p.resize(3 * size_t(n)), q.resize(3 * size_t(n)), t.resize(2 * size_t(n));
  // Adding 1 after truncating makes the cube large enough for the places: the cube root of 333333
  // is about 69.3, so side is 70 and 70 * 70 * 70 = 343000. Place 5000 then has the cell indices
  // 30, 1, 1 and the position 0.30, 0.01, 0.01.
  const int32_t side = static_cast<int32_t>(std::cbrt(double(places))) + 1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = pick(rng);
    p[3 * i] = (k % side) * 0.01, p[3 * i + 1] = (k / side % side) * 0.01, p[3 * i + 2] = (k / side / side) * 0.01;
    // Picks one of the six axis directions; s = 3 gives 0, -1, 0. Only this value varies among
    // vertices of one place, so a place splits into at most six classes.
    const int32_t s = static_cast<int32_t>(rng() % 6);
    q[3 * i] = s == 0 ? 1 : s == 1 ? -1 : 0, q[3 * i + 1] = s == 2 ? 1 : s == 3 ? -1 : 0, q[3 * i + 2] = s == 4 ? 1 : s == 5 ? -1 : 0;
    // Depends on k alone, so vertices of one place get bit-identical coordinates and the texture
    // never splits them further. Place 5000 gives 904/4096 and 1/4096.
    t[2 * i] = (k % 4096) / 4096.0, t[2 * i + 1] = (k / 4096 % 4096) / 4096.0;
  }
}

// len is the size of one element in bytes and n the number of elements, so data must hold len * n
// bytes. The zeroed buffer serves as the list's blank element.
void Install(SceneDoc& doc, int32_t m, int32_t a, int32_t ty, int32_t len, const void* data, int32_t n) {
  std::vector<char> zero(static_cast<size_t>(len), 0);
  auto* list = new ListHdr(ty, zero.data(), len);
  list->AssignElems(data, n);
  doc.PutNode(list, A_MESH, m, a);
}

// Sorts its own copy. The list must not be empty, so callers test the peer's times first.
double Median(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  return x.size() % 2 ? x[x.size() / 2] : (x[x.size() / 2 - 1] + x[x.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int maxM = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const bool blender = std::system("command -v blender >/dev/null 2>&1") == 0;
  if (!blender) std::printf("blender is not installed: our times only\n");
  std::printf("%-10s %10s %10s %10s %10s %10s\n", "vertices", "classes", "ours ms", "numpy ms", "ratio min",
              "ratio med");
  for (int millions : {1, 3, 10}) {
    // Sizes above the limit are left out: a limit of 5 runs 1 and 3 million only.
    if (millions > maxM) break;
    const int32_t n = millions * 1000000;
    std::vector<double> p, q, t;
    Fill(n, p, q, t);
    MeshScene s;
    int32_t m = s.AddMesh({}, {});
    // The three lists have the same length n, since entry i of each describes vertex i.
    s.Fill([&] {
      Install(s.doc, m, MESH_VTX, DT_VEC, 24, p.data(), n);
      Install(s.doc, m, MESH_NORMAL, DT_VEC, 24, q.data(), n);
      Install(s.doc, m, MESH_TEXC, DT_POINT, 16, t.data(), n);
    });
    const std::string in = s.dir.File("maps.bin"), out = s.dir.File("maps.txt");
    if (blender) {
      FILE* b = std::fopen(in.c_str(), "wb");
      // The file is the count as a 4-byte integer, then 3n, 3n and 2n doubles, or 4 + 64n bytes in
      // total: about 64 MB for a million vertices. It is written once per size, outside the
      // rounds.
      std::fwrite(&n, 4, 1, b);
      std::fwrite(p.data(), 8, p.size(), b);
      std::fwrite(q.data(), 8, q.size(), b);
      std::fwrite(t.data(), 8, t.size(), b);
      std::fclose(b);
    }
    std::vector<double> ours, theirs;
    int32_t classes = 0, theirClasses = 0;
    for (int k = 0; k < rounds; ++k) {
      double best = 1e30;
      // The best of three passes stands for the round, which damps interruptions by other
      // processes. The maps object is new for each pass and is created and destroyed outside the
      // clock.
      for (int r = 0; r < 3; ++r) {
        zv::MeshVertexMaps mp;
        const auto t0 = Clock::now();
        zv::GetMeshUniqueMap(s.doc, m, mp, 1);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        classes = mp.nVtx;
      }
      ours.push_back(best);
      if (blender) {
        const std::string cmd = "blender --background --factory-startup --python '" + SourceDir() +
                                "/bench/mesh_maps.py' -- '" + in + "' '" + out + "' >/dev/null 2>&1";
        double sec = 0;
        if (std::system(cmd.c_str()) == 0) {
          FILE* f = std::fopen(out.c_str(), "r");
          // Both values must parse for the time to count; a failed round is simply missing from
          // theirs.
          if (f && std::fscanf(f, "%lf %d", &sec, &theirClasses) == 2) theirs.push_back(sec);
          if (f) std::fclose(f);
        }
      }
    }
    std::vector<double> ratio;
    // Entries are paired by index up to the shorter list, so a run without Blender leaves ratio
    // empty and its columns at 0.
    for (size_t k = 0; k < theirs.size() && k < ours.size(); ++k) ratio.push_back(theirs[k] / ours[k]);
    std::printf("%-10d %10d %10.1f %10.1f %10.2f %10.2f%s\n", n, classes, 1e3 * Median(ours),
                theirs.empty() ? 0.0 : 1e3 * Median(theirs),
                ratio.empty() ? 0.0 : *std::min_element(ratio.begin(), ratio.end()), ratio.empty() ? 0.0 : Median(ratio),
                !theirs.empty() && theirClasses != classes ? "  CLASS COUNTS DIFFER" : "");
    // Shows the finished row even when the output is piped, before the next and larger size
    // starts.
    std::fflush(stdout);
  }
  return 0;
}
