/*
 * Runs two colour stages over a rectangle of an image: a lookup through a 3-D colour map, and an
 * adjustment of levels, exposure, hue and saturation. Both take the same path: OpenIo clips the
 * rectangle and picks the output, a row task fills it inline or over the worker pool, and CloseIo
 * hands back the result and settles the input's reference. Workers keep to their own slots of the
 * task's row buffers, so these are sized before the rows run. The 16-bit tables are shared between
 * calls through a small locked cache.
 */
#include "prep/prepcolor.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "imaging/colormap.h"
#include "imaging/image.h"
#include "imaging/imgbuf.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

bool HasMask(ImgBuffer* b) { return b->MaskState() == 1; }

// Sets up where the stage writes; false when a new image could not be had.
bool OpenIo(ColorStageIo& io, ImgBuffer* img, int32_t retained, const int32_t rect[4]) {
  io.in = img;
  io.rect[0] = std::max(rect[0], 0), io.rect[1] = std::max(rect[1], 0);
  io.rect[2] = std::min(rect[2], img->Wid()), io.rect[3] = std::min(rect[3], img->Hei());
  const int w = io.rect[2] - io.rect[0], h = io.rect[3] - io.rect[1];
  // A rectangle clipped to nothing also answers false, so the caller ends with an empty image of
  // the input's size, not with the input.
  if (w <= 0 || h <= 0) return false;
  // Writing in place needs the whole image, an input the caller does not retain, and pixels made
  // private; otherwise the output is a new image just the size of the rectangle.
  if (w == img->Wid() && h == img->Hei() && !retained && img->MakePixelsPrivate()) {
    io.out = img;
    io.inPlace = 1;
    return true;
  }
  io.out = NewImgBufferLike(w, h, img);
  if (!io.out) return false;
  if (HasMask(img) && !io.out->SetMaskState(1)) {
    io.out->Release();
    io.out = nullptr;
    return false;
  }
  return true;
}

// The stage's result: the image itself, or the new one in a view of the input's size.
ImgBuffer* CloseIo(ColorStageIo& io, int32_t& retained) {
  if (io.inPlace) return io.in;
  ImgBuffer* out = io.out;
  const int W = io.in->Wid(), H = io.in->Hei();
  if (out->Wid() != W || out->Hei() != H) out = new ImgCapsule(out, W, H, io.rect[0], io.rect[1]);
  // The input is released only now, after its size has been read and the rows are done. Clearing
  // retained tells the caller that the result is a different image.
  if (!retained) io.in->Release();
  retained = 0;
  return out;
}

// Failure to make the output: the empty image of the input's size.
ImgBuffer* FailIo(ImgBuffer* img, int32_t& retained) {
  const int W = img->Wid(), H = img->Hei();
  if (!retained) img->Release();
  retained = 0;
  return new EmptyImgBuffer(W, H);
}

void RunRows(ParallelTask& task, int32_t parallel, int32_t rows) {
  const int32_t workers = ParallelWorkerCount();
  if (parallel && workers > 0) {
    // Blocks are a sixteenth of a worker's even share, rounded up, but at least 32 rows: with 4
    // workers, 4320 rows give 68, while 1080 rows give 17 and so 32.
    const int32_t q = std::max(32, (rows + 16 * workers - 1) / (16 * workers));
    RunParallel(task, 0, rows, q);
  } else {
    task.Run(0, rows, 0);
  }
}

// Copies a row's mask bytes into a new output.
void CopyMaskRow(const ColorStageIo& io, int y, int w, uint8_t* m) {
  // In place the mask is already where it belongs; a new output had its mask plane switched on in
  // OpenIo.
  if (io.inPlace || !HasMask(io.in)) return;
  io.in->GetMaskRow(io.rect[0], io.rect[1] + y, w, m);
  io.out->PutMaskRow(0, y, w, m);
}

// Without a pool the rows still run inline as worker 0, which needs one slot.
int32_t Slots(int32_t workers) { return std::max(workers, 1); }

// The stored B, G, R samples of a 16-bit colour image and its row stride in
// samples, or null.
uint16_t* Block16(ImgBuffer* img, int64_t& stride) {
  ImgFormatDesc d;
  uint8_t* pixels = nullptr;
  // Any other layout, including a stride shorter than a row, gives null, and the caller then goes
  // through the row calls.
  if (!img->DescribeFormat(&d, &pixels, nullptr) || !pixels || d.channels != 3 || d.depth != IMG_DEPTH_16 ||
      d.bytesPerSample != 2 || d.rowBytes < 6 * int64_t{d.width})
    return nullptr;
  stride = d.rowBytes / 2;
  return reinterpret_cast<uint16_t*>(pixels);
}

}  // namespace

// ---------------------------------------------------------------- 3-D colour map

ColorMap3DTask::ColorMap3DTask(const ColorMap& map, const ColorStageIo& io, int32_t workers)
    : map_(map), io_(io), w_(io.rect[2] - io.rect[0]) {
  const size_t n = static_cast<size_t>(Slots(workers)) * w_;
  // Only the buffer for the image's kind is sized; Run tells float from integer by which one is
  // filled.
  if (io.in->FloatKind() != IMG_FLOAT_NONE) rowF_.resize(n * 3);
  else row16_.resize(n * 4);
  mask_.resize(n);
}

void ColorMap3DTask::Run(int first, int count, int worker) {
  const size_t slot = static_cast<size_t>(worker) * w_;
  const bool isFloat = !rowF_.empty();
  // A new output has its own origin at 0, 0; in place, rows go back to where they were read.
  const int ox = io_.inPlace ? io_.rect[0] : 0, oy = io_.inPlace ? io_.rect[1] : 0;
  for (int y = first; y < first + count; ++y) {
    if (isFloat) {
      float* p = &rowF_[slot * 3];
      io_.in->GetRowFloat(io_.rect[0], io_.rect[1] + y, w_, p);
      ApplyColorMapFloat(map_, p, p, w_);
      io_.out->PutRowFloat(ox, oy + y, w_, p);
    } else {
      uint16_t* p = &row16_[slot * 4];
      io_.in->GetRow16(io_.rect[0], io_.rect[1] + y, w_, p);
      ApplyColorMap16(map_, p, p, w_);
      io_.out->PutRow16(ox, oy + y, w_, p);
    }
    CopyMaskRow(io_, y, w_, &mask_[slot]);
  }
}

ImgBuffer* ApplyColorMap3D(const ColorMap& map, int32_t parallel, ImgBuffer* img, int32_t& retained,
                           const int32_t region[4]) {
  ColorStageIo io;
  // Whichever way this ends, retained is 0 on return.
  if (!OpenIo(io, img, retained, region)) return FailIo(img, retained);
  const int32_t workers = parallel ? ParallelWorkerCount() : 0;
  ColorMap3DTask task(map, io, workers);
  RunRows(task, parallel, io.rect[3] - io.rect[1]);
  return CloseIo(io, retained);
}

// ---------------------------------------------------------------- colour adjustment

FixColorTask::FixColorTask(double b, double m, double w, double exposure, double sat, double hueDeg) {
  const bool finite = std::isfinite(b) && std::isfinite(m) && std::isfinite(w);
  // Levels count only when black < mid < white and all are finite; otherwise they stay off, as
  // they do for the neutral 0, 0.5, 1.
  const bool sound = finite && w > b && m > b && m < w;
  if (sound && (b != 0 || m != 0.5 || w != 1)) {
    levelsOn = 1;
    black = b, mid = m, white = w;
    // The exponent that takes mid to one half: black 0, mid 0.25, white 1 give 0.5, and 0.25 to
    // the power 0.5 is 0.5.
    gamma = std::log(0.5) / std::log((mid - black) / (white - black));
  }
  blackF = static_cast<float>(black);
  gammaF = static_cast<float>(gamma);
  invRange = static_cast<float>(1 / (white - black));
  // This is 2 to the power exposure / 2, so an exposure of 2 doubles the values.
  gain = std::isfinite(exposure) ? std::exp(std::log(2.0) * exposure * 0.5) : 1.0;
  gainF = static_cast<float>(gain);
  // With levels on, their own formula already multiplies by the gain, so a separate exposure step
  // would apply it twice.
  exposureOn = !levelsOn && gainF != 0 ? 1 : 0;
  saturation = std::isfinite(sat) ? sat : 1.0;
  const double h = std::isfinite(hueDeg) ? hueDeg * kPi / 180 : 0.0;
  cosHue = std::cos(h), sinHue = std::sin(h);
  hueSatOn = saturation != 1 || h != 0 ? 1 : 0;
}

// Takes red, green, blue in place, splits them into luma and two colour differences, and turns and
// scales only the differences. Greys have differences of zero and so keep their value at any hue
// or saturation.
void FixColorTask::HueSat(double c[3]) const {
  const double Y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
  const double Cb = (c[2] - Y) * 0.564, Cr = (c[0] - Y) * 0.713;
  double cr = (Cb * sinHue + Cr * cosHue) * saturation;
  double cb = (Cb * cosHue - Cr * sinHue) * saturation;
  const double len2 = cr * cr + cb * cb;
  if (len2 > 0.5) {
    const double len = std::sqrt(len2);
    cr /= len, cb /= len;
  }
  cr = std::clamp(cr, -0.5, 0.5), cb = std::clamp(cb, -0.5, 0.5);
  // Results are held to 0..1, so integer callers can scale them back without overflow; float
  // images lose values outside that range here.
  c[0] = std::clamp(Y + 1.403 * cr, 0.0, 1.0);
  c[1] = std::clamp(Y - 0.344 * cb - 0.714 * cr, 0.0, 1.0);
  c[2] = std::clamp(Y + 1.773 * cb, 0.0, 1.0);
}

namespace {

// The 16-bit tables of the last few settings: frames of a shot share their
// settings, and a table costs 65536 powers.
struct Table16Key {
  int64_t levelsOn;  // no padding: keys compare as bytes
  double black, white, gamma, gain;
  // As bytes, 0.0 and -0.0 differ, which costs at most one more table.
  bool operator==(const Table16Key& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

class Table16Cache {
 public:
  template <class Fill>
  std::shared_ptr<const std::vector<uint16_t>> Get(const Table16Key& key, Fill fill) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (const Slot& s : slots_)
        if (s.table && s.key == key) return s.table;
    }
    // The table is filled outside the lock so that others need not wait for it. Two threads
    // missing the same key may both build it; the contents are equal, so either serves.
    auto made = std::make_shared<std::vector<uint16_t>>(65536);
    fill(made->data());
    std::lock_guard<std::mutex> hold(lock_);
    // Slots are replaced in turn, a fifth setting pushing out the first. A task still using a
    // replaced table keeps it alive through its shared pointer.
    slots_[next_] = Slot{key, made};
    next_ = (next_ + 1) % kSlots;
    return made;
  }

 private:
  static constexpr int kSlots = 4;
  struct Slot {
    Table16Key key{};
    std::shared_ptr<const std::vector<uint16_t>> table;
  };
  std::mutex lock_;
  Slot slots_[kSlots];
  int next_ = 0;
};

Table16Cache& Tables16() {
  static Table16Cache cache;
  return cache;
}

}  // namespace

void FixColorTask::Prepare(const ColorStageIo& io, int32_t workers) {
  // Only the pointer is kept, so io must outlive the rows, and Prepare must come after OpenIo and
  // before Run.
  io_ = &io;
  w_ = io.rect[2] - io.rect[0];
  inBlock_ = outBlock_ = nullptr;
  stream_ = false;
  const size_t n = static_cast<size_t>(Slots(workers)) * w_;
  mask_.resize(n);
  ImgBuffer* img = io.in;
  const bool isFloat = img->FloatKind() != IMG_FLOAT_NONE, is16 = img->Is16Bit() != 0;
  if (isFloat) {
    rowF_.resize(n * 3);
    return;
  }
  auto entry = [&](int i, double F) {
    if (levelsOn) {
      // Worked in 0..1: with black 0, mid 0.25, white 1 and gain 1, the 8-bit value 64 becomes
      // 0.251, then 0.501, and is stored as 128. Values at or below black give 0, as they have no
      // logarithm.
      const double a = (i / F - black) / (white - black);
      const double L = a > 0 ? std::exp(std::log(a) * gamma) : 0.0;
      return std::rint(std::min(1.0, L * gain) * F);
    }
    return std::rint(std::min(1.0, i * gain / F) * F);
  };
  if (is16) {
    row16_.resize(n * 4);
    if (levelsOn || exposureOn) {
      const Table16Key key{levelsOn, black, white, gamma, gain};
      table16_ = Tables16().Get(key, [&](uint16_t* t) {
        for (int i = 0; i < 65536; ++i) t[i] = static_cast<uint16_t>(entry(i, 65535));
      });
      // Without hue and saturation each sample is looked up alone, so channel order does not
      // matter and the stored rows can be worked directly.
      if (!hueSatOn) {
        inBlock_ = Block16(img, inStride_);
        outBlock_ = Block16(io.out, outStride_);
        if (!inBlock_ || !outBlock_) inBlock_ = outBlock_ = nullptr;
        // Streams only new outputs over 32 MiB: 4096 x 2160 is about 51 MiB and streams, 1920 x
        // 1080 is about 12 MiB and does not.
        stream_ = outBlock_ && !io.inPlace && int64_t{w_} * (io.rect[3] - io.rect[1]) * 6 > (int64_t{32} << 20);
      }
    }
  } else {
    row8_.resize(n * 3);
    if (levelsOn || exposureOn) {
      table8_.resize(256);
      for (int i = 0; i < 256; ++i) table8_[i] = static_cast<uint8_t>(entry(i, 255));
    }
  }
}

// Source entries read ahead of the streamed levels rows.
constexpr int kLevelsAhead = 1024;

void FixColorTask::Run(int first, int count, int worker) {
  const ColorStageIo& io = *io_;
  const size_t slot = static_cast<size_t>(worker) * w_;
  const int ox = io.inPlace ? io.rect[0] : 0, oy = io.inPlace ? io.rect[1] : 0;
  for (int y = first; y < first + count; ++y) {
    const int sy = io.rect[1] + y;
    if (!rowF_.empty()) {
      float* p = &rowF_[slot * 3];
      io.in->GetRowFloat(io.rect[0], sy, w_, p);
      for (int i = 0; i < 3 * w_; ++i) {
        // The floor of 1e-10 keeps the logarithm finite at and below black. Unlike the tables,
        // nothing is cut at 1 here, so brighter values survive.
        if (levelsOn) p[i] = std::exp(std::log(std::max((p[i] - blackF) * invRange, 1e-10f)) * gammaF) * gainF;
        else if (exposureOn) p[i] *= gainF;
      }
      if (hueSatOn)
        for (int x = 0; x < w_; ++x) {
          double c[3] = {p[3 * x], p[3 * x + 1], p[3 * x + 2]};
          HueSat(c);
          for (int k = 0; k < 3; ++k) p[3 * x + k] = static_cast<float>(c[k]);
        }
      io.out->PutRowFloat(ox, oy + y, w_, p);
    } else if (outBlock_) {
      const uint16_t* t = table16_->data();
      const uint16_t* src = inBlock_ + sy * inStride_ + int64_t{io.rect[0]} * 3;
      uint16_t* dst = outBlock_ + (oy + y) * outStride_ + int64_t{ox} * 3;
      const int n = 3 * w_;
      int i = 0;
      // Four entries joined in a 64-bit word: two loads and two integer
      // steps an entry, no vector inserts.
      auto four = [t](const uint16_t* q) {
        // The first entry sits in the lowest 16 bits, so on this little-endian platform the word
        // lands in memory in sample order.
        return uint64_t{t[q[0]]} | uint64_t{t[q[1]]} << 16 | uint64_t{t[q[2]]} << 32 | uint64_t{t[q[3]]} << 48;
      };
      if (stream_) {
        // Frames far beyond the caches: the output rows bypass them.
        for (; i < n && (reinterpret_cast<uintptr_t>(dst + i) & 15); ++i) dst[i] = t[src[i]];
        for (const int start = i; i + 8 <= n; i += 8) {
          // Once every 32 samples, which is one 64-byte cache line, fetches the source 2048 bytes
          // ahead; a prefetch beyond the block does not fault.
          if (!((i - start) & 31)) _mm_prefetch(reinterpret_cast<const char*>(src + i + kLevelsAhead), _MM_HINT_T0);
          const __m128i v = _mm_set_epi64x(static_cast<int64_t>(four(src + i + 4)), static_cast<int64_t>(four(src + i)));
          // This store requires a 16-byte aligned address, which is why single samples are written
          // first.
          _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), v);
        }
      }
      // Does the whole row when not streaming, else what is left of it. In place this works too,
      // as four samples are read before they are overwritten.
      for (; i + 4 <= n; i += 4) {
        const uint64_t v = four(src + i);
        std::memcpy(dst + i, &v, 8);
      }
      for (; i < n; ++i) dst[i] = t[src[i]];
    } else if (!row16_.empty()) {
      uint16_t* p = &row16_[slot * 4];
      io.in->GetRow16(io.rect[0], sy, w_, p);
      for (int x = 0; x < w_; ++x) {
        uint16_t* q = p + 4 * x;
        if (table16_) {
          const uint16_t* t = table16_->data();
          q[0] = t[q[0]], q[1] = t[q[1]], q[2] = t[q[2]];
        }
        if (hueSatOn) {
          double c[3] = {q[0] / 65535.0, q[1] / 65535.0, q[2] / 65535.0};
          HueSat(c);
          for (int k = 0; k < 3; ++k) q[k] = static_cast<uint16_t>(std::rint(c[k] * 65535));
        }
      }
      io.out->PutRow16(ox, oy + y, w_, p);
    } else {
      uint8_t* p = &row8_[slot * 3];
      io.in->GetRow8(io.rect[0], sy, w_, p);
      for (int x = 0; x < w_; ++x) {
        uint8_t* q = p + 3 * x;  // blue, green, red
        if (!table8_.empty()) q[0] = table8_[q[0]], q[1] = table8_[q[1]], q[2] = table8_[q[2]];
        if (hueSatOn) {
          // HueSat wants red first while the row holds blue first, so the order is swapped going
          // in and again coming out.
          double c[3] = {q[2] / 255.0, q[1] / 255.0, q[0] / 255.0};
          HueSat(c);
          q[2] = static_cast<uint8_t>(std::rint(c[0] * 255));
          q[1] = static_cast<uint8_t>(std::rint(c[1] * 255));
          q[0] = static_cast<uint8_t>(std::rint(c[2] * 255));
        }
      }
      io.out->PutRow8(ox, oy + y, w_, p);
    }
    CopyMaskRow(io, y, w_, &mask_[slot]);
  }
  // Streamed stores are weakly ordered; the fence makes this worker's rows visible before it
  // reports its block done.
  if (stream_) _mm_sfence();
}

ImgBuffer* FixColor(int32_t parallel, ImgBuffer* img, int32_t& retained, double black, double mid, double white,
                    double exposure, double saturation, double hue) {
  FixColorTask task(black, mid, white, exposure, saturation, hue);
  int32_t rect[4];
  // The rectangle is the image's own region of interest, so only that part is adjusted and carried
  // into a new output.
  img->GetRoi(rect);
  ColorStageIo io;
  if (!OpenIo(io, img, retained, rect)) return FailIo(img, retained);
  task.Prepare(io, parallel ? ParallelWorkerCount() : 0);
  RunRows(task, parallel, io.rect[3] - io.rect[1]);
  return CloseIo(io, retained);
}
