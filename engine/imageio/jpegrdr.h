// JPEG stills and sequences: the reader (with the camera data of the EXIF block)
// and the "jpg" writer.
#pragma once

#include "foundation/str.h"
#include "imageio/movout.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadJPEGImage(const char* path, const ReadOptions* options, Str* err = nullptr);

class JPEGMovieOutput final : public BaseMovieOutput {
 public:
  JPEGMovieOutput();
  bool CanWrite(const OutputSettings& s) override;
  bool CanWriteChannels(const OutputSettings& s) override;
  int Open(const OutputSettings& s) override;
  int WriteRgba8Frame(const uint8_t* pixels) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  int Close() override { return 1; }
  int EditSettings(void* window, Str& settings) override;
  int HasSettings() override { return 1; }
  const char* DefaultExtension() override { return "jpg"; }

  int Quality() const { return quality_; }
  // "jpg: %d" sets the quality, "none" 100, anything else the last chosen quality.
  void ParseSettings(const char* text);

 private:
  float pixelAspect_ = 1.0f;
  int32_t alpha_ = 0;
  int32_t quality_;
};

BaseMovieOutput* NewJPEGMovieOutput();
// The quality new writers start from (85 until one is chosen).
int JpegLastQuality();
void SetJpegLastQuality(int q);
