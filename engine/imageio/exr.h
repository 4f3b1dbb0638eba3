// OpenEXR stills: reading any scan-line or tiled file into an image of the asked
// depth with the header's attributes as metadata, and writing scan-line sequences.
#pragma once

#include "foundation/str.h"
#include "imageio/movout.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadEXRFile(const char* path, const ReadOptions* options, Str* err = nullptr);

// Compression names in the order of their codes (0 "None" to 9 "DWAB256 Lossy").
extern const char* const kExrCompressionNames[10];

class EXRMovieOutput final : public BaseMovieOutput {
 public:
  EXRMovieOutput();
  ~EXRMovieOutput() override;
  bool CanWrite(const OutputSettings& s) override { return s.color || s.depth; }
  bool CanWriteChannels(const OutputSettings&) override { return true; }
  int Open(const OutputSettings& s) override;
  int WriteRgba8Frame(const uint8_t* pixels) override;
  // Keeps the depth values (rows top to bottom) for the next WriteRgba8Frame.
  int WriteMonoFloatFrame(const float* values) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  int Close() override { return 1; }
  int EditSettings(void* window, Str& settings) override;
  int HasSettings() override { return 1; }
  int AlphaSupport() override { return ALPHA_ALONE; }
  const char* DefaultExtension() override { return "exr"; }

  // "exr: <name>,level"; "none" is no compression at level 45; anything else
  // keeps the shared defaults.
  void ParseSettings(const char* text);
  int Compression() const { return compression_; }
  double DwaLevel() const { return dwaLevel_; }

 private:
  struct Frame;
  int WriteFrame(const char* path, const Frame& f);

  float pixelAspect_ = 1.0f;
  int32_t color_ = 1, alpha_ = 0, depth_ = 0;
  int32_t compression_;
  double dwaLevel_;
  float* pendingDepth_ = nullptr;
};

BaseMovieOutput* NewEXRMovieOutput();
// The compression code and DWA level new writers start from (1 and 45).
void ExrDefaults(int* compression, double* level);
void SetExrDefaults(int compression, double level);
