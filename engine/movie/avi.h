// AVI movies through libavformat, limited to the AVI container: the reader
// of kind 'a' and the "avi" writer. Both carry 8-bit colour without alpha.
//
// Writer settings text "C:%d K:%d Q:%d B:%d": C the compressor's four-character
// code as a little-endian 32-bit integer (0: uncompressed bottom-up 24-bit
// rows), K a key frame every K frames (0: none forced), Q quality 0..10000, B
// bytes per second (0: none asked). Items that cannot be read are 0.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "imageio/movout.h"
#include "imageio/reader.h"
#include "movie/avmovie.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct AVStream;

class AVIReader final : public Reader {
 public:
  int Open(Str& name) override;
  int Width() override { return movie_.Width(); }
  int Height() override { return movie_.Height(); }
  // Rate over scale, rounded to hundredths.
  double FrameRate() override { return rate_; }
  double Aspect() override;
  int FrameCount() override { return movie_.FrameCount(); }
  int ReaderKind() override { return RDR_AVI; }
  ImgBuffer* ReadFrame(int frame, const ReadOptions* options, Str* err = nullptr) override;

 private:
  AvMovie movie_;
  double rate_ = 0;
  std::vector<uint8_t> rows_;
  std::mutex lock_;
};

struct AviSettings {
  int32_t compressor = 0, keyEvery = 0, quality = 0, bytesPerSecond = 0;
};
// Reads the four items; unreadable ones (another writer's text) are 0.
AviSettings ParseAviSettings(const char* text);
void FormatAviSettings(const AviSettings& s, Str& out);
// The default text of new writers, "C:0 K:24 Q:8500 B:0" until a dialog confirms another.
Str AviDefaultSettings();
// A four-character code as the settings store it ("MJPG" -> 1196444237).
int32_t AviFourCC(const char* code);

// The compressors the writer offers: code, name shown, libavcodec encoder.
struct AviCompressor {
  int32_t fourcc;
  const char* label;
  const char* encoder;  // null: uncompressed
};
int AviCompressorCount();
const AviCompressor& AviCompressorAt(int i);
// The table row of a code; null when the writer cannot make it.
const AviCompressor* FindAviCompressor(int32_t fourcc);

class AVIWriter final : public BaseMovieOutput {
 public:
  ~AVIWriter() override;
  int WriteRgba8Frame(const uint8_t* pixels) override;
  bool CanWrite(const OutputSettings& s) override { return s.color && !s.depth && !s.alpha; }
  bool CanWriteChannels(const OutputSettings& s) override { return !s.alpha; }
  int Open(const OutputSettings& s) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  int Close() override;
  int EditSettings(void* window, Str& settings) override;
  int HasSettings() override { return 1; }
  int IsSingleFile() override { return 1; }
  int AllowsParallelFrames() override { return 0; }
  int AlphaSupport() override { return ALPHA_NONE; }
  const char* DefaultExtension() override { return "avi"; }

  // Bytes of one uncompressed row: width * 3 rounded up to a multiple of 4.
  int Stride() const { return stride_; }
  int FramesWritten() const { return written_; }

 private:
  // Writes the frame held in bgr_ (rows top first).
  int WriteHeld();
  bool WritePacket(AVPacket* p);
  void Free();

  int stride_ = 0;
  int written_ = 0;
  AVFormatContext* oc_ = nullptr;
  AVStream* st_ = nullptr;
  AVCodecContext* enc_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* pkt_ = nullptr;
  SwsContext* sws_ = nullptr;
  std::vector<uint8_t> bgr_;  // width * 3 per row, top first
  std::vector<uint8_t> dib_;  // stride per row, bottom first
};

// Fills the reader slots (AVI, and the movie server for "Via 32-bit") and the
// "avi" writer. Once at start-up.
void RegisterAvMovies();
