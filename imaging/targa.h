// Truevision Targa files: true-colour images of 24 or 32 bits, uncompressed or
// run-length encoded. Written files carry an extension area and a footer.
#pragma once

#include "foundation/str.h"
#include "imaging/movout.h"
#include "imaging/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadTargaImage(const char* path, const ReadOptions* options, Str* err = nullptr);

// Writes width x height R, G, B, A pixels (bottom row first); alpha writes the
// fourth bytes too. True when the whole file was written; err says why not.
bool WriteTargaFile(const char* path, int32_t width, int32_t height, const uint8_t* pixels, bool compress, bool alpha,
                    float pixelAspect, Str* err = nullptr);

// The compress choice new writers start from (initially on).
extern int32_t TargaCompressDefault;
// The compress flag a settings text selects ("none", "tga: %d", else the default).
int32_t ParseTargaSettings(const char* text);

class TargaMovieOutput final : public BaseMovieOutput {
 public:
  TargaMovieOutput() : compress_(TargaCompressDefault) {}
  bool CanWrite(const OutputSettings& s) override { return (s.color != 0) != (s.depth != 0); }
  bool CanWriteChannels(const OutputSettings& s) override { return !s.alpha || s.color; }
  int Open(const OutputSettings& s) override;
  int WriteRgba8Frame(const uint8_t* pixels) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  int Close() override { return 1; }
  int EditSettings(void* window, Str& settings) override;
  int HasSettings() override { return 1; }
  int AlphaSupport() override { return ALPHA_WITH_COLOR; }
  const char* DefaultExtension() override { return "tga"; }

  int32_t Compress() const { return compress_; }

 private:
  int32_t compress_;
  float pixelAspect_ = 1.0f;
  int32_t alpha_ = 0;
};

BaseMovieOutput* NewTargaMovieOutput();
