// Face normals and front-face bits of 10 million faces: the mesh cache's passes
// with 1 and 16 workers, beside numpy computing the same (cross products, unit
// normals, the eye's sign test) on the same float positions, timed inside Python.
// Rounds alternate; the ratio is numpy's time over ours, min and median.
//   bench_mesh_gmcache [rounds] [faces]        (default 3, 10000000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "mesh/gmcache.h"
#include "mesh/testkit.h"

namespace {

using namespace meshtest;
using Clock = std::chrono::steady_clock;

// Fills a scene with random faces, lets a mesh cache turn the positions into floats, and dumps
// those floats, the faces and a Python script into the scene's directory. The dump has to be
// complete before the rounds, because the script reads it anew on each run. A round times
// CheckFaces on a newly built cache for either pool, with Update called before the clock starts,
// and then runs the script, which prints its own best time to a pipe. The times are collected per
// side and turned into ratios at the end.
ListHdr* List(SceneDoc& doc, int32_t m, int32_t a, int32_t type, int32_t len) {
  std::vector<char> zero(static_cast<size_t>(len), 0);
  doc.MakeList(type, zero.data(), len, A_MESH, m, a);
  return static_cast<ListHdr*>(doc.GetNode(A_MESH, m, a));
}

// An empty list gives 0 here, because the report calls this without a test even when numpy gave no
// times.
double Median(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  return x.empty() ? 0 : x.size() % 2 ? x[x.size() / 2] : (x[x.size() / 2 - 1] + x[x.size() / 2]) / 2;
}

void PrintLoad(const char* when) {
  double l[3] = {0, 0, 0};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &l[0], &l[1], &l[2]) != 3) l[0] = -1;
    std::fclose(f);
  }
  std::printf("load average %s: %.2f %.2f %.2f%s\n", when, l[0], l[1], l[2], l[0] > 1.0 ? "  (LOADED: not evidence)" : "");
}

// A face record is four int32 values, and the slice drops the first to leave the corners. A face
// without area has l2 = 0 and gets a zero normal, so its sign test is 0 <= 0 and its bit is set.
// Bits are packed lowest first: face 9 is bit 1 of byte 1. The eye must equal the one in main, or
// the two sides compute different bits. The better of two passes is printed.
const char* kScript = R"(
import sys, time, numpy as np
d, nv, nf = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
p = np.fromfile(d + '/pos.bin', dtype=np.float32).reshape(nv, 3)
f = np.fromfile(d + '/faces.bin', dtype=np.int32).reshape(nf, 4)[:, 1:]
eye = np.array([0.5, -20.0, 3.0], dtype=np.float32)
best = 1e30
for _ in range(2):
    t0 = time.perf_counter()
    a, b, c = p[f[:, 0]], p[f[:, 1]], p[f[:, 2]]
    n = np.cross(b - a, c - a)
    l2 = np.einsum('ij,ij->i', n, n)
    with np.errstate(divide='ignore', invalid='ignore'):
        n = n * np.where(l2 > 0, 1 / np.sqrt(l2), 0)[:, None]
    cen = (a + b + c) * np.float32(1 / 3)
    bits = np.packbits(np.einsum('ij,ij->i', cen - eye, n) <= 0, bitorder='little')
    best = min(best, time.perf_counter() - t0)
print(best)
)";

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int32_t nf = argc > 2 ? std::max(1000, std::atoi(argv[2])) : 10000000;
  // A closed triangle mesh has about twice as many faces as vertices, and the same proportion is
  // used here: 10000000 faces give 5000000 vertices.
  const int32_t nv = nf / 2;
  PrintLoad("before");
  MeshScene s;
  int32_t m = -1;
  {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-5, 5);
    std::uniform_int_distribution<int32_t> pick(0, nv - 1);
    s.Fill([&] {
      m = zv::NewMesh(s.doc);
      // The element sizes are three 8-byte doubles for a position and, below, four 4-byte integers
      // for a face. The loops write all the elements that the resize made room for.
      auto* v = static_cast<Vector*>(List(s.doc, m, MESH_VTX, DT_VEC, 24)->ResizeForFill(nv));
      for (int32_t i = 0; i < nv; ++i) v[i] = Vector(u(rng), u(rng), u(rng));
      auto* f = static_cast<MeshFace*>(List(s.doc, m, MESH_FACE, DT_FACE, 16)->ResizeForFill(nf));
      // Corners are drawn independently, so neighbouring faces read positions far apart in memory,
      // and a face may repeat a corner and have no area.
      for (int32_t i = 0; i < nf; ++i) f[i] = MeshFace{7, {pick(rng), pick(rng), pick(rng)}};
    });
  }
  const Vector eye(0.5, -20, 3);
  // The float positions numpy reads: the cache's own.
  const std::string dir = s.dir.Path();
  bool numpy = false;
  {
    GMCache c(s.doc, m, 0);
    // posF is read only after Update. Three 4-byte floats a vertex make 60 MB for 5000000
    // vertices.
    c.Update(false);
    FILE* p = std::fopen((dir + "/pos.bin").c_str(), "wb");
    std::fwrite(c.posF.get(), 12, static_cast<size_t>(nv), p);
    std::fclose(p);
    const ListHdr* fl = static_cast<const ListHdr*>(s.doc.GetNode(A_MESH, m, MESH_FACE));
    FILE* q = std::fopen((dir + "/faces.bin").c_str(), "wb");
    std::fwrite(fl->Data(), 16, static_cast<size_t>(nf), q);
    std::fclose(q);
    FILE* sc = std::fopen((dir + "/peer.py").c_str(), "wb");
    std::fwrite(kScript, 1, std::strlen(kScript), sc);
    std::fclose(sc);
    numpy = std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
  }
  if (!numpy) std::printf("numpy is not available: our times only\n");
  // Both pools are built once, ahead of the rounds, which keeps their construction out of the
  // times.
  ParallelTaskPool one(1), sixteen(16);
  std::vector<double> o1, o16, np;
  for (int k = 0; k < rounds; ++k) {
    for (ParallelTaskPool* pool : {&one, &sixteen}) {
      // A new cache for each measurement means that CheckFaces can't reuse normals from an earlier
      // one.
      GMCache c(s.doc, m, 0, pool);
      c.Update(false);
      const auto t0 = Clock::now();
      c.CheckFaces(eye);  // face normals and centres, then the bits
      (pool == &one ? o1 : o16).push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    if (numpy) {
      const std::string cmd = "/usr/bin/python3 '" + dir + "/peer.py' '" + dir + "' " + std::to_string(nv) + " " + std::to_string(nf);
      FILE* p = popen(cmd.c_str(), "r");
      double sec = 0;
      // A run that prints no number adds nothing, so np may hold fewer entries than there were
      // rounds.
      if (p && std::fscanf(p, "%lf", &sec) == 1) np.push_back(sec);
      if (p) pclose(p);
    }
  }
  std::printf("%d faces, %d rounds\n", nf, rounds);
  std::printf("%-8s %10s %10s %10s %10s\n", "workers", "ours ms", "numpy ms", "ratio min", "ratio med");
  for (int w : {1, 16}) {
    const std::vector<double>& o = w == 1 ? o1 : o16;
    std::vector<double> r;
    // np gains at most one entry a round while o gains exactly one, so o[k] is in range.
    for (size_t k = 0; k < np.size(); ++k) r.push_back(np[k] / o[k]);
    std::printf("%-8d %10.1f %10.1f %10.2f %10.2f\n", w, 1e3 * Median(o), 1e3 * Median(np),
                r.empty() ? 0.0 : *std::min_element(r.begin(), r.end()), Median(r));
  }
  PrintLoad("after");
  return 0;
}
