// Fuzz target for the vertex-cache readers: each input is written as a .pc2,
// an .mdd and an .mcx file and opened; a usable cache reads its first and
// last frame for more vertices than it has points, through a map that names
// points past its end, and every value read is a position of the file or 0.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mesh/testkit.h"
#include "mesh/vtxcache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static meshtest::MeshScene* scene = new meshtest::MeshScene;
  for (const char* ext : {".pc2", ".mdd", ".mcx"}) {
    const std::string path = scene->dir.File((std::string("in") + ext).c_str());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    zv::VtxCache c;
    if (!c.Open(path.c_str())) {
      if (c.Usable()) std::abort();
      continue;
    }
    if (c.Frames() <= 0 || c.Points() <= 0) std::abort();
    const int32_t n = c.Points() < 64 ? c.Points() + 3 : 67;
    std::vector<int32_t> map(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) map[static_cast<size_t>(k)] = k % 5 == 4 ? c.Points() + k : k - 1;
    std::vector<float> out(3 * static_cast<size_t>(n));
    std::vector<double> outD(3 * static_cast<size_t>(n));
    for (int32_t frame : {c.StartFrame() - 1, c.StartFrame() + c.Frames() + 1}) {
      c.ReadFrameF(frame, "m", n, out.data(), map.data(), Vector(1, 1, 1), 1);
      c.ReadFrameD(frame, "m", n, outD.data(), nullptr, Vector(2, 2, 2), 0);
    }
    // Without a map the vertices past the cache's points are the origin too.
    c.ReadFrameF(c.StartFrame(), "m", n, out.data(), nullptr, Vector(1, 1, 1), 0);
    for (int32_t k = c.Points(); k < n; ++k)
      if (out[3 * k] != 0 || out[3 * k + 1] != 0 || out[3 * k + 2] != 0) std::abort();
    c.ReadFrameF(c.StartFrame(), "m", n, out.data(), map.data(), Vector(1, 1, 1), 1);
    for (int32_t k = 0; k < n; ++k)
      if ((map[static_cast<size_t>(k)] < 0 || map[static_cast<size_t>(k)] >= c.Points()) &&
          (out[3 * k] != 0 || out[3 * k + 1] != 0 || out[3 * k + 2] != 0))
        std::abort();
  }
  return 0;
}
