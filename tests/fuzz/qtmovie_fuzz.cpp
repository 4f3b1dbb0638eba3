// The QuickTime atom parser, its metadata and timecode readers on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "movie/qtmovie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the end is caught.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(buf.get(), data, size);
  QtMovie mov;
  if (ParseQtMovie(buf.get(), int64_t(size), mov)) {
    for (const MovieSample& s : mov.samples)
      if (s.offset < 0 || s.size < 0) __builtin_trap();
    int32_t counter;
    for (int g = 0; g < 4; ++g)
      if (TimecodeCounterOf(mov.tc, buf.get(), int64_t(size), g, counter)) FormatTimecode(counter, mov.tc);
  } else if (mov.error.empty()) {
    __builtin_trap();  // a refusal always says why
  }
  return 0;
}
