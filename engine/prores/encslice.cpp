// Slice encoding: quantisation, coefficient coding within byte budgets, and the size
// estimates of the slice rate control.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "prores/bits.h"
#include "prores/dct.h"
#include "prores/encoder.h"

namespace {

// Quantises a slice's DCT coefficients, sizes or writes them, and refits a slice that exceeds its
// byte budget. ProResReadSliceBlocks fills the coefficients that ProResEncodeSlice then works
// from. In mode 0 it sizes or writes at a given index; in mode 4 it raises the scale until an
// estimate meets the target and writes within budgets. Mode 4 depends on the sizes and statistics
// an earlier pass left in the slice record, so that pass has to come first. The tables hold 3^x,
// log3 x and the square root for x = i / 1024 in 16.16 fixed point.
struct Tables {
  int32_t pow3[1024], log3[1024], sqrt[1024];
  Tables() {
    for (int i = 0; i < 1024; ++i) {
      const double x = i / 1024.0;
      pow3[i] = int32_t(std::lround(65536.0 * std::pow(3.0, x)));
      log3[i] = i == 0 ? 0 : int32_t(std::lround(65536.0 * std::log(x) / std::log(3.0)));
      sqrt[i] = int32_t(std::lround(65536.0 * std::sqrt(x)));
    }
  }
};
const Tables &Q16() {
  static const Tables t;
  return t;
}

constexpr int32_t kLevelWeights[8] = {0x20000, 0x223D7, 0x3170A, 0x13851, 0x3428F, 0x2428F, 0x48A3D, 0x8000};

inline int32_t HeaderBytes(const ProResSliceEncoder *s) { return s->owner->encoder->sliceHeaderBytes; }

inline void PutBe16(uint8_t *p, int32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

inline const uint8_t *SliceScan(const ProResSliceEncoder *s) {
  return ProResScanTable(s->owner->pictureKind == 3 ? 0 : 1, 0);
}

inline int32_t ChromaBlocks(const ProResSliceEncoder *s) { return 2 << s->log2ChromaWidth; }

// Old contents are not carried over, so this runs before anything is written, and codedData has to
// be fetched afterwards. The allocation is rounded up to a multiple of 16 for aligned_alloc, while
// codedCapacity records the size requested.
void GrowCoded(ProResSliceEncoder *s, int32_t capacity) {
  if (capacity <= s->codedCapacity) return;
  uint8_t *p = (uint8_t *)std::aligned_alloc(16, size_t((capacity + 15) & ~15));
  if (!p) return;  // keeps the smaller buffer; the writers stay inside it
  std::free(s->codedData);
  s->codedData = p;
  s->codedCapacity = capacity;
}

void Store(ProResSliceEncoder *s, int c, const ProResCoefStats &st) {
  s->stats[c] = st;
  s->dcBits[c] = st.dcBits;
}

void FinishStats(ProResSliceEncoder *s) {
  s->dcBytes = (s->dcBits[0] + 7) / 8 + (s->dcBits[1] + 7) / 8 + (s->dcBits[2] + 7) / 8;
}

}  // namespace

int32_t ProResIndexToScale(int32_t index) {
  index = std::clamp(index, 1, 224);
  // Indices above 128 step by 4: 129 is scale 132 and 224 is scale 512.
  return index <= 128 ? index : index * 4 - 384;
}

int32_t ProResScaleToIndex(int32_t scale) {
  scale = std::clamp(scale, 1, 512);
  if (scale <= 128) return scale;
  // Rounds to the nearest scale that has an index, ties upward: 129 gives index 128, while 130 to
  // 133 give 129 (scale 132).
  return std::clamp((scale - 126) / 4 + 128, 1, 224);
}

void ProResSetQuantiser(ProResQuantTable *t, int32_t scale, int32_t profile) {
  if (t->scale == scale && t->profile == profile) return;
  for (int c = 0; c < 2; ++c) {
    const uint8_t *m = ProResProfileMatrix(profile, c == 1);
    int16_t *out = c ? t->chroma : t->luma;
    for (int i = 0; i < 64; ++i) {
      // 255 is written to the header as 63, which the decoder multiplies by: the place is
      // coded with 63 like every other.
      const uint16_t product = uint16_t(scale * (m[i] == 255 ? 63 : m[i]));
      // A product of 8 gives 4096 and is stored doubled as 8192; a product of 1 or 2 saturates at
      // 32767. Products above 32768 truncate to 0, which quantises that place to zero.
      const float r = std::trunc(32768.0f / float(product ? product : 1));
      const int32_t ri = int32_t(std::min(r, 32767.0f));
      out[i] = int16_t(std::min(2 * ri, 32767));
    }
  }
  t->scale = scale;
  t->profile = profile;
}

void ProResQuantiseBlock(const int16_t *in, uint16_t *out, const int16_t *reciprocals) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  for (int i = 0; i < 64; i += 8) {
    const __m128i x = _mm_loadu_si128((const __m128i *)(in + i));
    const __m128i r2 = _mm_loadu_si128((const __m128i *)(reciprocals + i));
    const __m128i neg = _mm_cmplt_epi16(x, zero);
    const __m128i n = _mm_min_epi16(x, _mm_sub_epi16(zero, x));  // -|x|
    // The shift by 2 needs |x| to be at most 8192 to stay within 16 bits. With x = -100 and a
    // reciprocal of 8192, -400 * 8192 >> 16 is -50; adding 1 and halving gives -25, so q is 25 and
    // the stored level 51. Exact halves round towards zero.
    __m128i t = _mm_mulhi_epi16(_mm_slli_epi16(n, 2), r2);
    t = _mm_srai_epi16(_mm_add_epi16(t, one), 1);
    const __m128i q = _mm_sub_epi16(zero, t);
    // A negative input that quantises to 0 loses its sign bit, so zero has the single code 0.
    const __m128i sign = _mm_andnot_si128(_mm_cmpeq_epi16(q, zero), _mm_and_si128(neg, one));
    _mm_storeu_si128((__m128i *)(out + i), _mm_or_si128(_mm_slli_epi16(q, 1), sign));
  }
}

int32_t ProResQuantiseSlice(const ProResQuantTable *t, const ProResSliceEncoder *s, uint16_t *out) {
  const int32_t n = 1 << s->log2Width;
  const int32_t bpm = s->owner->blocksPerMacroblock;
  // The input interleaves luma and chroma by macroblock; the output gathers luma in the first 256
  // * n places, then chroma with Cb and Cr blocks alternating. That is why the coders find Cr 64
  // places after Cb and step by 128.
  uint16_t *luma = out, *chroma = out + 256 * n;
  const int16_t *in = s->coefficients;
  for (int32_t m = 0; m < n; ++m) {
    for (int b = 0; b < 4; ++b, in += 64, luma += 64) ProResQuantiseBlock(in, luma, t->luma);
    for (int b = 4; b < bpm; ++b, in += 64, chroma += 64) ProResQuantiseBlock(in, chroma, t->chroma);
  }
  return 256 * n;
}

void ProResReadSliceBlocks(ProResSliceEncoder *s, const ProResEncodeJob *job) {
  const int32_t n = 1 << s->log2Width;
  const ProResPictureEncoder *p = s->owner;
  const int32_t bpm = p->blocksPerMacroblock;
  const int32_t width = job->source->width;
  int16_t *blocks = s->coefficients;
  for (int32_t m = 0; m < n; ++m, blocks += 64 * bpm) {
    const int32_t x = s->mbX + m;
    // In a source 1916 pixels wide, macroblock 119 starts at 1904 and has 12 columns; the reader
    // pads the remainder. A slice must not reach a macroblock that starts at or past the width.
    const int32_t columns = std::min(16, width - 16 * x);
    job->reader->read(job->sourceRow + int64_t(job->bytesPer16Pixels) * x, blocks, job->rows, columns,
                      job->source->rowBytes, job->reader->matrixCode);
    for (int b = 0; b < bpm; ++b) ProResEncoderForwardDct(blocks + 64 * b, blocks + 64 * b);
  }
}

void ProResEncodeSliceAlpha(ProResSliceEncoder *s, const ProResEncodeJob *job) {
  // Set before the early return, so a picture without alpha counts as opaque and takes no alpha
  // bytes.
  s->alphaAllOpaque = true;
  s->alphaSize = 0;
  const ProResAlphaSetup *a = s->owner->encoder->alphaSetup;
  if (!a || a->type == 0 || !a->encode) return;
  const int32_t sliceWidth = 16 << s->log2Width;
  const int32_t width = std::min(sliceWidth, job->source->width - 16 * s->mbX);
  const int32_t padding = std::max(sliceWidth - width, 0);
  bool opaque = true;
  s->alphaSize = a->encode(job->sourceRow + int64_t(s->mbX) * job->bytesPer16Pixels, job->source->rowBytes,
                           s->alphaData, s->alphaCapacity, width, padding, job->rows, &opaque, a->offset);
  s->alphaAllOpaque = opaque;
}

int32_t ProResWriteSlice(ProResSliceEncoder *s, const uint16_t *coefs, int32_t quantIndex, int32_t capacity,
                         int32_t limit, const int32_t *budgets) {
  const int32_t h = HeaderBytes(s);
  GrowCoded(s, capacity);
  int32_t lb, cbb, crb;
  if (limit > 0) {
    lb = budgets[0], cbb = budgets[1], crb = budgets[2];
  } else {
    // Without a limit the budgets just keep the sizes within their 16-bit fields. With a 6-byte
    // header and no alpha, l is 65535: luma gets 32761 and the chroma components 16383 each.
    const int32_t l = 65541 - s->alphaSize - h;
    lb = l / 2 - 6, cbb = crb = l / 4;
  }
  // never more than the capacity, nor (with a limit) than the limit in all
  int32_t room = std::min(s->codedCapacity, limit > 0 ? limit : s->codedCapacity) - h;
  room = std::max(room, 0);
  const uint8_t *scan = SliceScan(s);
  uint8_t *d = s->codedData;
  if (s->codedCapacity >= h) {
    d[0] = uint8_t(h << 3);
    d[1] = uint8_t(quantIndex);
  }
  const int32_t n = 1 << s->log2Width;
  const int32_t chromaBlocks = ChromaBlocks(s);
  const uint16_t *chroma = coefs + 256 * n;
  int32_t sizes[3];
  int32_t budget = lb;
  int32_t at = h;
  for (int c = 0; c < 3; ++c) {
    const int32_t bytes = std::clamp(std::min(budget, room), 0, room);
    ProResBitWriter w;
    ProResBitWriterInit(&w, d + at, uint64_t(bytes));
    ProResCoefStats st;
    const uint16_t *src = c == 0 ? coefs : chroma + (c == 2 ? 64 : 0);
    ProResEncodeCoefficients(&st.dcChanges, st.levelCounts, &st.dcBits, &st.acBits, &st.runBits, src,
                             c == 0 ? 64 : 128, c == 0 ? 4 * n : chromaBlocks, scan, &w);
    Store(s, c, st);
    sizes[c] = int32_t(ProResBitWriterBits(&w) / 8);
    at += sizes[c];
    room -= sizes[c];
    // Unspent bytes pass to the next component: with budgets of 100, 40 and 40, spending 90 on
    // luma gives Cb 50, and if Cb spends 45, Cr gets 45.
    budget = (c == 0 ? cbb : crb) + (budget - sizes[c]);
  }
  FinishStats(s);
  s->lumaSize = sizes[0], s->cbSize = sizes[1], s->crSize = sizes[2];
  if (s->codedCapacity >= h) {
    PutBe16(d + 2, sizes[0]);
    PutBe16(d + 4, sizes[1]);
    if (h == 8) PutBe16(d + 6, sizes[2]);
  }
  s->quantIndex = quantIndex;
  s->codedSize = at;
  return at;
}

// Dry run of ProResWriteSlice. It has to visit the same blocks in the same scan, because the
// codedSize it leaves becomes the capacity of the later write.
int32_t ProResSizeSlice(ProResSliceEncoder *s, const uint16_t *coefs, int32_t quantIndex) {
  const int32_t h = HeaderBytes(s);
  const uint8_t *scan = SliceScan(s);
  const int32_t n = 1 << s->log2Width;
  const uint16_t *chroma = coefs + 256 * n;
  int32_t sizes[3];
  for (int c = 0; c < 3; ++c) {
    ProResCoefStats st;
    int64_t counter = 0;
    const uint16_t *src = c == 0 ? coefs : chroma + (c == 2 ? 64 : 0);
    ProResCountCoefficients(&st.dcChanges, st.levelCounts, &st.dcBits, &st.acBits, &st.runBits, src,
                            c == 0 ? 64 : 128, c == 0 ? 4 * n : ChromaBlocks(s), scan, &counter);
    Store(s, c, st);
    sizes[c] = int32_t(counter / 8);
  }
  FinishStats(s);
  s->lumaSize = sizes[0], s->cbSize = sizes[1], s->crSize = sizes[2];
  s->quantIndex = quantIndex;
  s->codedSize = h + sizes[0] + sizes[1] + sizes[2];
  return s->codedSize;
}

// Predicts the component sizes for a scale 3^j times the current one, without quantising again.
// The counts are shifted by j, so levelCounts[j] plays the part that levelCounts[0] has now.
// ProResEncodeSlice keeps j between 1 and 6.
void ProResEstimateStep(ProResSizeEstimate *out, const ProResSliceEncoder *s, int32_t j) {
  const Tables &t = Q16();
  int32_t total = 0;
  int32_t comp[3];
  const int32_t current[3] = {s->lumaSize, s->cbSize, s->crSize};
  for (int c = 0; c < 3; ++c) {
    const ProResCoefStats &st = s->stats[c];
    const int64_t blocks = c == 0 ? 4 << s->log2Width : ChromaBlocks(s);
    // Takes off 2 bits per DC change for a tripling of the scale, but does not go below 2 bits per
    // block unless dcBits is already lower: 600 bits with 50 changes at j = 2 leave 400.
    int64_t dc = std::max<int64_t>(int64_t(st.dcBits) - 2 * j * int64_t(st.dcChanges),
                                   std::min<int64_t>(2 * blocks, st.dcBits));
    const int64_t a = st.levelCounts[0], b = j < 8 ? st.levelCounts[j] : 0;
    if (a > 0) {
      const int64_t f = std::min<int64_t>((b << 16) / a, 45875);
      const int64_t k = std::min<int64_t>((f + 32) >> 6, 1023);
      const int64_t p = (int64_t(t.sqrt[k]) * ((((a + b + 1) * (a - b)) << 16) / (2 * a * (b + 1))) + 32768) >> 16;
      const int64_t run = (p * b + 32768 + (int64_t(st.runBits) * 65536 * b) / a) >> 16;
      dc += std::min<int64_t>(run, st.runBits);
    }
    int64_t level = 0;
    for (int i = 0; i + j < 8; ++i) level += int64_t(kLevelWeights[i]) * st.levelCounts[j + i];
    int64_t bytes = (((level + 32768) >> 16) + 7 + dc) / 8;
    bytes = std::min<int64_t>(bytes, current[c]);
    comp[c] = int32_t(std::max<int64_t>(bytes, 0));
    total += comp[c];
  }
  out->luma = comp[0], out->cb = comp[1], out->cr = comp[2], out->total = total;
}

// Finds the scale between scale0 and 3 * scale0 that meets the target, in 16.16, taking size as
// linear in log3 of the scale. Sizes 1000 and 600 with a target of 800 give a fraction of one
// half; pow3[512] is about 1.732, so scale0 = 10 yields about 17.3. If the size does not fall, the
// result is 3 * scale0.
int64_t ProResInterpolateQuantiser(int64_t target, int64_t scale0, int64_t size0, int64_t size1) {
  if (size1 < size0) {
    const int64_t k = std::clamp<int64_t>((((size0 - target) << 16) / (size0 - size1) + 32) >> 6, 0, 1023);
    return scale0 * Q16().pow3[k];
  }
  return (3 * scale0) << 16;
}

// Goes the other way, from a scale to a size. Between scale0 = 10 with size 1000 and scale 30 with
// size 600, scale 17 has log3(10 / 17) of about -0.48, which takes off 193 and leaves 807.
int32_t ProResInterpolateSize(int32_t scale, int32_t scale0, int32_t size0, int32_t size1) {
  if (scale0 < scale && scale != 0 && scale0 != 0) {
    if (scale >= 3 * scale0) return size1;
    const int64_t k = std::min<int64_t>(((int64_t(scale0) << 16) / scale + 32) >> 6, 1023);
    const int64_t d = int64_t(Q16().log3[k]) * (size0 - size1);
    return size0 + int32_t(d >= 0 ? (d + 32768) >> 16 : -((-d + 32768) >> 16));
  }
  return size0;
}

void ProResEncodeSlice(ProResQuantTable *t, ProResSliceEncoder *s, uint16_t *q) {
  const int32_t h = HeaderBytes(s);
  if (s->sizeMode == 0) {
    const int32_t index = std::clamp(s->quantIndex, 1, 224);
    ProResSetQuantiser(t, ProResIndexToScale(index), s->profile);
    ProResQuantiseSlice(t, s, q);
    if (s->writePass)
      ProResWriteSlice(s, q, index, s->codedSize, 0, nullptr);
    else
      ProResSizeSlice(s, q, index);
    return;
  }
  if (s->sizeMode != 4) return;
  if (s->byteBudget + h >= s->codedSize) return;
  int32_t scale = ProResIndexToScale(s->quantIndex);
  s->estimates[0] = {s->lumaSize, s->cbSize, s->crSize, s->codedSize - h};
  ProResSizeEstimate est = s->estimates[0];
  if (scale < 512) {
    int32_t j = 1;
    bool reached = false;
    for (;; ++j) {
      // From a start of 40 the scales tried are 120, 360 and 1080; the loop ends once 512 is
      // reached or passed, even if the target is not met. Afterwards scale / 3 is exactly the
      // previous scale.
      scale = 3 * scale;
      ProResEstimateStep(&s->estimates[std::min(j, 6)], s, std::min(j, 6));
      if (s->estimates[std::min(j, 6)].total <= s->searchTarget) {
        reached = true;
        break;
      }
      if (scale >= 512 || j >= 6) break;
    }
    const ProResSizeEstimate &e1 = s->estimates[std::min(j, 6)];
    if (!reached) {
      scale = 512;
      est = e1;
    } else {
      const ProResSizeEstimate &e0 = s->estimates[j - 1];
      const int64_t r = ProResInterpolateQuantiser(s->searchTarget, scale / 3, e0.total, e1.total);
      int32_t sp = int32_t(std::clamp<int64_t>((r + 32768) >> 16, 1, 512));
      // Snapped to a scale that has an index, so the component sizes below are interpolated for
      // the scale that will be used.
      sp = ProResIndexToScale(ProResScaleToIndex(sp));
      est.luma = ProResInterpolateSize(sp, scale / 3, e0.luma, e1.luma);
      est.cb = ProResInterpolateSize(sp, scale / 3, e0.cb, e1.cb);
      est.cr = ProResInterpolateSize(sp, scale / 3, e0.cr, e1.cr);
      est.total = est.luma + est.cb + est.cr;
      scale = sp;
    }
  }
  scale = std::min(scale, 512);
  const int32_t index = ProResScaleToIndex(scale);
  const int32_t dcb[3] = {(s->dcBits[0] + 7) / 8, (s->dcBits[1] + 7) / 8, (s->dcBits[2] + 7) / 8};
  const int32_t dsum = dcb[0] + dcb[1] + dcb[2];
  const int64_t base = dsum < s->byteBudget ? dsum : 0;
  // Components first get their DC bytes, if these fit together, then share the rest by estimated
  // size. With a budget of 1000, DC bytes of 60, 20 and 20 and estimates of 500, 200 and 200, the
  // ratio is 1.0: Cb and Cr get 220 each and luma the remaining 560.
  const int64_t ratio = est.total > 0 ? ((int64_t(s->byteBudget) - base) << 16) / est.total : 0;
  int32_t budgets[3];
  budgets[1] = (dsum < s->byteBudget ? dcb[1] : 0) + int32_t((est.cb * ratio + 32768) >> 16);
  budgets[2] = (dsum < s->byteBudget ? dcb[2] : 0) + int32_t((est.cr * ratio + 32768) >> 16);
  budgets[0] = s->byteBudget - budgets[1] - budgets[2];
  ProResSetQuantiser(t, ProResIndexToScale(index), s->profile);
  ProResQuantiseSlice(t, s, q);
  ProResWriteSlice(s, q, index, s->codedSize, h + std::max(s->byteBudget, 0), budgets);
}
