// Helpers of the re-projection tests.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/image.h"

namespace rptest {

// An image buffer that gives up its reference when it goes.
struct Released {
  void operator()(ImgBuffer* b) const {
    if (b) b->Release();
  }
};
using Img = std::unique_ptr<ImgBuffer, Released>;

// While one lives, the frame's kernels take their plain paths (the vector
// feature bits cleared; for test files whose other headers clash with the
// feature header's names). Defined in vssample_test.cpp.
struct PlainPaths {
  PlainPaths();
  ~PlainPaths();
  PlainPaths(const PlainPaths&) = delete;
  PlainPaths& operator=(const PlainPaths&) = delete;
  uint32_t saved;
};

}  // namespace rptest
