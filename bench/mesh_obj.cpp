// ReadOBJ of a generated OBJ of about 2 M triangles (positions, uvs and
// normals, a seam every row) beside assimp's ReadFile with
// JoinIdenticalVertices; ReadQBM of the same mesh beside a plain read() of
// the file's bytes. Rounds alternate ours and the peer's; the ratio is the
// peer's time over ours (above 1: ours is faster), min and median.
//   bench_mesh_obj [rounds] [faces]     (default 3 rounds, 2000000 faces)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifdef ZV_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

#include "foundation/fileutil.h"
#include "mesh/meshaxs.h"
#include "mesh/meshfile.h"
#include "mesh/objimport.h"
#include "mesh/qbm.h"
#include "mesh/testkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void WriteGridObj(const std::string& path, int faces) {
  int n = 1;
  while (2 * n * n < faces) ++n;
  FILE* f = std::fopen(path.c_str(), "w");
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) std::fprintf(f, "v %.6f %.6f %.6f\n", i * 0.01, 0.1 * ((i * 7 + j * 3) % 11), j * 0.01);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) std::fprintf(f, "vt %.6f %.6f\n", double(i) / n, double(j) / n);
  std::fprintf(f, "vn 0 1 0\nvn 0 0.9 0.1\n");
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 1, d = c + 1;
      const int vn = 1 + (j & 1);  // every other row its own normal: extra vertices along the seams
      std::fprintf(f, "f %d/%d/%d %d/%d/%d %d/%d/%d\nf %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, vn, b, b, vn, d, d, vn, a,
                   a, vn, d, d, vn, c, c, vn);
    }
  std::fclose(f);
}

void Report(const char* what, std::vector<double>& r) {
  std::sort(r.begin(), r.end());
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  std::printf("%-34s ratio min %.2f median %.2f (peer time / ours, %zu rounds, load average %.1f)\n", what,
              r.front(), r[r.size() / 2], r.size(), load);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const int faces = argc > 2 ? std::atoi(argv[2]) : 2000000;
  meshtest::MeshScene s;
  ++s.doc.suppress;
  SetPrefInt(PREF_ensureNormals, 0);
  zv::MeshFileHooks headless;
  zv::SetMeshFileHooks(&headless);
  const std::string obj = s.dir.File("grid.obj"), qbm = s.dir.File("grid.qbm");
  WriteGridObj(obj, faces);
  int32_t m = -1;
  zv::ReadOBJ(s.doc, obj.c_str(), &m);
  zv::WriteQBM(s.doc, m, qbm.c_str());
  std::printf("OBJ %d vertices, %d faces; .qbm %lld bytes\n", zv::NMeshVtx(s.doc, m), zv::NMeshFace(s.doc, m),
              static_cast<long long>(GetFileSize64(qbm.c_str())));
  std::vector<double> objRatio, qbmRatio;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    int32_t into = m;
    zv::ReadOBJ(s.doc, obj.c_str(), &into);
    const double ours = Since(t0);
#ifdef ZV_HAVE_ASSIMP
    t0 = Clock::now();
    {
      Assimp::Importer imp;
      const aiScene* sc = imp.ReadFile(obj, aiProcess_JoinIdenticalVertices);
      if (!sc) return 1;
    }
    const double peer = Since(t0);
    objRatio.push_back(peer / ours);
    std::printf("round %d: ReadOBJ %.3f s, assimp %.3f s\n", r, ours, peer);
#else
    std::printf("round %d: ReadOBJ %.3f s (assimp not built in)\n", r, ours);
#endif
    // Both sides start with nothing to release and keep what they read
    // until the clock has stopped.
    zv::ClearMeshGeometry(s.doc, m);
    t0 = Clock::now();
    into = m;
    zv::ReadQBM(s.doc, qbm.c_str(), &into);
    const double q = Since(t0);
    double plain;
    {
      t0 = Clock::now();
      const int fd = ::open(qbm.c_str(), O_RDONLY);
      std::vector<char> buf(static_cast<size_t>(GetFileSize64(qbm.c_str())));
      size_t at = 0;
      for (ssize_t k; at < buf.size() && (k = ::read(fd, buf.data() + at, buf.size() - at)) > 0;) at += k;
      ::close(fd);
      plain = Since(t0);
    }
    qbmRatio.push_back(plain / q);
    std::printf("round %d: ReadQBM %.3f s, plain read %.3f s\n", r, q, plain);
  }
  if (!objRatio.empty()) Report("ReadOBJ vs assimp ReadFile", objRatio);
  Report("ReadQBM vs plain read", qbmRatio);
  return 0;
}
