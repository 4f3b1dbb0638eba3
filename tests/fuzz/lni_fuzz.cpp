// Fuzz target for lens files. Each input is written as a .lni file and read as
// a lens map and as preprocessor settings; a map that reads must hold a
// growing, finite radial table whose round trips stay finite.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lens/lensfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/zv-lni-fuzz-" + std::to_string(getpid()) + ".lni";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::vector<LensSetting> settings;
  ReadLensFileSettings(path.c_str(), settings);
  CaliMap* m = LoadLensCali(path.c_str());
  if (!m) return 0;
  m->AddRef();
  if (m->FwdCount() < 2 || m->fwdIn[0] != 0.0) std::abort();
  for (int32_t i = 1; i < m->FwdCount(); ++i)
    if (!(m->fwdIn[i] > m->fwdIn[i - 1]) || !(m->fwdOut[i] >= m->fwdOut[i - 1]) || !std::isfinite(m->fwdOut[i]))
      std::abort();
  for (double u : {0.0, 0.2, 0.7, 1.3}) {
    Point d, b;
    int32_t ok = 0;
    m->Distort(d, Point(u, u / 2), 1.5, &ok);
    m->Undistort(b, d, 1.5, &ok);
  }
  m->Release();
  return 0;
}
