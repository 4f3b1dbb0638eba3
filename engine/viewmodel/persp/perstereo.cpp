/*
 * Merges two RGBA eye pictures in place: the second eye's buffer is both an input and the output,
 * so its own picture is gone afterwards. CombineEyes rejects empty sizes, then runs one merge per
 * call, chosen from the mode bits. Only the luma merge is spread over pool workers, which works
 * because its rows do not depend on each other.
 */
#include "viewmodel/persp/perstereo.h"

#include <cstring>
#include <limits>

void LumaCombineTask::Run(int first, int count, int) {
  const size_t w = static_cast<size_t>(width_);
  for (int r = first; r < first + count; ++r) {
    const uint8_t* l = left_ + static_cast<size_t>(r) * w * 4;
    uint8_t* o = right_ + static_cast<size_t>(r) * w * 4;
    for (size_t x = 0; x < w; ++x, l += 4, o += 4) {
      // Both greys are taken before o changes, as o is also the second eye's source. White gives
      // 765 >> 2 = 191, so the result fits a byte.
      const uint8_t l1 = static_cast<uint8_t>((l[0] + l[1] + l[2]) >> 2);
      const uint8_t l2 = static_cast<uint8_t>((o[0] + o[1] + o[2]) >> 2);
      o[0] = (mode_ & 0x08) ? l1 : l2;
      o[1] = (mode_ & 0x10) ? l1 : l2;
      o[2] = (mode_ & 0x20) ? l1 : l2;
    }
  }
}

void LumaCombine(const uint8_t* left, uint8_t* right, int32_t width, int32_t height, int32_t mode,
                 ParallelTaskPool* pool) {
  if (width <= 0 || height <= 0) return;
  LumaCombineTask task(left, right, width, mode);
  ParallelTaskPool* p = pool ? pool : ParallelPool();
  const int workers = p ? p->Workers() : 0;
  if (workers <= 0) {
    task.Run(0, height, 0);
    return;
  }
  // Rounding up keeps the chunk above 0: 1080 rows on 4 workers give 1095 / 16 = 68 rows.
  const int chunk = (height + 4 * workers - 1) / (4 * workers);
  p->Run(task, 0, height, chunk);
}

void AnaglyphCombineBuffers(const uint8_t* left, uint8_t* right, size_t pixels, int32_t mode) {
  // A colour set in both masks is the OR of the two eyes; one set in neither becomes 0. Mode 0x31
  // takes red from the second eye, green and blue from the first.
  const uint8_t mr[4] = {static_cast<uint8_t>(mode & 0x01 ? 0xFF : 0), static_cast<uint8_t>(mode & 0x02 ? 0xFF : 0),
                         static_cast<uint8_t>(mode & 0x04 ? 0xFF : 0), 0xFF};
  const uint8_t ml[4] = {static_cast<uint8_t>(mode & 0x08 ? 0xFF : 0), static_cast<uint8_t>(mode & 0x10 ? 0xFF : 0),
                         static_cast<uint8_t>(mode & 0x20 ? 0xFF : 0), 0xFF};
  for (size_t i = 0; i < pixels * 4; ++i)
    right[i] = static_cast<uint8_t>((left[i] & ml[i & 3]) | (right[i] & mr[i & 3]));
}

void InterleaveEyeRows(const uint8_t* left, uint8_t* right, int32_t width, int32_t height, int32_t mode) {
  const size_t row = static_cast<size_t>(width) * 4;
  for (int32_t r = (mode & 0x200) ? 1 : 0; r < height; r += 2)
    std::memcpy(right + r * row, left + r * row, row);
}

void OverUnderEyes(const uint8_t* left, uint8_t* right, int32_t width, int32_t height) {
  const size_t row = static_cast<size_t>(width) * 4;
  const int32_t half = height / 2, quarter = height / 4;
  // Top half from the second eye's own rows, top row first: each source row
  // lies below its destination, so none is overwritten before it is read.
  for (int32_t r = height - 1; r >= half; --r) std::memmove(right + r * row, right + (quarter + r - half) * row, row);
  // Must follow the loop above, which still reads rows of right that this one overwrites. With
  // height 1080, rows 0 to 539 come from left's rows 270 to 809.
  for (int32_t r = 0; r < half; ++r) std::memcpy(right + r * row, left + (quarter + r) * row, row);
}

void CombineEyes(const uint8_t* left, uint8_t* right, int32_t width, int32_t height, int32_t mode,
                 ParallelTaskPool* pool) {
  if (width <= 0 || height <= 0) return;
  if (mode & 0x300)
    InterleaveEyeRows(left, right, width, height, mode);
  else if (mode & 0x400)
    OverUnderEyes(left, right, width, height);
  else if (mode & 0x40)
    LumaCombine(left, right, width, height, mode & 0x3F, pool);
  else
    AnaglyphCombineBuffers(left, right, static_cast<size_t>(width) * static_cast<size_t>(height), mode);
}

size_t EyeBufferBytes(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  const uint64_t n = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // Tested before the multiplication by 4, so that cannot wrap.
  if (n > std::numeric_limits<size_t>::max() / 4 || n > (uint64_t{1} << 40)) return 0;
  return static_cast<size_t>(n * 4);
}
