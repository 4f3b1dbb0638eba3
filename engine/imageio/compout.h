// Still-file writers whose one setting is whether to compress: the settings
// text is "none" or "<tag>: 0|1", and the dialog's answer becomes the default
// of new writers.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "imageio/movout.h"

// The compress flag a settings text selects ("none", "<tag>: %d", else fallback).
int32_t ParseCompressSettings(const char* text, const char* tag, int32_t fallback);

class CompressedStillOutput : public BaseMovieOutput {
 public:
  bool CanWrite(const OutputSettings& s) override { return (s.color != 0) != (s.depth != 0); }
  bool CanWriteChannels(const OutputSettings& s) override { return !s.alpha || s.color; }
  int Open(const OutputSettings& s) override;
  int Close() override { return 1; }
  int EditSettings(void* window, Str& settings) override;
  int HasSettings() override { return 1; }
  int AlphaSupport() override { return ALPHA_WITH_COLOR; }
  const char* DefaultExtension() override { return tag_; }

  int32_t Compress() const { return compress_; }

 protected:
  // tag is the settings tag and extension, name the format's name in the
  // dialog; compressDefault is where the chosen flag is kept for new writers.
  CompressedStillOutput(const char* tag, const char* name, int32_t* compressDefault)
      : compress_(*compressDefault), tag_(tag), name_(name), compressDefault_(compressDefault) {}

  int32_t compress_;
  float pixelAspect_ = 1.0f;
  int32_t alpha_ = 0;

 private:
  const char* tag_;
  const char* name_;
  int32_t* compressDefault_;
};
