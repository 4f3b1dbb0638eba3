// ProResRdr: ProRes QuickTime movies read from a whole-file mapping and decoded
// in process, several frames at once from a pool of buffers and decoders.
#pragma once

#include <cstdio>
#include <mutex>
#include <semaphore>
#include <vector>

#include "imageio/reader.h"
#include "movie/qtmovie.h"
#include "prores/prores.h"

class ProResRdr final : public Reader {
 public:
  ProResRdr();
  ~ProResRdr() override;

  int Open(Str& name) override;
  int Width() override { return mov_.width; }
  int Height() override { return mov_.height; }
  double FrameRate() override;
  double Aspect() override;
  int FrameCount() override { return static_cast<int>(mov_.samples.size()); }
  int ReaderKind() override { return RDR_PRORES; }
  bool AllowsConcurrentReads() override { return true; }
  ImgBuffer* ReadFrame(int frame, const ReadOptions* options, Str* err = nullptr) override;

  const QtMovie& Movie() const { return mov_; }
  // The text the parse left when Open refused the movie.
  const std::string& OpenError() const { return mov_.error; }

 private:
  void CloseAll();

  QtMovie mov_;
  int fd_ = -1;
  const uint8_t* base_ = nullptr;
  int64_t length_ = 0;
  FILE* log_ = nullptr;
  int logLevel_ = 0;
  int32_t rowBytes_ = 0;
  ImgMetadata* meta_ = nullptr;
  std::vector<uint8_t*> buffers_;
  std::vector<ProResDecoderHandle*> decoders_;
  std::vector<uint8_t*> allBuffers_;
  std::vector<ProResDecoderHandle*> allDecoders_;
  std::counting_semaphore<100000> bufferSem_{0};
  std::counting_semaphore<100000> decoderSem_{0};
  std::mutex bufferLock_;
  std::mutex decoderLock_;
};

// A new ProResRdr, the factory's ".mov" maker.
Reader* MakeProResRdr();
