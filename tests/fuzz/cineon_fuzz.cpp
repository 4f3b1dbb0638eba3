// Fuzz target for the Cineon reader (see imgfmt_fuzz.h).
#include "imageio/cineon.h"
#include "fuzz/imgfmt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzRead(data, size, ".cin", ReadCineonImage);
}
