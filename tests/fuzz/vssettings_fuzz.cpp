// Fuzz target for the re-projection option strings: any text applied to a
// reset block leaves the texture size in its range and the frame numbers and
// distances finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scene/vssettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  VSSettings s;
  s.Reset();
  s.Parse(text.c_str());
  if (s.texWidth < kVSMinTexture || s.texWidth > kVSMaxTexture) std::abort();
  if (s.texHeight < kVSMinTexture || s.texHeight > kVSMaxTexture) std::abort();
  for (double v : {s.frameControl, s.distance, s.pullIn, s.pushOut})
    if (!std::isfinite(v)) std::abort();
  if (s.removalMeshes.size() > size || s.ignoreMeshes.size() > size) std::abort();
  s.Free();
  return 0;
}
