/*
 * Builds and combines bitmap files in byte vectors. NewDib lays out the headers and zeroed pixels,
 * and the JPEG decoder, the halving, the blend and the solid fill then write their rows into its
 * result. The functions that take bitmaps read sizes back from the headers and check them against
 * the vector's real length before touching pixels.
 */
#include "imageio/dibbytes.h"

#include <algorithm>
#include <cstring>

#include "foundation/parallel.h"
#include "imageio/jpegrdr.h"

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The top byte is widened to unsigned before its shift, since a value of 128 or more would not fit
// in a signed int.
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

// Fills a 24-bit bitmap bottom-up from the decoder's top-down rows.
class DibSink final : public JpegRowSink {
 public:
  explicit DibSink(DibBytes* out) : out_(out) {}
  bool Begin(int width, int height) override {
    *out_ = NewDib(width, height, 24);
    if (out_->empty()) return false;
    h_ = height;
    // row_ is the padded distance between rows and w3_ the bytes copied into each; the padding
    // keeps NewDib's zeros.
    row_ = DibRowBytes(width, 24);
    w3_ = size_t{3} * width;
    return true;
  }
  void Row(int y, const uint8_t* bgr) override {
    if (y < 0 || y >= h_) return;
    // With h_ = 4, decoder row 0 goes to stored row 3.
    std::memcpy(DibPixels(*out_) + row_ * (h_ - 1 - y), bgr, w3_);
  }

 private:
  DibBytes* out_;
  int h_ = 0;
  size_t row_ = 0, w3_ = 0;
};

class SplashMixTask final : public ParallelTask {
 public:
  uint8_t* out = nullptr;
  size_t outRow = 0;
  const uint8_t* from = nullptr;
  const uint8_t* to = nullptr;
  size_t inRow = 0;
  int width = 0;
  int wFrom = 0, wTo = 0;

  // Each call writes only output rows first to first + count - 1, so bands can run at the same
  // time without locks. The weights add up to 255, so the sum is at most 65025 and fits a byte
  // after the shift.
  void Run(int first, int count, int) override {
    for (int y = first; y < first + count; ++y) {
      const uint8_t* f = from + inRow * y;
      const uint8_t* t = to + inRow * y;
      uint8_t* o = out + outRow * y;
      for (int x = 0; x < width; ++x, f += 3, t += 3, o += 4) {
        for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>((t[c] * wTo + f[c] * wFrom) >> 8);
        o[3] = 255;
      }
    }
  }
};

}  // namespace

size_t DibRowBytes(int width, int bits) {
  if (width <= 0) return 0;
  // Width 5 at 24 bits is 15 bytes, rounded up to 16; 32-bit rows are multiples of 4 already.
  return bits == 32 ? size_t{4} * width : (size_t{3} * width + 3) & ~size_t{3};
}

// An unsupported depth, or a side outside 1 to 65536, gives an empty vector, which callers must
// test before using DibPixels.
DibBytes NewDib(int width, int height, int bits) {
  if (width <= 0 || height <= 0 || (bits != 24 && bits != 32) || width > 65536 || height > 65536) return {};
  const size_t image = DibRowBytes(width, bits) * height;
  DibBytes b(kDibHeaderBytes + image, 0);
  uint8_t* p = b.data();
  p[0] = 'B';
  p[1] = 'M';
  Put32(p + 2, static_cast<uint32_t>(b.size()));
  Put32(p + 10, kDibHeaderBytes);
  Put32(p + 14, 40);
  Put32(p + 18, static_cast<uint32_t>(width));
  Put32(p + 22, static_cast<uint32_t>(height));
  Put16(p + 26, 1);
  Put16(p + 28, static_cast<uint32_t>(bits));
  Put32(p + 34, static_cast<uint32_t>(image));
  return b;
}

int DibWidth(const DibBytes& b) { return b.size() < kDibHeaderBytes ? 0 : static_cast<int>(Get32(b.data() + 18)); }
int DibHeight(const DibBytes& b) { return b.size() < kDibHeaderBytes ? 0 : static_cast<int>(Get32(b.data() + 22)); }
int DibBits(const DibBytes& b) { return b.size() < kDibHeaderBytes ? 0 : b[28] | (b[29] << 8); }

bool DecodeJpegToBitmap(const uint8_t* data, size_t size, DibBytes* out, Str* err) {
  DibSink sink(out);
  if (DecodeJPEGMemory(data, size, sink, err)) return true;
  // A decode can fail after some rows were written, so the partial bitmap is dropped.
  out->clear();
  return false;
}

bool HalveBitmap(const DibBytes& in, DibBytes* out) {
  const int w = DibWidth(in), h = DibHeight(in);
  if (DibBits(in) != 24 || w <= 0 || h <= 0 || (w & 1) || (h & 1)) return false;
  const size_t inRow = DibRowBytes(w, 24);
  // The header may claim more rows than the vector holds.
  if (in.size() < kDibHeaderBytes + inRow * h) return false;
  const int ow = w / 2, oh = h / 2;
  *out = NewDib(ow, oh, 24);
  const size_t outRow = DibRowBytes(ow, 24);
  // Both bitmaps are bottom-up, so rows pair up without flipping. Channel values 10, 11, 11 and 11
  // add up to 43 and give 10.
  for (int y = 0; y < oh; ++y) {
    const uint8_t* a = DibPixels(in) + inRow * (2 * y);
    const uint8_t* b = a + inRow;
    uint8_t* o = DibPixels(*out) + outRow * y;
    for (int x = 0; x < ow; ++x)
      for (int c = 0; c < 3; ++c)
        o[3 * x + c] = static_cast<uint8_t>((a[6 * x + c] + a[6 * x + 3 + c] + b[6 * x + c] + b[6 * x + 3 + c]) >> 2);
  }
  return true;
}

bool BlendSplashImages(const DibBytes& from, const DibBytes& to, int weight, DibBytes* out) {
  const int w = DibWidth(from), h = DibHeight(from);
  if (DibBits(from) != 24 || DibBits(to) != 24 || w <= 0 || h <= 0 || h % 4 != 0 || DibWidth(to) != w ||
      DibHeight(to) != h)
    return false;
  const size_t inRow = DibRowBytes(w, 24);
  if (from.size() < kDibHeaderBytes + inRow * h || to.size() < kDibHeaderBytes + inRow * h) return false;
  weight = std::clamp(weight, 0, 255);
  *out = NewDib(w, h, 32);
  SplashMixTask task;
  task.out = DibPixels(*out);
  task.outRow = DibRowBytes(w, 32);
  task.from = DibPixels(from);
  task.to = DibPixels(to);
  task.inRow = inRow;
  task.width = w;
  task.wFrom = 255 - weight;
  task.wTo = weight;
  const int workers = ParallelWorkerCount();
  // Bands have at least 20 rows and otherwise aim at two per worker: 480 rows on 4 workers give
  // 60, while 100 rows give 20. Without workers the calling thread does it all.
  if (workers > 0)
    RunParallel(task, 0, h, std::max(20, h / (2 * workers)));
  else
    task.Run(0, h, 0);
  return true;
}

DibBytes MakeSolidBitmap(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  DibBytes b = NewDib(8, 8, 32);
  uint8_t* p = DibPixels(b);
  for (int i = 0; i < 64; ++i, p += 4) {
    p[0] = blue;
    p[1] = green;
    p[2] = red;
    p[3] = alpha;
  }
  return b;
}
