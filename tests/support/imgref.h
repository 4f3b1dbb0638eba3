// Holds one reference to an image buffer and releases it at the end of scope.
#pragma once

#include "imaging/image.h"

struct ImgRef {
  ImgBuffer* p;
  explicit ImgRef(ImgBuffer* b = nullptr) : p(b) {}
  ~ImgRef() {
    if (p) p->Release();
  }
  ImgRef(const ImgRef&) = delete;
  ImgRef& operator=(const ImgRef&) = delete;
  ImgBuffer* operator->() const { return p; }
  ImgBuffer* get() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};
