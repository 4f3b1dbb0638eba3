// Fuzz target for the SGI reader (see imgfmt_fuzz.h).
#include "imageio/sgi.h"
#include "fuzz/imgfmt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzRead(data, size, ".sgi", ReadSGIImage);
}
