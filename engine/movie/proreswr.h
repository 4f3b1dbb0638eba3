// ProResWr: movies written as ProRes in QuickTime files, through a growing file
// mapping, under a temporary name that becomes the movie's on a good Close.
#pragma once

#include <memory>
#include <string>

#include "imageio/movout.h"
#include "movie/qtmovie.h"
#include "prores/prores.h"

// A parsed settings text "prores: <name>,colorimetry".
struct ProResSettings {
  int32_t row = 0;  // of kProResCodecs
  int32_t colorimetry = 0;
};
// Parses the text over the current defaults (the last dialog choice, else the options).
ProResSettings ParseProResSettings(const char* text);
// The settings text of a choice.
std::string ProResSettingsText(const ProResSettings& s);
// The dialog's choice becomes the default of later writers of this run.
void SetProResDefaults(const ProResSettings& s);
// Forgets the dialog's choice (tests).
void ResetProResDefaults();

class ProResWr final : public BaseMovieOutput {
 public:
  ProResWr();
  ~ProResWr() override;

  int WriteRgba8Frame(const uint8_t* pixels) override;
  bool CanWrite(const OutputSettings& s) override;
  bool CanWriteChannels(const OutputSettings& s) override;
  int Open(const OutputSettings& s) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  int Close() override;
  int EditSettings(void* window, Str& settings) override;
  int HasSettings() override { return 1; }
  int IsSingleFile() override { return 1; }
  int AllowsParallelFrames() override { return 0; }
  int AlphaSupport() override { return ALPHA_WITH_COLOR; }
  const char* DefaultExtension() override { return "mov"; }

  // For tests: the codec, depth and timing chosen.
  uint32_t Codec() const { return codec_; }
  uint16_t Depth() const { return depth_; }
  uint32_t TimeScale() const { return timeScale_; }
  uint32_t SampleDuration() const { return sampleDuration_; }

  uint8_t* Buffer() { return raw_.get(); }
  int32_t RowBytes() const { return rowBytes_; }

 private:
  int EncodeAndAppend(bool fromRgba8);
  void WriteMoov();
  void Abort(const char* why);
  bool FinishFile();
  void Log(const std::string& s);

  std::string target_, temp_;
  bool open_ = false;
  int fd_ = -1;
  QtAtomWriter out_;
  uint32_t created_ = 0;
  int32_t width_ = 0, height_ = 0;
  double pixelAspect_ = 1.0, frameRate_ = 0;
  uint32_t codec_ = 0;
  int32_t row_ = 0;
  int32_t colorimetry_ = 0;
  bool alpha_ = false;
  uint16_t depth_ = 0;
  bool allOpaque_ = true;
  uint32_t timeScale_ = 0, sampleDuration_ = 0, duration_ = 0, frameCount_ = 0;
  ProResEncoderHandle* encoder_ = nullptr;
  std::unique_ptr<uint8_t[]> raw_;
  int32_t rowBytes_ = 0;
  std::unique_ptr<uint8_t[]> compressed_;
  int32_t compressedSize_ = 0;
  MovieMeta meta_;
  bool haveMeta_ = false;
};

BaseMovieOutput* MakeProResWr();

// Fills the reader factory's ".mov" slot and the writer factory's "mov" entry.
void RegisterQtMovies();
