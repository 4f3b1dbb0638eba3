// An image as a script value ("ZvxImage"): one counted reference to an image
// buffer and a read-only mark.
#pragma once

#include <cstdint>

#include "kodrel/kdvcore.h"

class ImgBuffer;

class ZvxImageThing : public KdvRef {
 public:
  // Takes over one reference of image (null allowed).
  ZvxImageThing(KdvInterp* interp, int32_t line, ImgBuffer* image, bool readOnly);
  ~ZvxImageThing() override;
  const char* TypeName() override { return "ZvxImage"; }
  int32_t Kind() override { return VK_OBJECT; }
  KdvRef* Clone() override;
  void Describe(char* buffer) override;
  ImgBuffer* Image() const { return image_; }
  bool ReadOnly() const { return readOnly_; }

 private:
  ImgBuffer* image_;
  bool readOnly_;
};
