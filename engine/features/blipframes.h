// Where automatic tracking gets its frames: the shot caches in the program,
// frames in memory in tests and benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/edges.h"  // Gray16Image

class SceneDoc;
class ShotCacheTable;
struct Rgb8Frame;

class BlipFrameSource {
 public:
  virtual ~BlipFrameSource() = default;
  // Pixel size of the shot's images; false when unknown.
  virtual bool FrameSize(SceneDoc& doc, int32_t shot, int32_t& w, int32_t& h) = 0;
  // The frame as 16-bit grey into img (already of the shot's size); false
  // when it cannot be read (img is then cleared).
  virtual bool Gray16(SceneDoc& doc, int32_t shot, int32_t frame, Gray16Image& img) = 0;
  // The frame as 8-bit colour, resized to the frame's size.
  virtual bool Rgb8(SceneDoc& doc, int32_t shot, int32_t frame, Rgb8Frame& img) = 0;
  // Alpha per pixel, 0..255 (the mask plane, else 255 where the colour is not
  // black); false when the frame cannot be read.
  virtual bool Alpha(SceneDoc& doc, int32_t shot, int32_t frame, std::vector<uint8_t>& alpha, int32_t& w,
                     int32_t& h) = 0;
  // Queues a frame without waiting.
  virtual void Request(int32_t shot, int32_t frame) {
    (void)shot;
    (void)frame;
  }
  // Drops queued requests of the shot and waits for reads in progress.
  virtual void Pause(int32_t shot) { (void)shot; }
};

// The frames of a shot cache table.
class ShotTableFrames final : public BlipFrameSource {
 public:
  explicit ShotTableFrames(ShotCacheTable& table) : table_(table) {}
  bool FrameSize(SceneDoc& doc, int32_t shot, int32_t& w, int32_t& h) override;
  bool Gray16(SceneDoc& doc, int32_t shot, int32_t frame, Gray16Image& img) override;
  bool Rgb8(SceneDoc& doc, int32_t shot, int32_t frame, Rgb8Frame& img) override;
  bool Alpha(SceneDoc& doc, int32_t shot, int32_t frame, std::vector<uint8_t>& alpha, int32_t& w,
             int32_t& h) override;
  void Request(int32_t shot, int32_t frame) override;
  void Pause(int32_t shot) override;

 private:
  ShotCacheTable& table_;
};

// Keeps frames requested ahead of the last finished one over a frame range.
class RangePrefetcher {
 public:
  RangePrefetcher(BlipFrameSource& frames, int32_t shot, int32_t interlace, int32_t first, int32_t last);
  ~RangePrefetcher();
  void FrameDone(int32_t frame);

 private:
  struct Impl;
  Impl* impl_;
};
