// PNG stills and sequences: 8 and 16 bits per channel, with or without alpha.
#pragma once

#include "foundation/str.h"
#include "imageio/movout.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadPNGImage(const char* path, const ReadOptions* options, Str* err = nullptr);

class PNGMovieOutput final : public BaseMovieOutput {
 public:
  bool CanWrite(const OutputSettings& s) override;
  bool CanWriteChannels(const OutputSettings& s) override;
  int Open(const OutputSettings& s) override;
  int WriteRgba8Frame(const uint8_t* pixels) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  int Close() override { return 1; }
  int AlphaSupport() override { return ALPHA_WITH_COLOR; }
  const char* DefaultExtension() override { return "png"; }

 private:
  float pixelAspect_ = 1.0f;
  int32_t alpha_ = 0;
};

BaseMovieOutput* NewPNGMovieOutput();
