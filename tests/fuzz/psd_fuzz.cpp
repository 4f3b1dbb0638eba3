// Fuzz target for the layered-document reader (see imgfmt_fuzz.h).
#include "imageio/psdrdr.h"
#include "fuzz/imgfmt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzRead(data, size, ".psd", ReadPSDImage);
}
