// One pick (IntersectMesh) on meshes of 0.1 to 4 million faces with 1 and 16
// workers, beside Blender building its BVH tree and casting the same ray
// (timed inside Blender). Rounds alternate ours and Blender's; the ratio is
// Blender's time over ours, min and median over the rounds.
//   bench_mesh_raycast [rounds]        (default 3; needs blender on the path)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "mesh/meshaxs.h"
#include "mesh/testkit.h"
#include "support/testpaths.h"

namespace {

using namespace meshtest;
using Clock = std::chrono::steady_clock;

// A height field of about `faces` triangles over [-10, 10]^2.
void Grid(int faces, std::vector<Vector>& v, std::vector<MeshFace>& f) {
  // Finds the smallest n whose 2 * n * n triangles reach the request. For 100000 that is 224,
  // giving 100352, since 223 gives only 99458.
  int n = 1;
  while (2 * n * n < faces) ++n;
  Terrain(n, 0, 99, v, f);
}

// Returns the best of five identical picks in seconds, so that a single interruption doesn't
// decide the round. The pool sets how many workers take part, and face keeps what the last pick
// left in it.
double OurPick(SceneDoc& doc, int32_t m, const Ray& r, ParallelTaskPool* pool, int32_t& face) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    zv::IntersectMesh(doc, m, 0, -1, r.o, r.d, nullptr, &face, pool);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// Returns false if the process fails, its result file can't be opened or one of the three values
// is missing; sec and face are to be used only on true. The distance is parsed just to make sure
// that the line is complete.
bool BlenderPick(const std::string& in, const std::string& out, double& sec, int32_t& face) {
  const std::string cmd = "blender --background --factory-startup --python '" + SourceDir() +
                          "/bench/mesh_raycast.py' -- '" + in + "' '" + out + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  FILE* f = std::fopen(out.c_str(), "r");
  if (!f) return false;
  double dist;
  const bool ok = std::fscanf(f, "%lf %d %lf", &sec, &face, &dist) == 3;
  std::fclose(f);
  return ok;
}

// Works on a copy, so the rounds keep their order for the pairing by index. Needs at least one
// value.
double Median(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  return x.size() % 2 ? x[x.size() / 2] : (x[x.size() / 2 - 1] + x[x.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const bool blender = std::system("command -v blender >/dev/null 2>&1") == 0;
  if (!blender) std::printf("blender is not installed: our times only\n");
  // The pools outlive the loop over mesh sizes, so building them is never part of a measured pick.
  ParallelTaskPool one(1), sixteen(16);
  std::printf("%-10s %-8s %12s %12s %12s %10s %10s\n", "faces", "workers", "ours ms", "blender ms", "", "ratio min",
              "ratio med");
  for (int faces : {100000, 500000, 1000000, 4000000}) {
    MeshScene s;
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    Grid(faces, v, f);
    const int32_t m = s.AddMesh(v, f);
    // Starts at height 30 and points almost straight down. At height 0 it has moved by 0.3 and 0.6
    // to x = 0.6, y = 0.4, well inside the grid. The direction is not quite of unit length.
    const Ray r{Vector(0.3, -0.2, 30), Vector(0.01, 0.02, -1)};
    const std::string in = s.dir.File("mesh.bin"), out = s.dir.File("pick.txt");
    if (blender) {
      FILE* b = std::fopen(in.c_str(), "wb");
      // The layout is two 4-byte counts, the vertices as three doubles each, three 4-byte corners
      // per face, and the ray as six doubles. The faces are written one by one because only the
      // corners of a MeshFace go into the file.
      const int32_t nv = static_cast<int32_t>(v.size()), nf = static_cast<int32_t>(f.size());
      std::fwrite(&nv, 4, 1, b);
      std::fwrite(&nf, 4, 1, b);
      std::fwrite(v.data(), 24, v.size(), b);
      for (const MeshFace& t : f) std::fwrite(t.v, 4, 3, b);
      const double ray[6] = {r.o.x, r.o.y, r.o.z, r.d.x, r.d.y, r.d.z};
      std::fwrite(ray, 8, 6, b);
      std::fclose(b);
    }
    std::vector<double> ours1, ours16, theirs;
    int32_t f1 = -1, f16 = -1, fb = -1;
    for (int k = 0; k < rounds; ++k) {
      // Both worker counts and the peer run within the same round, so a slow spell of the machine
      // tends to affect them alike.
      ours1.push_back(OurPick(s.doc, m, r, &one, f1));
      ours16.push_back(OurPick(s.doc, m, r, &sixteen, f16));
      double sec = 0;
      if (blender && BlenderPick(in, out, sec, fb)) theirs.push_back(sec);
    }
    // The table shows the real number of faces, which can exceed the size asked for.
    const int nf = static_cast<int>(f.size());
    // Both rows use the same Blender times; only our side changes with the number of workers.
    for (int w : {1, 16}) {
      const std::vector<double>& ours = w == 1 ? ours1 : ours16;
      std::vector<double> ratio;
      for (size_t k = 0; k < theirs.size() && k < ours.size(); ++k) ratio.push_back(theirs[k] / ours[k]);
      std::printf("%-10d %-8d %12.3f %12.3f %12s %10.2f %10.2f\n", nf, w, 1e3 * Median(ours),
                  theirs.empty() ? 0.0 : 1e3 * Median(theirs), (w == 1 ? f1 : f16) == fb ? "same face" : "FACE DIFFERS",
                  ratio.empty() ? 0.0 : *std::min_element(ratio.begin(), ratio.end()),
                  ratio.empty() ? 0.0 : Median(ratio));
    }
    // Makes the rows for this size visible before the longer run on the next one.
    std::fflush(stdout);
  }
  return 0;
}
