#include "scripting/zvximage.h"

#include <cstdio>

#include "imaging/image.h"

ZvxImageThing::ZvxImageThing(KdvInterp* in, int32_t ln, ImgBuffer* image, bool readOnly)
    : KdvRef(in, ln), image_(image), readOnly_(readOnly) {}

ZvxImageThing::~ZvxImageThing() {
  if (image_) image_->Release();
}

KdvRef* ZvxImageThing::Clone() {
  if (image_) image_->AddRef();
  return new ZvxImageThing(Interp(), Line(), image_, readOnly_);
}

void ZvxImageThing::Describe(char* buffer) {
  if (image_)
    std::snprintf(buffer, kDescribeSize, "ZvxImage %dx%d", image_->Wid(), image_->Hei());
  else
    std::snprintf(buffer, kDescribeSize, "ZvxImage");
}
