// The movie server's reading of a movie: the input is written to a file,
// opened through libavformat and every frame asked for, last first.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "movie/avmovie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/movie_fuzz-" + std::to_string(getpid());
  }();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !ok) return 0;
  AvMovie m;
  if (!m.Open(path.c_str(), nullptr)) return 0;
  std::vector<uint8_t> px(static_cast<size_t>(m.Width()) * m.Height() * 3);
  const size_t stride = static_cast<size_t>(m.Width()) * 3;
  for (int i = m.FrameCount() - 1; i >= 0 && i >= m.FrameCount() - 8; --i) m.ReadBgr(i, px.data(), stride);
  m.ReadBgr(0, px.data(), stride);
  return 0;
}
