// DNG camera-raw stills, decoded through libraw, and numbered DNG sequences read
// as one clip.
#pragma once

#include <string>
#include <vector>

#include "foundation/str.h"
#include "imageio/formats.h"
#include "imageio/reader.h"

// A new image rendered to sRGB at the options' depth (-1 float), orientation
// applied, the camera's EXIF values as metadata; null (err says why) for a file
// that is not a DNG or does not decode.
ImgBuffer* ReadDNGImage(const char* path, const ReadOptions* options, Str* err = nullptr);
// True when the TIFF bytes carry a DNG version tag of major version 1 in their
// first directory.
bool HasDNGVersion(const uint8_t* bytes, size_t n);
// The format's row of the format table.
extern const ImageFormat kDNGFormat;

// A numbered sequence of DNG files as one clip: frame i is the file numbered
// first + i; gaps read as empty images of the first frame's size.
class DNGReader final : public Reader {
 public:
  int Open(Str& name) override;
  int Width() override { return width_; }
  int Height() override { return height_; }
  double FrameRate() override { return 0; }
  double Aspect() override { return aspect_; }
  int FrameCount() override { return static_cast<int>(files_.size()); }
  int ReaderKind() override { return RDR_DNG; }
  bool AllowsConcurrentReads() override { return true; }
  ImgBuffer* ReadFrame(int frame, const ReadOptions* options, Str* err = nullptr) override;
  char* FrameFileName(int frame) override;
  int FirstFileNumber() override { return first_; }

  const std::string& Pattern() const { return pattern_; }

 private:
  ImgBuffer* Blank();

  int width_ = 0, height_ = 0, first_ = 0;
  int digitPos_ = -1, digitCount_ = 0;
  double aspect_ = 0;
  std::string pattern_;
  std::vector<std::string> files_;  // empty: no file for that number
};

// Fills the factory's ".dng" slot.
void RegisterDNGReader();
