// An image as a script value ("ZvxImage"): one counted reference to an image
// buffer and a read-only mark. Scripts read and write its pixels by position,
// its metadata, and make new images from it (UV maps, denoising, the
// checkerboard-corner response). A frame from a shot's cache is read-only.
#pragma once

#include <cstdint>

#include "features/apriltag.h"
#include "kodrel/kdvcore.h"

class ImgBuffer;

// The largest side NewImage and the image methods make.
constexpr int32_t kZvxImageMaxSide = 32768;

// The image analyses (the AprilTag detector) read it as a KdvImageSource.
class ZvxImageThing : public KdvRef, public KdvImageSource {
 public:
  // Takes over one reference of image (null allowed).
  ZvxImageThing(KdvInterp* interp, int32_t line, ImgBuffer* image, bool readOnly);
  ~ZvxImageThing() override;
  const char* TypeName() override { return "ZvxImage"; }
  int32_t Kind() override { return VK_OBJECT; }
  KdvRef* Clone() override;
  KdvRef* Eval() override { return ReturnSelf(); }
  void Describe(char* buffer) override;
  KdvRef* GetAttr(const char* name, int32_t line) override;
  int32_t SetAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;
  ImgBuffer* Image() const override { return image_; }
  bool ReadOnly() const { return readOnly_; }

 private:
  KdvRef* PixelCall(const char* name, Tab<KdvRef*>& args, int32_t line, bool& handled);
  KdvRef* ImageCall(const char* name, Tab<KdvRef*>& args, int32_t line, bool& handled);
  KdvRef* MetaCall(const char* name, Tab<KdvRef*>& args, int32_t line, bool& handled);

  ImgBuffer* image_;
  bool readOnly_;
};

// True when a w x h image with that many channels of that many bytes can be
// made: both sides 1 to kZvxImageMaxSide and the byte count within 63 bits.
bool ZvxImageSizeOk(int64_t w, int64_t h, int64_t channels, int64_t bytesPerSample);
