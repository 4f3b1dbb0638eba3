// TIFF stills and sequences: 8-bit, 16-bit and float pixels, alpha, LZW, and the
// camera metadata in both directions.
#pragma once

#include "foundation/str.h"
#include "imageio/movout.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadTIFFImage(const char* path, const ReadOptions* options, Str* err = nullptr);

class TIFFMovieOutput final : public BaseMovieOutput {
 public:
  TIFFMovieOutput();
  bool CanWrite(const OutputSettings& s) override;
  bool CanWriteChannels(const OutputSettings& s) override;
  int Open(const OutputSettings& s) override;
  int WriteRgba8Frame(const uint8_t* pixels) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  int Close() override { return 1; }
  int EditSettings(void* window, Str& settings) override;
  int HasSettings() override { return 1; }
  int AlphaSupport() override { return ALPHA_WITH_COLOR; }
  const char* DefaultExtension() override { return "tif"; }

  int Lzw() const { return lzw_; }
  // "tif: %d" sets the LZW flag, "none" clears it, anything else takes the last choice.
  void ParseSettings(const char* text);

 private:
  float pixelAspect_ = 1.0f;
  int32_t lzw_;
  int32_t alpha_ = 0;
};

BaseMovieOutput* NewTIFFMovieOutput();
// The LZW choice new writers start from (on until one is made).
int TiffLastLzw();
void SetTiffLastLzw(int on);
