// Region cuts in every channel mode, the Gaussian kernel and the separable filters.
#include "planar/zfilter.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/floatkern.h"
#include "imaging/image.h"

namespace {

// Clears the padding between the last pixel and the plane stride, and does nothing when there is
// none.
inline void ZeroTail(float* line, int wid, int cstride) {
  if (cstride > wid) std::memset(line + wid, 0, sizeof(float) * static_cast<size_t>(cstride - wid));
}

// Colour rows: three samples a pixel, blue first (integer kinds) or red first.
template <class S, bool kBgr, int kMode>
void ColourRow(const void* src, float* dst, int wid, int cstride) {
  const S* s = static_cast<const S*>(src);
  // Sample offsets inside a pixel; green is in the middle in both orders.
  constexpr int R = kBgr ? 2 : 0, G = 1, B = kBgr ? 0 : 2;
  if constexpr (kMode == ZMODE_RGB) {
    float* r = dst;
    float* g = dst + cstride;
    float* b = dst + 2 * static_cast<int64_t>(cstride);
    for (int x = 0; x < wid; ++x) {
      r[x] = static_cast<float>(s[3 * x + R]);
      g[x] = static_cast<float>(s[3 * x + G]);
      b[x] = static_cast<float>(s[3 * x + B]);
    }
    ZeroTail(r, wid, cstride);
    ZeroTail(g, wid, cstride);
    ZeroTail(b, wid, cstride);
  } else {
    for (int x = 0; x < wid; ++x) {
      const float r = static_cast<float>(s[3 * x + R]);
      const float g = static_cast<float>(s[3 * x + G]);
      const float b = static_cast<float>(s[3 * x + B]);
      if constexpr (kMode == ZMODE_RED) dst[x] = r;
      if constexpr (kMode == ZMODE_GREEN) dst[x] = g;
      if constexpr (kMode == ZMODE_BLUE) dst[x] = b;
      if constexpr (kMode == ZMODE_LUMA) dst[x] = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    }
    ZeroTail(dst, wid, cstride);
  }
}

// Luminance of 8-bit rows through products made once: each table entry is the same
// float product the formula forms, so the sums are the formula's.
struct LumaTables {
  float r[256], g[256], b[256];
  LumaTables() {
    for (int v = 0; v < 256; ++v) {
      r[v] = 0.2126f * static_cast<float>(v);
      g[v] = 0.7152f * static_cast<float>(v);
      b[v] = 0.0722f * static_cast<float>(v);
    }
  }
};

// Takes blue-first pixels, hence red at offset 2. The table is a function static, so it is built
// once even when several workers arrive together, and it is only read afterwards.
void Luma8Row(const void* src, float* dst, int wid, int cstride) {
  static const LumaTables t;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  for (int x = 0; x < wid; ++x) dst[x] = t.r[s[3 * x + 2]] + t.g[s[3 * x + 1]] + t.b[s[3 * x]];
  ZeroTail(dst, wid, cstride);
}

template <class S>
void MonoRow(const void* src, float* dst, int wid, int cstride) {
  const S* s = static_cast<const S*>(src);
  for (int x = 0; x < wid; ++x) dst[x] = static_cast<float>(s[x]);
  ZeroTail(dst, wid, cstride);
}

// Half rows through the image library's converters.
template <int kMode>
void HalfRow(const void* src, float* dst, int wid, int cstride) {
  const HalfRowContext c{static_cast<const uint16_t*>(src), 0, dst, wid, cstride, 0};
  // The mode number indexes the library's table directly, so that table has to follow the ZMODE
  // order.
  kHalfRowExtractors[kMode](c, 0);
  for (int p = 0; p < (kMode == ZMODE_RGB ? 3 : 1); ++p) ZeroTail(dst + static_cast<int64_t>(p) * cstride, wid, cstride);
}

void HalfMonoRow(const void* src, float* dst, int wid, int cstride) {
  const HalfRowContext c{static_cast<const uint16_t*>(src), 0, dst, wid, cstride, 0};
  ExtractHalfMono(c, 0);
  ZeroTail(dst, wid, cstride);
}

// Indexed by mode, so the entries must stay in the order of ZMODE_RGB to ZMODE_LUMA.
template <class S, bool kBgr>
constexpr ZSampleRowFn kColourRows[5] = {ColourRow<S, kBgr, 0>, ColourRow<S, kBgr, 1>, ColourRow<S, kBgr, 2>,
                                         ColourRow<S, kBgr, 3>, ColourRow<S, kBgr, 4>};
constexpr ZSampleRowFn kHalfRows[5] = {HalfRow<0>, HalfRow<1>, HalfRow<2>, HalfRow<3>, HalfRow<4>};

// Runs a task over count lines: inline without workers, else in chunks of quantum.
void RunLines(ParallelTask& task, int count, int quantum, ParallelTaskPool* pool) {
  const int workers = pool ? pool->Workers() : ParallelWorkerCount();
  if (workers <= 0) {
    task.Run(0, count, 0);
    return;
  }
  // The quantum can arrive as 0: 20 rows shared by 8 workers give 20 / 32 = 0 in ZSampleImage. One
  // line is the smallest chunk.
  if (quantum <= 0) quantum = 1;
  if (pool)
    pool->Run(task, 0, count, quantum);
  else
    RunParallel(task, 0, count, quantum);
}

// dst[0 .. n) = k[a] (s[0] + s[2a]) + sum over j = a-1 .. 1 of k[j] (s[a-j] + s[a+j]) + k[0] s[a]
// for row pointers s[0 .. 2a] (a >= 1).
void FilterLine(float* dst, const float* const* s, const float* k, int a, int n) {
  // The first call overwrites dst and the later ones add to it, so it must stay first. With a = 0
  // the centre tap would be counted three times, which is why callers skip a pass of half-width 0.
  // Sums run from the outermost tap inwards; changing that order changes the rounding.
  AvxScaleSumF(dst, k[a], s[0], s[2 * a], n);
  for (int j = a - 1; j >= 1; --j) AvxAxpySumF(dst, k[j], s[a - j], s[a + j], n);
  AvxAxpyF(dst, k[0], s[a], n);
}

// The horizontal pass of one line: taps are shifts along the line.
void FilterAlong(float* dst, const float* src, const float* k, int a, int n) {
  // Pointers for half-widths up to 256 fit on the stack; wider kernels take them from the heap.
  // Output x is centred on src[x + a], so the source line must hold n + 2a samples.
  const float* s[2 * 256 + 1];
  std::unique_ptr<const float*[]> big;
  const float** p = s;
  if (a > 256) {
    big.reset(new const float*[2 * static_cast<size_t>(a) + 1]);
    p = big.get();
  }
  for (int j = 0; j <= 2 * a; ++j) p[j] = src + j;
  FilterLine(dst, p, k, a, n);
}

// Valid-border filtering drops a columns on the left and b rows on top, so the origin moves by
// that much and the result still lies over the same frame pixels.
void CopyPlacement(ZPImage* out, const ZPImage* in, int a, int b) {
  out->x0 = in->x0 + a;
  out->y0 = in->y0 + b;
  out->whiteval = in->whiteval;
  out->maxval = in->maxval;
  out->fullwid = in->fullwid;
  out->fullhei = in->fullhei;
}

}  // namespace

ZSampleRowFn ZSampleRowConverter(int depth, int channels, int mode) {
  // The mask mode has no converter here; ZSampleImage reads mask bytes with the 8-bit mono one.
  if (mode < 0 || mode > 4) return nullptr;
  if (channels == 1) {
    switch (depth) {
      case IMG_DEPTH_8: return MonoRow<uint8_t>;
      case IMG_DEPTH_16: return MonoRow<uint16_t>;
      case IMG_DEPTH_HALF: return HalfMonoRow;
      case IMG_DEPTH_FLOAT: return MonoRow<float>;
    }
    return nullptr;
  }
  if (channels != 3) return nullptr;
  switch (depth) {
    case IMG_DEPTH_8: return mode == ZMODE_LUMA ? Luma8Row : kColourRows<uint8_t, true>[mode];
    case IMG_DEPTH_16: return kColourRows<uint16_t, true>[mode];
    case IMG_DEPTH_HALF: return kHalfRows[mode];
    case IMG_DEPTH_FLOAT: return kColourRows<float, false>[mode];
  }
  return nullptr;
}

void ZSampleTask::Run(int first, int count, int) {
  for (int r = first; r < first + count; ++r) {
    float* d = dst + static_cast<int64_t>(r) * lstride;
    // The stride counts samples, so it is scaled to bytes here. The 64-bit product also carries
    // the negative stride of bottom-up rows.
    if (fn)
      fn(src + static_cast<int64_t>(r) * srcStride * sampleBytes, d, wid, cstride);
    else
      std::memset(d, 0, sizeof(float) * static_cast<size_t>(lstride));
  }
}

ImgBuffer* ZCopyForSampling(ImgBuffer* image, const PlnRect& region) {
  if (!image) return nullptr;
  const int w = image->Wid(), h = image->Hei();
  const int fk = image->FloatKind();
  const bool deep = !fk && image->Is16Bit();
  // A float kind wins over the 16-bit test. The copy has the full image size, though only the
  // region is filled, so region coordinates and the frame size hold for it unchanged.
  ImgBuffer* c = fk ? NewGenericFloat(w, h, image->Scaling()) : deep ? NewGeneric48(w, h) : NewGeneric24(w, h);
  if (!c) return nullptr;
  const bool mask = image->MaskState() == 1;
  if (mask && !c->SetMaskState(1)) {
    c->Release();
    return nullptr;
  }
  const int x0 = region.x0 < 0 ? 0 : region.x0, y0 = region.y0 < 0 ? 0 : region.y0;
  const int x1 = region.x1 > w ? w : region.x1, y1 = region.y1 > h ? h : region.y1;
  const int n = x1 - x0;
  if (n <= 0 || y1 <= y0) return c;
  // One row buffer serves every depth: 16 bytes a pixel covers three floats, three 16-bit samples
  // or three bytes, and later the mask bytes too.
  std::unique_ptr<float[]> buf(new (std::nothrow) float[4 * static_cast<size_t>(n)]);
  if (!buf) {
    c->Release();
    return nullptr;
  }
  for (int y = y0; y < y1; ++y) {
    if (fk) {
      image->GetRowFloat(x0, y, n, buf.get());
      c->PutRowFloat(x0, y, n, buf.get());
    } else if (deep) {
      uint16_t* p = reinterpret_cast<uint16_t*>(buf.get());
      image->GetRow16(x0, y, n, p);
      c->PutRow16(x0, y, n, p);
    } else {
      uint8_t* p = reinterpret_cast<uint8_t*>(buf.get());
      image->GetRow8(x0, y, n, p);
      c->PutRow8(x0, y, n, p);
    }
  }
  if (mask) {
    uint8_t* p = reinterpret_cast<uint8_t*>(buf.get());
    for (int y = y0; y < y1; ++y) {
      image->GetMaskRow(x0, y, n, p);
      c->PutMaskRow(x0, y, n, p);
    }
  }
  return c;
}

ZPImage* ZSampleImage(ImgBuffer* image, int mode, PlnRect* region, ParallelTaskPool* pool) {
  if (!image || !region || mode < 0 || mode > 5) return nullptr;
  if (region->x0 < 0) region->x0 = 0;
  if (region->y0 < 0) region->y0 = 0;
  if (region->x1 > image->Wid()) region->x1 = image->Wid();
  if (region->y1 > image->Hei()) region->y1 = image->Hei();
  if (region->x0 >= region->x1 || region->y0 >= region->y1) return nullptr;

  ImgFormatDesc d{};
  uint8_t* px = nullptr;
  uint8_t* mk = nullptr;
  ImgBuffer* copy = nullptr;
  ImgBuffer* src = image;
  // The pixels are read in place when the image can describe them. Otherwise a copy of the region
  // is described instead, and this function owns that copy and must release it on every path out.
  if (!image->DescribeFormat(&d, &px, &mk)) {
    copy = ZCopyForSampling(image, *region);
    if (!copy || !copy->DescribeFormat(&d, &px, &mk)) {
      if (copy) copy->Release();
      return nullptr;
    }
    src = copy;
  }
  // A one-channel source has no separate colours, so RGB becomes a single plane instead of three
  // equal ones.
  if (d.channels == 1 && mode == ZMODE_RGB) mode = ZMODE_LUMA;
  const int nchan = mode == ZMODE_RGB ? 3 : 1;
  // Every row is converted, tails included, unless mode 5 finds no mask plane.
  ZPImage* z = NewZPImage(region->x1 - region->x0, region->y1 - region->y0, nchan, mode == ZMODE_MASK && !mk);
  if (!z) {
    if (copy) copy->Release();
    return nullptr;
  }
  z->x0 = region->x0;
  z->y0 = region->y0;
  z->fullwid = src->Wid();
  z->fullhei = src->Hei();
  // Samples keep their source scale, so the white level has to follow the depth. Mask bytes count
  // as 8-bit whatever the depth of the colour.
  if (mode == ZMODE_MASK || d.depth == IMG_DEPTH_8) {
    z->whiteval = z->maxval = 255.0f;
  } else if (d.depth == IMG_DEPTH_16) {
    z->whiteval = z->maxval = 65535.0f;
  } else {
    z->whiteval = 1.0f;
    z->maxval = 1e10f;
  }

  ZSampleTask task;
  task.dst = z->data;
  task.wid = z->wid;
  task.cstride = z->cstride;
  task.lstride = z->lstride;
  if (mode == ZMODE_MASK) {
    if (mk) {
      // Mask rows are addressed top-down, even when the colour rows of the same image are
      // bottom-up.
      task.src = mk + static_cast<int64_t>(region->y0) * d.maskRowBytes + region->x0;
      task.srcStride = d.maskRowBytes;
      task.sampleBytes = 1;
      task.fn = MonoRow<uint8_t>;
    }
  } else {
    const int64_t pixelBytes = static_cast<int64_t>(d.bytesPerSample) * d.channels;
    const bool bottomUp = d.depth == IMG_DEPTH_8 && d.channels == 3 && src->Pixels() != nullptr;
    // In a bottom-up image of height 100, region row 10 is stored as row 89 and the next one as
    // row 88, hence the negative stride below.
    const int64_t row = bottomUp ? d.height - 1 - region->y0 : region->y0;
    task.src = px + row * d.rowBytes + region->x0 * pixelBytes;
    task.srcStride = (bottomUp ? -d.rowBytes : d.rowBytes) / d.bytesPerSample;
    task.sampleBytes = d.bytesPerSample;
    task.fn = ZSampleRowConverter(d.depth, d.channels, mode);
  }
  if (mode == ZMODE_MASK && !mk) {
    // The buffer is born zero-filled: nothing to convert.
  } else {
    const int workers = pool ? pool->Workers() : ParallelWorkerCount();
    // Aims at about four chunks a worker: 1080 rows on 8 workers go out 33 at a time.
    RunLines(task, z->hei, workers > 0 ? z->hei / (4 * workers) : 0, pool);
  }
  // The task reads straight from the copy's pixels, so the copy can go only once all rows are
  // converted.
  if (copy) copy->Release();
  return z;
}

std::vector<float> ZGaussKernel(double s, int* n) {
  *n = 0;
  if (!std::isfinite(s) || s < 0.0) return {1.0f};
  const double span = s * 3.1;
  // The span is capped before the conversion to int. Widths under about 0.16 round to half-width
  // 0, and so does s = 0, which keeps the division by s below from running with a zero.
  int nn = span > 65536.0 ? 65536 : static_cast<int>(std::lround(span));
  std::vector<float> k(static_cast<size_t>(nn) + 1);
  k[0] = 1.0f;
  for (int j = 1; j <= nn; ++j) {
    const double t = j / s;
    // The exponent is -(j / s)^2 without the usual factor of one half, so s is the square root of
    // 2 times the standard deviation.
    k[j] = static_cast<float>(std::exp(-t * t));
  }
  double sum = 1.0;
  // Only one side is stored, so each tap but the centre counts twice; after the division k[0] plus
  // twice the rest is 1.
  for (int j = 1; j <= nn; ++j) sum += 2.0 * static_cast<double>(k[j]);
  for (int j = 0; j <= nn; ++j) k[j] = static_cast<float>(k[j] / sum);
  if (nn > 1) {
    double total = 1.0;
    // Drops outer taps below 1/4096 and gives their weight back to the others. For s = 1 the
    // half-width starts at 3, the last tap is about 0.00007 after scaling, and the kernel ends
    // with half-width 2. At least one side tap stays.
    while (nn > 1 && k[nn] < 0.000244140625f) {
      total -= 2.0 * static_cast<double>(k[nn]);
      --nn;
    }
    if (total != 1.0)
      for (int j = 0; j <= nn; ++j) k[j] = static_cast<float>(k[j] / total);
  }
  k.resize(static_cast<size_t>(nn) + 1);
  *n = nn;
  return k;
}

void ZHI2IFiltTask::Run(int first, int count, int) {
  for (int y = first; y < first + count; ++y)
    for (int c = 0; c < src->nchan; ++c) {
      float* d = dst->Line(y, c);
      FilterAlong(d, src->Line(y, c), kern, hwid, dst->wid);
      ZeroTail(d, dst->wid, dst->cstride);
    }
}

void ZVI2IFiltTask::Run(int first, int count, int) {
  std::vector<const float*> rows(2 * static_cast<size_t>(hwid) + 1);
  for (int y = first; y < first + count; ++y)
    for (int c = 0; c < src->nchan; ++c) {
      // Destination line y is made from source lines y to y + 2 hwid and centred on y + hwid. Each
      // call has its own pointer list, so chunks can run side by side.
      for (int j = 0; j <= 2 * hwid; ++j) rows[j] = src->Line(y + j, c);
      float* d = dst->Line(y, c);
      FilterLine(d, rows.data(), kern, hwid, dst->wid);
      ZeroTail(d, dst->wid, dst->cstride);
    }
}

ZPImage* ZI2IFilter(const ZPImage* img, const float* kh, int a, const float* kv, int b, ParallelTaskPool* pool) {
  if (!img) return nullptr;
  // A missing kernel counts as half-width 0, so the size and skip tests below need only look at a
  // and b.
  if (!kh || a < 0) a = 0;
  if (!kv || b < 0) b = 0;
  const int ow = img->wid - 2 * a, oh = img->hei - 2 * b;
  if (ow <= 0 || oh <= 0 || (a == 0 && b == 0)) return nullptr;
  ZPImage* mid = nullptr;
  const ZPImage* vin = img;
  if (a > 0) {
    // The intermediate keeps the full input height, because the vertical pass still needs the 2b
    // border lines.
    mid = NewZPImage(ow, img->hei, img->nchan, false);
    if (!mid) return nullptr;
    ZHI2IFiltTask h;
    h.src = img;
    h.dst = mid;
    h.kern = kh;
    h.hwid = a;
    RunLines(h, img->hei, 4, pool);
    vin = mid;
  }
  // Without a vertical pass the intermediate itself is the result and passes to the caller.
  ZPImage* out = mid;
  if (b > 0) {
    out = NewZPImage(ow, oh, img->nchan, false);
    if (out) {
      ZVI2IFiltTask v;
      v.src = vin;
      v.dst = out;
      v.kern = kv;
      v.hwid = b;
      RunLines(v, oh, 4, pool);
    }
    // Null when the horizontal pass was skipped, which delete accepts; the input image is never
    // the one deleted.
    delete mid;
    if (!out) return nullptr;
  }
  CopyPlacement(out, img, a, b);
  return out;
}

ZPImage* ZI2IFilterSmall(const ZPImage* img, const float* kh, int a, const float* kv, int b) {
  if (!img) return nullptr;
  // A half-width below 1 (a width under about 0.16) leaves that direction as it is.
  if (!kh || a < 1) a = 0;
  if (!kv || b < 1) b = 0;
  const int ow = img->wid - 2 * a, oh = img->hei - 2 * b;
  if (ow <= 0 || oh <= 0 || (a == 0 && b == 0)) return nullptr;
  ZPImage* out = NewZPImage(ow, oh, img->nchan);
  if (!out) return nullptr;
  // The ring length is a power of two, so a line index wraps with a mask, negative ones included.
  // For b = 3 it is 8, and index -3 falls in slot 5. It must hold at least the 2b + 1 lines in use
  // at once.
  int m = 8;
  while (m <= 2 * b + 1) m *= 2;
  const int64_t lineFloats = RoundUp8(ow);
  std::unique_ptr<float, FloatsDeleter> ring(AllocFloats(lineFloats * m));
  if (!ring) {
    delete out;
    return nullptr;
  }
  auto entry = [&](int i) { return ring.get() + static_cast<int64_t>(i & (m - 1)) * lineFloats; };
  // Horizontal pass of input line `line` of plane c into dst.
  auto along = [&](float* dst, int line, int c) {
    if (a > 0)
      FilterAlong(dst, img->Line(line, c), kh, a, ow);
    else
      std::memcpy(dst, img->Line(line, c), sizeof(float) * static_cast<size_t>(ow));
  };
  std::vector<const float*> rows(2 * static_cast<size_t>(b) + 1);
  for (int c = 0; c < img->nchan; ++c) {
    if (b == 0) {
      for (int y = 0; y < oh; ++y) along(out->Line(y, c), y, c);
      continue;
    }
    // Ring index i holds filtered input line i + b. This loads the first 2b lines; each output
    // line then adds one more, overwriting a line no longer needed. The ring is refilled for every
    // plane.
    for (int i = -b; i <= b - 1; ++i) along(entry(i), i + b, c);
    for (int y = 0; y < oh; ++y) {
      // The newest line must be in the ring before the pointers are used. For the last y this is
      // input line hei - 1, so the read ends exactly at the image's edge.
      along(entry(y + b), y + 2 * b, c);
      for (int j = 0; j <= 2 * b; ++j) rows[j] = entry(y - b + j);
      FilterLine(out->Line(y, c), rows.data(), kv, b, ow);
    }
  }
  for (int y = 0; y < oh; ++y)
    for (int c = 0; c < img->nchan; ++c) ZeroTail(out->Line(y, c), ow, out->cstride);
  CopyPlacement(out, img, a, b);
  return out;
}
