// Picture encoding: slice layout, the measuring pass, the quantiser search, byte limits
// per slice and the assembly of picture header, slice index and slices.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "prores/encoder.h"

namespace {

// aligned_alloc wants a size that is a multiple of the alignment, so the request is rounded up to
// 16; asking for 0 bytes becomes 1 and then 16. Release the memory with std::free.
void *AlignedAlloc(int64_t bytes) { return std::aligned_alloc(16, size_t((std::max<int64_t>(bytes, 1) + 15) & ~15)); }

// Entries can be null after a slice layout that ran out of memory halfway. alphaData is not freed
// here because it points into the picture's shared alphaBuffer.
void FreeSlices(ProResPictureEncoder *p) {
  for (ProResSliceEncoder *s : p->sliceEncoders) {
    if (!s) continue;
    std::free(s->codedData);
    delete s;
  }
  p->sliceEncoders.clear();
}

int32_t BytesPer16Pixels(uint32_t format) {
  switch (format) {
    case PR_FMT_2VUY:
    case PR_FMT_YUVS:
      return 32;
    case PR_FMT_V210:
    case PR_FMT_B64A:
    case PR_FMT_B64V:
    case PR_FMT_Y416:
      return 128;
    case PR_FMT_R4FL:
      return 256;
    default:
      return 64;
  }
}

// Lays the picture out in slices; false when memory ran out.
bool BuildGeometry(ProResPictureEncoder *p, int32_t w, int32_t h, int32_t chroma) {
  // The 3 is the log2 of the widest slice, 8 macroblocks, and must agree with the starting log2 of
  // the layout loop below, which places exactly perRow slices.
  const int32_t perRow = ProResSlicesPerRow(w, 3);
  const int64_t n = int64_t(perRow) * h;
  // The same geometry as the last picture keeps its slices and coefficient memory. A null
  // coefficients pointer means nothing has been laid out yet.
  if (w == p->macroblockWidth && h == p->macroblockHeight && chroma == p->chromaFormat && p->coefficients)
    return true;
  // Cleared before anything changes and set again only at the very end, so a layout that fails
  // halfway cannot pass the check above on the next picture.
  p->macroblockWidth = p->macroblockHeight = 0;
  // The slice list only grows. After a smaller picture it holds more encoders than are in use, so
  // loops must run to the picture's slice count and not to size().
  if ((int64_t)p->sliceEncoders.size() < n) {
    FreeSlices(p);
    // Filled with nulls first, so that FreeSlices can clean up if one of the allocations fails.
    p->sliceEncoders.assign(size_t(n), nullptr);
    for (auto &s : p->sliceEncoders) {
      s = new (std::nothrow) ProResSliceEncoder;
      if (!s) return false;
    }
  }
  p->chromaFormat = chroma;
  // Four luma blocks per macroblock, plus two each of Cb and Cr for 4:2:2 or four each for 4:4:4.
  p->blocksPerMacroblock = chroma == 2 ? 8 : 12;
  p->slicesPerRow = perRow;
  p->macroblockRows = h;
  std::free(p->coefficients);
  p->coefficientCount = int64_t(p->blocksPerMacroblock) * h * w * 64;
  p->coefficients = (int16_t *)AlignedAlloc(p->coefficientCount * 2);
  if (!p->coefficients) return false;
  int16_t *c = p->coefficients;
  for (int32_t r = 0; r < h; ++r) {
    // Slices start 8 macroblocks wide and halve whenever the rest of the row is narrower. A row of
    // 45 macroblocks gives five slices of 8, then one of 4 and one of 1.
    int32_t x = 0, log2 = 3;
    for (int32_t k = 0; k < perRow; ++k) {
      while ((1 << log2) > w - x) --log2;
      ProResSliceEncoder *s = p->sliceEncoders[size_t(r) * perRow + k];
      s->owner = p;
      s->mbX = x, s->mbY = r;
      s->log2Width = log2;
      // 4:4:4 chroma has twice as many blocks across as 4:2:2, hence one more in the log2.
      s->log2ChromaWidth = chroma == 3 ? log2 + 1 : log2;
      s->coefficients = c;
      // The product is taken before the shift: a 4:2:2 slice of 8 macroblocks takes 8 * 64 << 3 =
      // 4096 coefficients. Widths in a row add up to w, so the slices fill the buffer exactly
      // without overlapping.
      c += int64_t(p->blocksPerMacroblock) * 64 << log2;
      x += 1 << log2;
    }
  }
  p->macroblockWidth = w, p->macroblockHeight = h;
  return true;
}

inline void PutBe32(uint8_t *d, uint32_t v) {
  d[0] = uint8_t(v >> 24), d[1] = uint8_t(v >> 16), d[2] = uint8_t(v >> 8), d[3] = uint8_t(v);
}

}  // namespace

// Frees first, because the assignment would otherwise overwrite the only pointers to the buffers.
// The object must therefore already be constructed, not raw memory.
void ProResPictureEncoderInit(ProResPictureEncoder *p, ProResEncoder *owner) {
  ProResPictureEncoderFree(p);
  *p = ProResPictureEncoder();
  p->encoder = owner;
}

// Can be called repeatedly: pointers and sizes are reset, and the zero dimensions force the next
// picture to build its layout anew. The encoder link stays.
void ProResPictureEncoderFree(ProResPictureEncoder *p) {
  FreeSlices(p);
  std::free(p->coefficients);
  std::free(p->alphaBuffer);
  p->coefficients = nullptr;
  p->alphaBuffer = nullptr;
  p->alphaCapacity = 0;
  p->jobs.clear();
  p->macroblockWidth = p->macroblockHeight = 0;
}

namespace {

// One picture's slices and the passes over them.
struct PictureRun {
  ProResPictureEncoder *p;
  ProResWorkerPool *pool;
  ProResSliceEncoder **slices;
  int64_t N;
  // Macroblock rows, which is also the number of jobs in a pass.
  int32_t H;
  int64_t hdr;  // slice header bytes
  // A pass over every row; false once a pass failed.
  bool Run() const {
    // The flag is tested rather than the pool's result alone, so a failure already recorded in the
    // picture also ends it.
    if (ProResPoolRun(pool, p->jobs.data(), H) != 0) p->failed = true;
    return !p->failed;
  }
  // The coded bytes of all slices beyond their headers.
  int64_t Payload() const {
    int64_t t = 0;
    for (int64_t i = 0; i < N; ++i) t += slices[i]->codedSize - hdr;
    return t;
  }
};

// Room for each slice's coded alpha, in one buffer kept across pictures; false
// when it cannot be had.
bool AttachAlphaRoom(ProResPictureEncoder *p, ProResSliceEncoder **slices, int64_t N, int32_t W, int32_t H) {
  const ProResEncoder *enc = p->encoder;
  const ProResAlphaSetup *a = enc->alphaSetup;
  const bool hasAlpha = a && a->type != 0;
  if (hasAlpha) {
    // Room for one macroblock: 256 pixels at the setup's size for each. With a size of 2 that is
    // 512 bytes, so a slice 8 macroblocks wide gets 4096.
    const int64_t room = 256 * int64_t(a->size);
    const int64_t need = int64_t(W) * H * room;
    if (need > p->alphaCapacity) {
      std::free(p->alphaBuffer);
      p->alphaBuffer = (uint8_t *)AlignedAlloc(need);
      // A failed allocation records no capacity, so the next picture tries again instead of using
      // a null buffer.
      p->alphaCapacity = p->alphaBuffer ? need : 0;
      if (!p->alphaBuffer) return false;
    }
    uint8_t *at = p->alphaBuffer;
    for (int64_t i = 0; i < N; ++i) {
      slices[i]->alphaData = at;
      slices[i]->alphaCapacity = int32_t(room << slices[i]->log2Width);
      at += room << slices[i]->log2Width;
    }
  } else {
    // Slice encoders outlive a picture, so pointers left from an earlier one with alpha must be
    // cleared.
    for (int64_t i = 0; i < N; ++i) slices[i]->alphaData = nullptr, slices[i]->alphaCapacity = 0;
  }
  return true;
}

// The source reader and one job a macroblock row.
void PrepareRowJobs(ProResPictureEncoder *p, const ProResPixelBuffer *source, ProResSliceEncoder **slices,
                    int32_t perRow, int32_t H, int32_t chroma) {
  const ProResEncoder *enc = p->encoder;
  ProResSelectSourceReader(&p->reader, ProResReaderFormat(source->pixelFormat, source->chroma422), chroma,
                           enc->header.matrixCoefficients);
  p->jobs.resize(size_t(H));
  for (int32_t r = 0; r < H; ++r) {
    ProResEncodeJob &j = p->jobs[size_t(r)];
    j.pass = 0;
    j.sliceEncoders = slices + int64_t(r) * perRow;
    j.sliceCount = perRow;
    j.reader = &p->reader;
    j.source = source;
    j.sourceRow = source->base + int64_t(16) * r * source->rowBytes;
    j.bytesPer16Pixels = BytesPer16Pixels(source->pixelFormat);
    j.rows = std::min(16, source->height - 16 * r);
    j.picture = p;
  }
}

// The quantiser scale of the slices left to share the target, searched on
// estimates; t gets the per-macroblock size below which a slice keeps its own.
int32_t SearchQuantiser(const PictureRun &r, int32_t W, int32_t startIndex, int64_t tgtB, int64_t maxB, int64_t &t) {
  ProResSliceEncoder **slices = r.slices;
  const int64_t N = r.N, H = r.H, hdr = r.hdr;
  // Average target bytes per macroblock; a slice under a fifth of it is left alone. With 400000
  // bytes over 8160 macroblocks the average is 49 and t is 9, so a slice of 8 macroblocks is small
  // below 72 bytes.
  const int64_t perMb = tgtB / (int64_t(W) * H);
  t = perMb / 5;
  int64_t s = ProResIndexToScale(startIndex);
  for (int64_t i = 0; i < N; ++i) {
    ProResSliceEncoder *e = slices[i];
    const int32_t sz = e->codedSize - int32_t(hdr);
    // From here on a quantIndex of 0 means undecided. Small slices keep the nonzero start index
    // from the measuring pass and count with their measured size.
    if (sz >= (t << e->log2Width)) {
      e->quantIndex = 0, e->searchTarget = 0;
    } else {
      e->searchTarget = sz;
    }
    // Entry 0 holds the measured sizes at the starting scale; entry j holds the estimate after
    // tripling the scale j times.
    e->estimates[0] = {e->lumaSize, e->cbSize, e->crSize, sz};
  }
  int64_t sum = 0;
  int32_t j = 0;
  do {
    ++j;
    s *= 3;
    // The threshold rises as the scale grows: a quarter of the average at step 2, then a third, a
    // half and the whole.
    if (j >= 2) t = perMb / std::max(6 - j, 1);
    sum = 0;
    for (int64_t i = 0; i < N; ++i) {
      ProResSliceEncoder *e = slices[i];
      if (e->quantIndex != 0) {
        sum += e->searchTarget;
      } else if (e->estimates[j - 1].total < (t << e->log2Width)) {
        // The previous estimate, made at scale s / 3, is already small enough, so the slice
        // settles there and is not coarsened further.
        e->quantIndex = ProResScaleToIndex(int32_t(std::clamp<int64_t>(s / 3, 1, 512)));
        e->searchTarget = e->estimates[j - 1].total;
        sum += e->searchTarget;
      } else {
        ProResEstimateStep(&e->estimates[j], e, j);
        sum += e->estimates[j].total;
      }
    }
  } while (sum > tgtB && s < 512 && j < 6);
  int32_t q;
  if (sum > tgtB) {
    // Even the last step was over the target, so the undecided slices get the coarsest scale.
    q = 512;
  } else {
    // F is what the settled slices use. A and B are the undecided slices' totals at the last two
    // scales, s / 3 and s, between which the scale is interpolated.
    int64_t F = 0, A = 0, B = 0;
    for (int64_t i = 0; i < N; ++i) {
      const ProResSliceEncoder *e = slices[i];
      if (e->quantIndex != 0) {
        F += e->searchTarget;
      } else {
        A += e->estimates[j - 1].total;
        B += e->estimates[j].total;
      }
    }
    const int64_t r1 = ProResInterpolateQuantiser(tgtB - F, s / 3, A, B);
    // r1 and r2 are scales in 16.16 fixed point, for the target and for the maximum. If the
    // undecided slices already fit the maximum at s / 3, r2 is 1.0 and asks for nothing coarser.
    const int64_t r2 = A < maxB - F ? 65536 : ProResInterpolateQuantiser(maxB - F, s / 3, A, B);
    int64_t qq = (r1 + 0x8000) >> 16;
    // Larger scales are rounded to coarser steps, even numbers above 36 and multiples of 4 above
    // 128: 41.3 becomes 42 and 150 becomes 152.
    if (qq > 36) qq = qq <= 128 ? ((r1 / 2 + 0x8000) >> 16) * 2 : ((r1 / 4 + 0x8000) >> 16) * 4;
    int32_t idx = ProResScaleToIndex(int32_t(std::clamp<int64_t>(qq, 1, 512)));
    // Rounding may have landed below the scale that the maximum needs; one index further makes up
    // for it.
    if (int64_t(ProResIndexToScale(idx)) * 65536 < r2 && idx < 224) ++idx;
    q = ProResIndexToScale(idx);
  }
  return q;
}

// Over the maximum after the written pass: small slices keep their size and the
// rest share the target by their coded sizes; false when a pass failed.
bool FitByteLimits(const PictureRun &r, int64_t t, int64_t tgtB, int64_t maxB) {
  ProResSliceEncoder **slices = r.slices;
  const int64_t N = r.N, hdr = r.hdr;
  const int64_t total1 = r.Payload();
  if (total1 > maxB) {
    int64_t acc = 0;
    bool firstSweep = true, fits = false;
    // The first sweep also sets aside the dcBytes of the large slices. If that leaves nothing of
    // the target to share, the second sweep counts only the small slices.
    for (int sweep = 1; sweep <= 2 && !fits; ++sweep) {
      acc = 0;
      firstSweep = sweep == 1;
      for (int64_t i = 0; i < N; ++i) {
        ProResSliceEncoder *e = slices[i];
        const int64_t sz = e->codedSize - hdr;
        if (sz < (t << e->log2Width)) {
          // A nonzero byteBudget marks a slice that keeps its size; 0 marks one that shares what
          // is left.
          e->byteBudget = int32_t(sz);
          acc += sz;
        } else {
          e->byteBudget = 0;
          if (firstSweep) acc += e->dcBytes;
        }
      }
      fits = acc < tgtB;
    }
    if (!fits) {
      // further sweeps would repeat the second: every slice shares the target instead
      for (int64_t i = 0; i < N; ++i) slices[i]->byteBudget = 0;
      acc = 0;
      firstSweep = false;
    }
    if (acc < total1) {
      // The fraction of the shareable bytes that may stay, in 16.16. With a target of 90000, 10000
      // set aside and 110000 coded it is 0.8; a slice of 1000 bytes with 100 dcBytes then gets 719
      // + 100 = 819. The test above keeps the divisor positive.
      const int64_t factor = ((tgtB - acc) << 16) / (total1 - acc);
      int64_t room = maxB, S = 0;
      std::vector<int64_t> shares(size_t(N), 0);
      for (int64_t i = 0; i < N; ++i) {
        ProResSliceEncoder *e = slices[i];
        if (e->byteBudget != 0) {
          room -= e->byteBudget;
          e->searchTarget = e->byteBudget;
        } else {
          const int64_t m = firstSweep ? e->dcBytes : 0;
          shares[size_t(i)] = (((e->codedSize - m - hdr) * factor) >> 16) + m;
          e->searchTarget = int32_t(std::max<int64_t>(shares[size_t(i)], 0));
          S += shares[size_t(i)];
        }
      }
      if (S > 0) {
        // Two limits come out of this: searchTarget follows the target, while byteBudget stretches
        // or shrinks the same shares to fill the room left under the maximum.
        const int64_t k = (std::max<int64_t>(room, 0) << 16) / S;
        for (int64_t i = 0; i < N; ++i) {
          ProResSliceEncoder *e = slices[i];
          if (e->byteBudget == 0) e->byteBudget = int32_t(std::max<int64_t>((shares[size_t(i)] * k) >> 16, 0));
          e->sizeMode = 4;
        }
        if (!r.Run()) return false;
      }
    }
  }
  return true;
}

// Whatever happened before, the picture never exceeds its maximum: slices
// shrink in proportion; false when the pass failed.
bool ShrinkToMaximum(const PictureRun &r, int64_t maxB) {
  ProResSliceEncoder **slices = r.slices;
  const int64_t N = r.N, hdr = r.hdr;
  int64_t total = r.Payload();
  if (total > maxB) {
    // The maximum is negative when headers and index alone exceed the limit; the slices are then
    // given budgets of 0.
    const int64_t room = std::max<int64_t>(maxB, 0);
    for (int64_t i = 0; i < N; ++i) {
      ProResSliceEncoder *e = slices[i];
      // Rounding down keeps the sum of the budgets within the room. At 120000 coded bytes and a
      // maximum of 100000, a slice of 600 gets 500.
      e->byteBudget = int32_t((e->codedSize - hdr) * room / total);
      e->searchTarget = e->byteBudget;
      e->sizeMode = 4;
    }
    if (!r.Run()) return false;
  }
  return true;
}

// The picture header, the slice index and the slices in the output buffer.
uint8_t *AssemblePicture(ProResPictureEncoder *p, ProResSliceEncoder **slices, int64_t N, bool *alphaOpaque) {
  int64_t size = 8 + 2 * N;
  for (int64_t i = 0; i < N; ++i) size += slices[i]->codedSize + slices[i]->alphaSize;
  // Checked before the first write, so a picture that does not fit leaves the output buffer
  // untouched.
  if (size > p->outputRoom || size > INT32_MAX) {
    p->failed = true;
    return nullptr;
  }
  uint8_t *out = p->output;
  uint8_t *index = out + 8;
  uint8_t *d = index + 2 * N;
  bool opaque = true;
  for (int64_t i = 0; i < N; ++i) {
    const ProResSliceEncoder *e = slices[i];
    const uint32_t entry = uint32_t(e->codedSize + e->alphaSize);
    index[2 * i] = uint8_t(entry >> 8), index[2 * i + 1] = uint8_t(entry);
    std::memcpy(d, e->codedData, size_t(e->codedSize));
    d += e->codedSize;
    if (e->alphaSize != 0) {
      std::memcpy(d, e->alphaData, size_t(e->alphaSize));
      d += e->alphaSize;
      // Only slices with alpha data can clear the flag, so a picture without any reports opaque.
      opaque = opaque && e->alphaAllOpaque;
    }
  }
  p->pictureSize = int32_t(d - out);
  // The header's length, 8 bytes, sits in the upper five bits.
  out[0] = 8 << 3;
  PutBe32(out + 1, uint32_t(p->pictureSize));
  // The field has 16 bits; a count that does not fit is written as 0.
  const uint32_t count = N >= 65536 ? 0 : uint32_t(N);
  out[5] = uint8_t(count >> 8), out[6] = uint8_t(count);
  // Log2 of the widest slice, matching the layout in BuildGeometry.
  out[7] = 3 << 4;
  if (alphaOpaque) *alphaOpaque = opaque;
  return out;
}

}  // namespace

// Lays out the picture, measures every slice at the start quantiser, then writes it, searching for
// a coarser quantiser only if the measured size is over the maximum. The caller must have set
// output and outputRoom. A null result comes with p->failed set.
uint8_t *ProResEncodePicture(ProResPictureEncoder *p, ProResWorkerPool *pool, const ProResPixelBuffer *source,
                             const ProResFrameInfo *info, bool *alphaOpaque) {
  p->failed = false;
  p->pictureSize = 0;
  const ProResEncoder *enc = p->encoder;
  // Rounded up to whole macroblocks: 1920x1080 gives 120 by 68.
  const int32_t W = (source->width + 15) / 16, H = (source->height + 15) / 16;
  const int32_t chroma = source->chroma422 ? 2 : 3;
  if (!BuildGeometry(p, W, H, chroma)) {
    ProResPictureEncoderFree(p);
    p->failed = true;
    return nullptr;
  }
  const int32_t perRow = p->slicesPerRow;
  const int64_t N = int64_t(perRow) * H;
  ProResSliceEncoder **slices = p->sliceEncoders.data();
  if (!AttachAlphaRoom(p, slices, N, W, H)) {
    p->failed = true;
    return nullptr;
  }
  PrepareRowJobs(p, source, slices, perRow, H, chroma);
  const PictureRun r{p, pool, slices, N, H, enc->sliceHeaderBytes};

  // measuring pass
  const int32_t startIndex = std::clamp(info->startQuant, 1, 224);
  // Slice encoders are reused between pictures, so the state of the last one is reset. The start
  // index is at least 1 because SearchQuantiser reserves 0 for undecided slices.
  for (int64_t i = 0; i < N; ++i) {
    ProResSliceEncoder *s = slices[i];
    s->sizeMode = 0, s->writePass = false, s->quantIndex = startIndex, s->profile = info->profile;
    s->byteBudget = 0, s->searchTarget = 0;
  }
  if (!r.Run()) return nullptr;
  for (auto &j : p->jobs) j.pass = 1;

  // Payload() leaves out slice headers, so the limits must too: 8 bytes come off for the picture
  // header and 8 for each slice. 1020 slices take 8168 bytes off.
  const int64_t maxB = int64_t(info->maximum) - 8 * N - 8;
  const int64_t tgtB = int64_t(info->target) - 8 * N - 8;
  if (r.Payload() <= maxB) {
    for (int64_t i = 0; i < N; ++i) slices[i]->writePass = true;
    if (!r.Run()) return nullptr;
  } else {
    // Set by the search and handed on to FitByteLimits, so both use the same threshold for a small
    // slice.
    int64_t t = 0;
    const int32_t q = SearchQuantiser(r, W, startIndex, tgtB, maxB, t);
    for (int64_t i = 0; i < N; ++i) {
      ProResSliceEncoder *e = slices[i];
      // q is a scale, not an index. Slices settled during the search keep their own index.
      if (e->quantIndex == 0) e->quantIndex = ProResScaleToIndex(std::clamp(q, 1, 512));
      e->writePass = true;
    }
    if (!r.Run()) return nullptr;
    if (!FitByteLimits(r, t, tgtB, maxB)) return nullptr;
  }
  if (!ShrinkToMaximum(r, maxB)) return nullptr;
  return AssemblePicture(p, slices, N, alphaOpaque);
}
