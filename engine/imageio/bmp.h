// Windows bitmap files: uncompressed 24- and 32-bit images stored bottom row first.
#pragma once

#include "foundation/str.h"
#include "imageio/movout.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadBMPImage(const char* path, const ReadOptions* options, Str* err = nullptr);

class BMPMovieOutput final : public BaseMovieOutput {
 public:
  bool CanWrite(const OutputSettings& s) override;
  bool CanWriteChannels(const OutputSettings& s) override;
  int Open(const OutputSettings& s) override;
  int WriteRgba8Frame(const uint8_t* pixels) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  int Close() override { return 1; }
  int AlphaSupport() override { return ALPHA_WITH_COLOR; }
  const char* DefaultExtension() override { return "bmp"; }

 private:
  int32_t alpha_ = 0;
};

BaseMovieOutput* NewBMPMovieOutput();
