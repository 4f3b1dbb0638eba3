// Helpers of the re-projection tests.
#pragma once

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

}  // namespace rptest
