// Combining the two eye renders of a stereo perspective frame into one
// picture: row interleave, over/under, grey-level (luma) and colour-channel
// (anaglyph) merges of RGBA byte buffers stored bottom row first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/parallel.h"

// Merges the two eyes by luma over rows [first, first + count): the luma of a
// pixel is a quarter of its channel sum; bits 0x08, 0x10, 0x20 of mode take
// red, green, blue from the first eye, the others from the second; alpha
// stays the second eye's. Writes into the second eye's buffer.
class LumaCombineTask final : public ParallelTask {
 public:
  LumaCombineTask(const uint8_t* left, uint8_t* right, int32_t width, int32_t mode)
      : left_(left), right_(right), width_(width), mode_(mode) {}
  void Run(int first, int count, int worker) override;

 private:
  const uint8_t* left_;
  uint8_t* right_;
  int32_t width_, mode_;
};

// Runs LumaCombineTask over every row on pool (null: the process-wide pool) in
// chunks of ceil(height / (4 x workers)) rows, inline without workers.
void LumaCombine(const uint8_t* left, uint8_t* right, int32_t width, int32_t height, int32_t mode,
                 ParallelTaskPool* pool = nullptr);

// Each output byte = (left AND mask L) OR (right AND mask R); bits 0x01, 0x02,
// 0x04 keep red, green, blue of the second eye, 0x08, 0x10, 0x20 of the first;
// alpha comes from both.
void AnaglyphCombineBuffers(const uint8_t* left, uint8_t* right, size_t pixels, int32_t mode);

// Every second row of right replaced by left's, from row 0 (row 1 when bit
// 0x200 of mode is set).
void InterleaveEyeRows(const uint8_t* left, uint8_t* right, int32_t width, int32_t height, int32_t mode);

// The middle halves of the eyes stacked, cropped: the second eye on top.
void OverUnderEyes(const uint8_t* left, uint8_t* right, int32_t width, int32_t height);

// The combination the stereo mode names, tested in this order: bits
// 0x100/0x200 interleave, 0x400 over/under, 0x40 luma (mode's low six bits),
// else the channel masks.
void CombineEyes(const uint8_t* left, uint8_t* right, int32_t width, int32_t height, int32_t mode,
                 ParallelTaskPool* pool = nullptr);

// Bytes of one eye buffer of width x height RGBA pixels; 0 when the size is
// not positive or does not fit.
size_t EyeBufferBytes(int32_t width, int32_t height);
