/*
 * Turns cached shot frames into the pixel layouts that tracking and display need: 16-bit colour,
 * 16-bit grey, 8-bit colour and bottom-up bitmaps. The getters fetch a frame, convert it row by
 * row and release it. Interlace is handled in two ways: the image getters rebuild dropped rows by
 * averaging their neighbours, while the bitmap converters repeat the kept row.
 * GetShotTrackingImage passes the frames through an up-sampler, or returns the plain region when
 * none applies.
 */
#include "shots/trkimage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "imaging/imgbuf.h"
#include "imaging/rowavg.h"
#include "shots/shotcache.h"

// Returns -1 when every row is kept, else 0 for even rows or 1 for odd. Modes 1 and 2 alternate
// with the frame, so mode 2 keeps odd rows on frame 4 and even rows on frame 5; modes 3 and 4 stay
// the same on each frame.
int32_t KeptFieldParity(int32_t mode, int32_t frame) {
  if (mode == 0) return -1;
  int32_t p = (mode == 2 || mode == 4) ? 1 : 0;
  if (mode == 1 || mode == 2) p ^= frame & 1;
  return p;
}

namespace {

// The region clipped to the image; the whole image for null.
ImgRegion ClipRegion(const ImgRegion* r, int32_t w, int32_t h) {
  ImgRegion o{0, 0, w, h};
  if (!r) return o;
  o.x0 = std::clamp(r->x0, 0, w);
  o.y0 = std::clamp(r->y0, 0, h);
  // The far edge is clamped from the near one up, so a reversed or outside region becomes empty
  // rather than negative: x from 120 to 150 in a width of 100 gives 100 to 100.
  o.x1 = std::clamp(r->x1, o.x0, w);
  o.y1 = std::clamp(r->y1, o.y0, h);
  return o;
}

// Rows of the field that is not kept are rebuilt from rows i - 1 and i + 1.
bool Rebuilt(int32_t parity, int32_t row) { return parity >= 0 && (row & 1) != parity; }

void FillHeader(DibHeader& h, int32_t w, int32_t ht, int bits) {
  std::memset(&h, 0, sizeof h);
  h.size = 40;
  h.width = w;
  // A positive height marks a bottom-up bitmap, which is why the tasks below write row 0 last in
  // memory.
  h.height = ht;
  h.planes = 1;
  h.bitCount = static_cast<uint16_t>(bits);
}

// The block only grows and its old contents are not carried over. At least one byte is requested
// so that an empty image doesn't look like a failed allocation; a real failure leaves bits null
// and bytes 0.
bool EnsureBuffer(DibBuffer& buf, size_t bytes) {
  if (buf.bits && buf.bytes >= bytes) return true;
  std::free(buf.bits);
  buf.bits = static_cast<uint8_t*>(std::malloc(std::max<size_t>(bytes, 1)));
  buf.bytes = buf.bits ? bytes : 0;
  return buf.bits != nullptr;
}

// Source row of bitmap row i: for interlaced shots each pair of rows shows the
// kept field's row.
int32_t DibSourceRow(int32_t i, int32_t flags, int32_t height) {
  if (!(flags & 2)) return i;
  // Bit 2 of flags marks interlace and bit 1 holds the kept parity. With flags 3, rows 4 and 5
  // both read row 5; in a height of 5, row 4 is limited to itself.
  return std::min((i & ~1) + (flags & 1), height - 1);
}

int DibQuantum(int32_t height, int workers) {
  // Rounds up to about 16 pieces per worker, with at least 32 rows in each. For 2160 rows and 4
  // workers that is 2223 / 64 = 34; for 1080 rows and 8 workers 9 is raised to 32.
  const int q = (height + 16 * workers - 1) / (16 * workers);
  return std::max(q, 32);
}

class GetDIBTask final : public ParallelTask {
 public:
  GetDIBTask(ImgBuffer* img, uint8_t* dest, int32_t w, int32_t last, int64_t rowBytes, int32_t flags)
      : img_(img), dest_(dest), w_(w), last_(last), rowBytes_(rowBytes), flags_(flags) {}
  void Run(int first, int count, int) override {
    // Bytes between the pixels and the row's end are zeroed, since a reused block may hold old
    // data. A width of 5 fills 15 bytes, so a 16-byte row leaves 1.
    const int64_t pad = rowBytes_ - 3 * int64_t{w_};
    for (int i = first; i < first + count; ++i) {
      uint8_t* out = dest_ + (last_ - i) * rowBytes_;
      img_->GetRow8(0, DibSourceRow(i, flags_, last_ + 1), w_, out);
      if (pad > 0) std::memset(out + 3 * int64_t{w_}, 0, static_cast<size_t>(pad));
    }
  }

 private:
  ImgBuffer* img_;
  uint8_t* dest_;
  int32_t w_, last_;
  int64_t rowBytes_;
  int32_t flags_;
};

// Each worker has its own slice of rows_ and masks_ as scratch space, so workers share no buffer
// while converting; output rows are disjoint. The worker index passed to Run must be below the
// count given to the constructor.
class GetDIB32Task final : public ParallelTask {
 public:
  GetDIB32Task(ImgBuffer* img, uint8_t* dest, int32_t w, int32_t h, int32_t flags, bool alpha, int workers)
      : img_(img), dest_(dest), w_(w), h_(h), flags_(flags), alpha_(alpha),
        rows_(static_cast<size_t>(workers) * 3 * w), masks_(alpha ? static_cast<size_t>(workers) * w : 0) {}
  void Run(int first, int count, int worker) override {
    uint8_t* row = rows_.data() + static_cast<size_t>(worker) * 3 * w_;
    uint8_t* mask = alpha_ ? masks_.data() + static_cast<size_t>(worker) * w_ : nullptr;
    for (int i = first; i < first + count; ++i) {
      const int32_t src = DibSourceRow(i, flags_, h_);
      uint8_t* out = dest_ + int64_t{h_ - 1 - i} * 4 * w_;
      img_->GetRow8(0, src, w_, row);
      Bgr8ToQuad(row, out, w_, (flags_ & 4) != 0);
      if (alpha_) {
        img_->GetMaskRow(0, src, w_, mask);
        PutQuadAlpha(mask, out, w_);
      }
    }
  }

 private:
  ImgBuffer* img_;
  uint8_t* dest_;
  int32_t w_, h_, flags_;
  bool alpha_;
  std::vector<uint8_t> rows_, masks_;
};

void RunRows(ParallelTask& t, int32_t height) {
  const int workers = ParallelWorkerCount();
  // With no workers the whole height runs on the calling thread as worker 0.
  if (workers > 0)
    RunParallel(t, 0, height, DibQuantum(height, workers));
  else
    t.Run(0, height, 0);
}

int32_t FieldFlags(const ShotCache& cache, int32_t frame) {
  const int32_t p = KeptFieldParity(cache.files.interlace, frame);
  return p < 0 ? 0 : (2 | p);
}

// The shot's frames as the up-samplers' source.
class ShotFrameSource final : public Rgba16FrameSource {
 public:
  explicit ShotFrameSource(ShotCache& c) : cache_(c) {}
  void ImageSize(int32_t& w, int32_t& h) override { ShotImageSize(cache_, w, h); }
  Rgba16Image* GetRegion(int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1) override {
    const ImgRegion r{x0, y0, x1, y1};
    return GetShotFrameRgba16(cache_, frame, &r);
  }

 private:
  ShotCache& cache_;
};

}  // namespace

void FreeRgb8Image(Rgb8Image* img) {
  if (!img) return;
  // The pixels come from calloc and the record from new, so each is released in its own way.
  std::free(img->pixels);
  delete img;
}

void FreeDibBuffer(DibBuffer& buf) {
  std::free(buf.bits);
  buf.bits = nullptr;
  buf.bytes = 0;
}

Rgba16Image* GetShotFrameRgba16(ShotCache& cache, int32_t frame, const ImgRegion* region) {
  ImgBuffer* img = FetchShotFrame(cache, frame);
  const int32_t W = img->Wid(), H = img->Hei();
  const ImgRegion r = ClipRegion(region, W, H);
  const int32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
  // The output records both the clipped region and the full frame size, so a caller can tell where
  // its pixels lie in the frame.
  Rgba16Image* out = AllocRgba16Image(nullptr, w, h);
  out->x0 = r.x0, out->y0 = r.y0, out->x1 = r.x1, out->y1 = r.y1;
  out->fullWidth = W, out->fullHeight = H;
  if (w > 0) {
    const int32_t parity = KeptFieldParity(cache.files.interlace, frame);
    std::vector<uint16_t> above, below;
    for (int32_t y = r.y0; y < r.y1; ++y) {
      uint16_t* dst = out->Pixel(0, y - r.y0);
      if (!Rebuilt(parity, y)) {
        img->GetRow16(r.x0, y, w, dst);
        continue;
      }
      above.resize(4 * static_cast<size_t>(w));
      below.resize(4 * static_cast<size_t>(w));
      // Neighbours are read from the full frame, not the region, so the region's first and last
      // rows match those of a whole-frame conversion. At the frame's edges the row index is
      // limited to 0 and H - 1.
      img->GetRow16(r.x0, std::max(y - 1, 0), w, above.data());
      img->GetRow16(r.x0, std::min(y + 1, H - 1), w, below.data());
      AverageRows16x4(above.data(), below.data(), dst, w);
    }
  }
  img->Release();
  return out;
}

Gray16Image* GetShotFrameGray16(ShotCache& cache, int32_t frame, Gray16Image* reuse) {
  ImgBuffer* img = FetchShotFrame(cache, frame);
  const int32_t W = img->Wid(), H = img->Hei();
  // A reused image must match the frame exactly. On a mismatch the frame is released, the crash
  // hook is called and null is returned; the reused image is not freed here.
  if (reuse && (reuse->width != W || reuse->height != H)) {
    img->Release();
    ImminentCrash("bw_prealloc->Wid() == imw && bw_prealloc->Hei() == imh");
    return nullptr;
  }
  Gray16Image* out = reuse ? reuse : AllocGray16Image(W, H);
  if (!out) {
    img->Release();
    return nullptr;
  }
  const int32_t parity = KeptFieldParity(cache.files.interlace, frame);
  const bool mono = img->IsMono() != 0;
  // 16-bit colour kept as three values per pixel is read in place.
  ImgFormatDesc fmt{};
  uint8_t* raw = nullptr;
  // If any of these tests fails, raw is cleared, even when the description succeeded, and the rows
  // go through GetRow16 instead.
  if (mono || !img->DescribeFormat(&fmt, &raw, nullptr) || fmt.depth != 1 || fmt.channels != 3 ||
      fmt.bytesPerSample != 2 || fmt.width != W || fmt.height != H)
    raw = nullptr;
  // Four values per pixel, enough for a GetRow16 row; b takes its size from a, so a must be
  // declared first.
  std::vector<uint16_t> a(4 * static_cast<size_t>(std::max(W, 1))), b(a.size());
  for (int32_t y = 0; y < H && W > 0; ++y) {
    uint16_t* dst = out->pixels + int64_t{y} * out->stride;
    const bool rebuilt = Rebuilt(parity, y);
    const int32_t ya = rebuilt ? std::max(y - 1, 0) : y, yb = std::min(y + 1, H - 1);
    if (mono) {
      if (!rebuilt) {
        img->GetMonoRow16(0, y, W, dst);
      } else {
        img->GetMonoRow16(0, ya, W, a.data());
        img->GetMonoRow16(0, yb, W, b.data());
        AverageRows16(a.data(), b.data(), dst, W);
      }
    } else if (!rebuilt && raw) {
      Downsample121Rgb48(reinterpret_cast<const uint16_t*>(raw + int64_t{y} * fmt.rowBytes), dst, W);
    } else if (!rebuilt) {
      img->GetRow16(0, y, W, a.data());
      Downsample121Rgb16(a.data(), dst, W);
    } else {
      img->GetRow16(0, ya, W, a.data());
      img->GetRow16(0, yb, W, b.data());
      Downsample121Rgb16Pair(a.data(), b.data(), dst, W);
    }
  }
  img->Release();
  return out;
}

Rgb8Image* GetShotFrameRgb8(ShotCache& cache, int32_t frame, const ImgRegion* region, Rgb8Image* reuse) {
  ImgBuffer* img = FetchShotFrame(cache, frame);
  const int32_t W = img->Wid(), H = img->Hei();
  const ImgRegion r = ClipRegion(region, W, H);
  const int32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
  // The stride counts pixels, rounded up to a multiple of 4: a width of 5 gives 8 pixels, or 24
  // bytes per row.
  const int32_t stride = (w + 3) & ~3;
  Rgb8Image* out = reuse;
  // A record for another region or size is made anew rather than overrun.
  if (out && (out->width != w || out->height != h || out->stride != stride || !out->pixels)) {
    std::free(out->pixels);
    // Only the pixels are dropped; the caller's record stays and receives a new block below.
    out->pixels = nullptr;
  }
  if (!out) out = new (std::nothrow) Rgb8Image;
  if (!out) {
    img->Release();
    return nullptr;
  }
  if (!out->pixels) out->pixels = static_cast<uint8_t*>(std::calloc(std::max<size_t>(size_t(h) * stride * 3, 1), 1));
  out->width = w, out->height = h, out->stride = stride;
  out->x0 = r.x0, out->y0 = r.y0, out->x1 = r.x1, out->y1 = r.y1;
  if (!out->pixels) {
    img->Release();
    // A record made here is deleted, but a reused one still belongs to the caller and is left with
    // null pixels.
    if (out != reuse) delete out;
    return nullptr;
  }
  const int32_t parity = KeptFieldParity(cache.files.interlace, frame);
  std::vector<uint8_t> above, below;
  for (int32_t y = r.y0; y < r.y1 && w > 0; ++y) {
    uint8_t* dst = out->pixels + int64_t{y - r.y0} * stride * 3;
    if (!Rebuilt(parity, y)) {
      img->GetRow8(r.x0, y, w, dst);
      continue;
    }
    above.resize(3 * static_cast<size_t>(w));
    below.resize(3 * static_cast<size_t>(w));
    img->GetRow8(r.x0, std::max(y - 1, 0), w, above.data());
    img->GetRow8(r.x0, std::min(y + 1, H - 1), w, below.data());
    // The averaging counts single bytes, hence three per pixel.
    AverageRows8(above.data(), below.data(), dst, 3 * w);
  }
  img->Release();
  return out;
}

static bool DibOf(ImgBuffer* img, int32_t flags, DibHeader& header, DibBuffer& buf) {
  const int32_t w = img->Wid(), h = img->Hei();
  const int64_t rowBytes = DibRowBytes24(w);
  FillHeader(header, w, h, 24);
  // Dividing the limit checks the product without overflowing it.
  if (h > 0 && static_cast<uint64_t>(rowBytes) > SIZE_MAX / static_cast<uint64_t>(h)) return false;  // no such block
  if (!EnsureBuffer(buf, static_cast<size_t>(rowBytes * h))) return false;
  // An empty image succeeds with a filled header and a valid buffer, and no rows are converted.
  if (w <= 0 || h <= 0) return true;
  GetDIBTask t(img, buf.bits, w, h - 1, rowBytes, flags);
  RunRows(t, h);
  return true;
}

bool GetShotFrameDib(ShotCache& cache, int32_t frame, DibHeader& header, DibBuffer& buf) {
  ImgBuffer* img = FetchShotFrame(cache, frame);
  const bool ok = DibOf(img, FieldFlags(cache, frame), header, buf);
  img->Release();
  return ok;
}

bool GetShotFrameDib32(ShotCache& cache, int32_t frame, DibHeader& header, DibBuffer& buf, int32_t flags) {
  ImgBuffer* img = FetchShotFrame(cache, frame);
  const int32_t w = img->Wid(), h = img->Hei();
  FillHeader(header, w, h, 32);
  // The size test must come before EnsureBuffer, and the short circuit keeps an impossible size
  // from being requested.
  bool ok = !(h > 0 && static_cast<uint64_t>(DibRowBytes32(w)) > SIZE_MAX / static_cast<uint64_t>(h)) &&
            EnsureBuffer(buf, static_cast<size_t>(DibRowBytes32(w) * h));
  if (ok && w > 0 && h > 0) {
    const int32_t f = FieldFlags(cache, frame) | ((flags & kDib32Bgra) ? 4 : 0);
    // The worker count is at least 1 because the serial path in RunRows still uses the scratch
    // slice of worker 0.
    GetDIB32Task t(img, buf.bits, w, h, f, (flags & kDib32MaskAlpha) != 0, std::max(ParallelWorkerCount(), 1));
    RunRows(t, h);
  }
  img->Release();
  return ok;
}

// A null result is not in itself a failure, so callers must test *pixels. A returned image owns
// the pixels, and the caller must release it after use. Otherwise the pixels lie in buf, or are
// null when nothing could be produced.
ImgBuffer* GetShotFrameDib24(ShotCacheTable& table, int32_t shot, int32_t frame, DibHeader& header,
                             uint8_t** pixels, DibBuffer& buf, bool* missing) {
  *pixels = nullptr;
  // Set before the lookup so that a shot without a cache record is also reported as missing.
  if (missing) *missing = true;
  ShotCacheRef rec = table.At(shot);
  if (!rec) return nullptr;
  const int32_t flags = FieldFlags(*rec, frame);
  ImgBuffer* img = FetchShotFrame(*rec, frame);
  if (missing) *missing = dynamic_cast<EmptyImgBuffer*>(img) != nullptr;
  // A caller that asks is told the frame is missing; it gets no blank to convert.
  if (missing && *missing) {
    img->Release();
    return nullptr;
  }
  // Pixels are handed out in place only for non-interlaced frames, because an interlaced one needs
  // its kept rows repeated.
  if (!flags && img->Pixels()) {
    FillHeader(header, img->Wid(), img->Hei(), 24);
    *pixels = img->Pixels();
    return img;
  }
  if (DibOf(img, flags, header, buf)) *pixels = buf.bits;
  img->Release();
  return nullptr;
}

// The reused image is given up to this call: it goes to the chosen up-sampler or is freed. Callers
// must go on with the returned image only.
Rgba16Image* GetShotTrackingImage(ShotCache& cache, int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                  int32_t srcW, int32_t srcH, Rgba16Image* reuse, int32_t hrz, int32_t filter) {
  ShotFrameSource src(cache);
  // A named filter takes precedence over hrz; only without one do 8 and 4 select the bilinear
  // versions. Any other hrz returns the region at its own size, ignoring srcW and srcH.
  switch (filter) {
    case kTrkFilterLanczos2: return UpsampleLanczos2(src, frame, x0, y0, x1, y1, hrz, srcW, srcH, reuse);
    case kTrkFilterLanczos3: return UpsampleLanczos3(src, frame, x0, y0, x1, y1, hrz, srcW, srcH, reuse);
    case kTrkFilterMitchell2: return UpsampleMitchell2(src, frame, x0, y0, x1, y1, hrz, srcW, srcH, reuse);
    default: break;
  }
  if (hrz == 8) return UpsampleBilinear8(src, frame, x0, y0, x1, y1, hrz, srcW, srcH, reuse);
  if (hrz == 4) return UpsampleBilinear4(src, frame, x0, y0, x1, y1, hrz, srcW, srcH, reuse);
  FreeRgba16Image(reuse);
  const ImgRegion r{x0, y0, x1, y1};
  return GetShotFrameRgba16(cache, frame, &r);
}

Rgba16Image* GetShotTrackingImage(ShotCacheTable& table, int32_t shot, int32_t frame, int32_t x0, int32_t y0,
                                  int32_t x1, int32_t y1, int32_t srcW, int32_t srcH, Rgba16Image* reuse,
                                  int32_t hrz, int32_t filter) {
  ShotCacheRef rec = table.At(shot);  // held while fetching
  if (!rec) {
    // Freed here too, so the caller's duty is the same whether or not the shot has a record.
    FreeRgba16Image(reuse);
    return nullptr;
  }
  return GetShotTrackingImage(*rec, frame, x0, y0, x1, y1, srcW, srcH, reuse, hrz, filter);
}
