/*
 * Decodes a frame held in a chain of byte pieces into a pixel buffer, using a pool of worker
 * threads. The driver checks sizes and headers, picks the kernel, converter and alpha decoder, and
 * lays out one picture or two fields. It then builds one job per macroblock row, and a worker
 * decodes the slices of its row: entropy decoding, inverse transform, then the converter's writer.
 * Jobs point at the picture context on the driver's stack and at vectors in the decoder, so one
 * decoder handles one frame at a time.
 */
#include "prores/decoder.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "prores/bits.h"
#include "prores/entropy.h"

// ---- slice decoding ----

int32_t ProResQuantScale(int32_t index) {
  // Index 0 counts as 1 and values above 224 as 224. Up to 128 the scale equals the index, after
  // that it grows by 4 a step: 129 gives 132 and 224 gives 512.
  if (index < 1) index = 1;
  if (index > 224) index = 224;
  return index <= 128 ? index : index * 4 - 384;
}

// Splits the slice into its component sizes and returns the header length, or 0 when the sizes do
// not fit in the slice. The outputs may already be written when 0 comes back, so they count only
// with a nonzero result.
int32_t ProResParseSliceHeader(const ProResSlice *slice, int32_t *scale, int32_t *lumaSize, int32_t *cbSize,
                               int32_t *crSize, int32_t *alphaSize) {
  const ProResByteChain &c = slice->cursor;
  uint8_t b0 = ProResChainByte(c, 0);
  int32_t header = b0 == 0x7F ? 8 : b0 >> 3;
  // A header that fills the slice or runs beyond it leaves no room for data.
  if (header >= slice->size) return 0;
  const bool alpha = slice->picture->alphaSetup && slice->picture->alphaSetup->type != 0;
  *scale = ProResQuantScale(ProResChainByte(c, 1));
  *lumaSize = (int32_t)ProResChainU16(c, 2);
  *cbSize = (int32_t)ProResChainU16(c, 4);
  // The last component has no stored size and takes what is left. With 1000 bytes, a header of 6,
  // luma 600 and Cb 200, Cr gets 194; with alpha and a stored Cr size of 150, alpha gets 44.
  const int32_t rest = slice->size - header - *lumaSize - *cbSize;
  *crSize = alpha ? (int32_t)ProResChainU16(c, 6) : rest;
  *alphaSize = alpha ? rest - *crSize : 0;
  if (*crSize < 0 || *alphaSize < 0) return 0;
  return header;
}

namespace {

// Counts trailing zeros, so it is exact for powers of two only; the block counts passed here are
// 2, 4, 8, 16 or 32.
inline int Log2(int v) { return std::countr_zero((unsigned)v); }

// The size bytes at the cursor: in place when the piece holds them, else a copy kept in
// holder.
const uint8_t *ComponentBytes(const ProResByteChain &cursor, int32_t size, std::unique_ptr<uint8_t[]> &holder) {
  // The returned pointer is valid only while both holder and the source chain live, since it may
  // refer to either.
  if (cursor.length >= (uint64_t)size) return cursor.data;
  holder.reset(new uint8_t[size > 0 ? size : 1]);
  ProResChainCopy(cursor, holder.get(), (uint64_t)size);
  return holder.get();
}

}  // namespace

// Decodes one slice and writes its pixels. The result tells whether the alpha is known to be
// opaque: true without an alpha channel, the alpha decoder's answer when it runs, and false when
// alpha exists but is not decoded.
bool ProResDecodeSlice(ProResDequantTable *table, ProResSlice *slice) {
  int32_t scale, lumaSize, cbSize, crSize, alphaSize;
  const int32_t header = ProResParseSliceHeader(slice, &scale, &lumaSize, &cbSize, &crSize, &alphaSize);
  if (header == 0) return false;
  const ProResPictureContext &pic = *slice->picture;
  // Neighbouring slices often share a scale, so the products are rebuilt only when it changes. The
  // cache does not remember which matrices it used; ProResDecodeRow resets it for that reason.
  if (table->scale != scale) {
    for (int i = 0; i < 64; ++i) {
      // Only the low 16 bits are kept, matching the 16-bit multiply in the kernels.
      table->luma[i] = (int16_t)(uint16_t)(pic.lumaMatrix[i] * scale);
      table->chroma[i] = (int16_t)(uint16_t)(pic.chromaMatrix[i] * scale);
    }
    table->scale = scale;
  }
  const int n = slice->macroblocks;  // 1, 2, 4 or 8, as the jobs were built
  const int u = pic.hshift, v = pic.vshift;
  // A block shrinks with the output scale: 64 values at full size, 16 when both directions are
  // halved.
  const int blockShift = 6 - u - v;
  const int b = 1 << blockShift;
  const int chromaPerMb = pic.blocksPerMacroblock - 4;
  // Block counts are per component for chroma: with 8 blocks per macroblock and n = 8 there are 32
  // luma, 16 Cb and 16 Cr blocks.
  const int lumaBlocks = 4 * n, chromaBlocks = chromaPerMb * n / 2;
  // Sized for the largest slice, 8 macroblocks of 12 full blocks, while samples holds a single
  // macroblock.
  alignas(16) int16_t coefs[8 * 12 * 64];
  alignas(16) int16_t samples[12 * 64];
  // Clears just the part this slice uses, so positions that get no coefficient read as zero.
  std::memset(coefs, 0, sizeof(int16_t) * (size_t)(lumaBlocks + 2 * chromaBlocks) * b);
  int16_t *chroma = coefs + lumaBlocks * b;

  ProResByteChain cursor = ProResChainAdvance(slice->cursor, (uint64_t)header);
  const int32_t sizes[3] = {lumaSize, cbSize, crSize};
  // Cb and Cr blocks alternate in one array: Cr starts one block later and both step by two
  // blocks, hence blockShift + 1. The transform loop can then walk a macroblock's chroma blocks in
  // sequence.
  for (int comp = 0; comp < 3; ++comp) {
    std::unique_ptr<uint8_t[]> holder;
    const uint8_t *bytes = ComponentBytes(cursor, sizes[comp], holder);
    if (comp == 0)
      ProResDecodeComponent(bytes, (uint64_t)sizes[comp], coefs, Log2(lumaBlocks), pic.coefficientsPerBlock,
                            blockShift, pic.scanTable);
    else
      ProResDecodeComponent(bytes, (uint64_t)sizes[comp], chroma + (comp == 2 ? b : 0), Log2(chromaBlocks),
                            pic.coefficientsPerBlock, blockShift + 1, pic.scanTable);
    // Moves by the declared size, not by what the entropy decoder consumed, so each component
    // starts at its own place.
    cursor = ProResChainAdvance(cursor, (uint64_t)sizes[comp]);
  }

  const ProResAlphaSetup *alpha = pic.alphaSetup;
  bool result = !alpha || alpha->type == 0;
  if (slice->alphaOutput && alpha && alpha->decode) {
    std::unique_ptr<uint8_t[]> holder;
    ProResBitReader reader;
    ProResBitReaderInit(&reader, ComponentBytes(cursor, alphaSize, holder), (uint64_t)alphaSize);
    // Alpha is decoded at full size even for a reduced picture, so the row count is scaled back
    // up: 8 output rows at v = 1 are 16 alpha rows.
    result = alpha->decode(&reader, slice->alphaOutput, slice->alphaRowBytes, 16 * n, slice->rows << v);
  }

  const ProResConverter &conv = *pic.converter;
  const uint8_t *alphaPtr = (const uint8_t *)slice->alphaOutput;
  const int alphaStep = alpha ? 16 * alpha->size : 0;
  // One macroblock at a time is transformed into samples and handed to the writer, which must
  // finish with them before the next round overwrites the array.
  for (int m = 0; m < n; ++m) {
    for (int k = 0; k < 4; ++k)
      pic.inverseTransform(coefs + (4 * m + k) * b, samples + k * b, pic.outputPrecision, table->luma);
    for (int k = 0; k < chromaPerMb; ++k)
      pic.inverseTransform(chroma + (chromaPerMb * m + k) * b, samples + (4 + k) * b, pic.outputPrecision,
                           table->chroma);
    slice->writer(slice->output + (ptrdiff_t)m * conv.columnBytes, samples, slice->outputRowBytes, slice->rows,
                  alphaPtr ? alphaPtr + m * alphaStep : nullptr, slice->alphaRowBytes, pic.matrixCode,
                  pic.colourMatrix);
  }
  return result;
}

// ---- slice-row jobs ----

namespace {

// Grows a 16-byte aligned buffer to at least bytes; false when it cannot.
bool Reserve(uint8_t *&buffer, size_t &capacity, size_t bytes) {
  // Growing discards the old contents, so callers reserve before they fill. When allocation fails,
  // the old buffer and capacity stay valid.
  if (bytes <= capacity) return true;
  uint8_t *fresh = (uint8_t *)::operator new(bytes, std::align_val_t(16), std::nothrow);
  if (!fresh) return false;
  if (buffer) ::operator delete(buffer, std::align_val_t(16));
  buffer = fresh;
  capacity = bytes;
  return true;
}

// Resets pointer and capacity together, which leaves the pair ready for another Reserve.
void FreeBuffer(uint8_t *&buffer, size_t &capacity) {
  if (buffer) ::operator delete(buffer, std::align_val_t(16));
  buffer = nullptr;
  capacity = 0;
}

}  // namespace

// Runs on a pool thread and touches only its own worker's buffers and its own job. It chooses
// where the writers put pixels, gives the slices of the row their output positions, decodes them,
// and lets the converter finish the row.
void ProResDecodeRow(ProResDecodeWorker *worker, ProResSliceJob *job) {
  job->rowOk = true;
  if (job->sliceCount <= 0) return;
  const int32_t rows = job->slices[0].rows;
  // Rows wholly below the picture or the destination were given a height of 0 and need no work.
  if (rows <= 0) return;
  const ProResPictureContext &pic = *job->slices[0].picture;
  const ProResConverter &conv = *pic.converter;
  uint8_t *out;
  int32_t pitch;
  // A direct converter writes straight into the destination; otherwise the row is collected in the
  // worker's buffer, 16 lines high, and converted at the end.
  if (conv.direct) {
    out = job->destinationRow;
    pitch = pic.destinationRowBytes;
  } else {
    pitch = conv.columnBytes * job->macroblockWidth;
    if (!Reserve(worker->rowBuffer, worker->rowCapacity, (size_t)pitch * 16)) {
      job->rowOk = false;
      job->failed = true;
      return;
    }
    worker->rowPitch = pitch;
    out = worker->rowBuffer;
  }
  // Start address, pitch and column width are combined because a macroblock's position depends on
  // all three: a column width of 40 bytes would put the second macroblock off a 16-byte boundary
  // even in an aligned buffer.
  const bool aligned = (((uintptr_t)out | (uintptr_t)(uint32_t)pitch | (uintptr_t)(uint32_t)conv.columnBytes) & 15) == 0;
  const ProResMacroblockWriter writer = aligned ? conv.writeAligned : conv.writeUnaligned;

  const ProResAlphaSetup *alpha = pic.alphaSetup;
  const bool decodeAlpha = alpha && alpha->decode && alpha->size > 0;
  const int32_t alphaColumn = decodeAlpha ? 16 * alpha->size : 0;
  int32_t alphaPitch = 0;
  if (decodeAlpha) {
    // With direct output the writer consumes the alpha slice by slice, so room for the widest
    // slice, 8 macroblocks, is reused. A buffered row must keep the alpha of its whole width until
    // the finishing step.
    const int32_t columns = conv.direct ? 8 : job->macroblockWidth;
    if (!Reserve(worker->alphaBuffer, worker->alphaCapacity, (size_t)16 * columns * alphaColumn)) {
      job->rowOk = false;
      job->failed = true;
      return;
    }
    alphaPitch = columns * alphaColumn;
    worker->alphaPitch = alphaPitch;
  }

  int32_t before = 0;
  for (int32_t i = 0; i < job->sliceCount; ++i) {
    ProResSlice &s = job->slices[i];
    s.writer = writer;
    // Slices can differ in width, so the position comes from the macroblocks counted so far, not
    // from the slice index.
    s.output = out + (ptrdiff_t)conv.columnBytes * before;
    s.outputRowBytes = pitch;
    if (!decodeAlpha) {
      s.alphaOutput = nullptr;
      s.alphaRowBytes = 0;
    } else if (conv.direct) {
      s.alphaOutput = worker->alphaBuffer;
      s.alphaRowBytes = alphaColumn * s.macroblocks;
    } else {
      s.alphaOutput = worker->alphaBuffer + (ptrdiff_t)alphaColumn * before;
      s.alphaRowBytes = alphaPitch;
    }
    before += s.macroblocks;
  }
  // Scales are at least 1, so 0 never matches and the first slice rebuilds the table. The worker
  // may last have served a picture with other matrices.
  worker->dequantCache.scale = 0;
  bool ok = true;
  // The combining operator does not short-circuit, so later slices are decoded even after one
  // returns false.
  for (int32_t i = 0; i < job->sliceCount; ++i) ok &= ProResDecodeSlice(&worker->dequantCache, &job->slices[i]);
  job->rowOk = ok;
  // Streaming stores are weakly ordered; the fence makes them visible before this job is reported
  // done.
  if (conv.needsStoreFence) _mm_sfence();
  ProResFinishSliceRow(&conv, worker->rowBuffer, pitch, worker->alphaBuffer, alphaPitch, job->destinationRow,
                       pic.destinationRowBytes, pic.width >> pic.hshift, rows, pic.matrixCode, pic.colourMatrix);
}

// Turns the size table behind the picture header into slice cursors. Slice data follows the table
// without gaps, so each start is the sum of the sizes before it and the slices must be visited in
// order.
void ProResBuildSliceJobs(const ProResPictureLayout &layout, ProResSliceJob *jobs, ProResSlice *slices) {
  const ProResPictureContext &pic = *layout.picture;
  const ProResByteChain index = ProResChainAdvance(pic.cursor, (uint64_t)layout.headerBytes);
  ProResByteChain cursor = ProResChainAdvance(index, 2 * (uint64_t)layout.sliceCount);
  uint64_t remaining = ProResChainRemaining(cursor);
  const int32_t pictureRows = pic.lines >> pic.vshift;
  int32_t covered = 0;
  int32_t sliceIndex = 0;
  for (int32_t r = 0; r < layout.macroblockHeight; ++r) {
    // The last row may be short: 1080 lines at full height give 67 rows of 16 and one of 8. A
    // shorter destination cuts it further, down to 0 but not below.
    const int32_t rows = std::max(0, std::min({16 >> pic.vshift, pictureRows - covered, pic.destinationRows - covered}));
    ProResSliceJob &job = jobs[r];
    job.slices = slices + sliceIndex;
    job.sliceCount = layout.slicesPerRow;
    job.macroblockWidth = layout.macroblockWidth;
    job.destinationRow = pic.destination + (ptrdiff_t)covered * pic.destinationRowBytes;
    job.rowOk = true;
    job.failed = false;
    int32_t width = layout.sliceWidth;
    int32_t left = layout.macroblockWidth;
    // The slice width is halved until it fits the macroblocks left and is not raised again within
    // the row. A row of 45 macroblocks with slice width 8 gives five slices of 8, then one of 4
    // and one of 1.
    for (int32_t i = 0; i < layout.slicesPerRow; ++i, ++sliceIndex) {
      while (width > left && width > 1) width >>= 1;
      ProResSlice &s = slices[sliceIndex];
      s = ProResSlice();
      s.cursor = cursor;
      const uint64_t entry = ProResChainU16(index, 2 * (uint64_t)sliceIndex);
      // Clipping to the bytes left keeps the later cursors inside the chain, even for a size that
      // is too large.
      s.size = (int32_t)std::min(entry, remaining);
      s.macroblocks = width;
      s.rows = rows;
      s.picture = &pic;
      cursor = ProResChainAdvance(cursor, (uint64_t)s.size);
      remaining -= (uint64_t)s.size;
      left -= width;
    }
    covered += rows;
  }
}

// Adds to *intact instead of setting it, so the caller starts from zero and can sum two fields.
// Counting stops at the first slice that does not fit: with 100 bytes left and sizes 60 and 50,
// one slice is counted and the result is false.
bool ProResCountIntactSlices(const ProResPictureLayout &layout, int32_t *intact) {
  const ProResByteChain &start = layout.picture->cursor;
  const uint64_t available = ProResChainRemaining(start);
  const uint64_t table = (uint64_t)layout.headerBytes + 2 * (uint64_t)layout.sliceCount;
  // The size table itself must be present before its entries are read.
  if (table > available) return false;
  const ProResByteChain index = ProResChainAdvance(start, (uint64_t)layout.headerBytes);
  uint64_t left = available - table;
  for (int32_t i = 0; i < layout.sliceCount; ++i) {
    const uint64_t entry = ProResChainU16(index, 2 * (uint64_t)i);
    if (entry > left) return false;
    left -= entry;
    ++*intact;
  }
  return true;
}

// ---- decoder ----

namespace {

// The chain cut to its first n bytes, its pieces kept in store.
ProResByteChain LimitChain(const ProResByteChain &chain, uint64_t n, std::vector<ProResByteChain> &store) {
  store.clear();
  // Cutting pieces of 10, 10 and 10 bytes to 15 stores pieces of 10 and 5.
  for (const ProResByteChain *p = &chain; p && n > 0; p = p->next) {
    const uint64_t take = std::min(p->length, n);
    store.push_back(ProResByteChain{p->data, take, nullptr});
    n -= take;
  }
  if (store.empty()) return ProResByteChain{};
  // Links are set only after the last push, because a growing vector moves its elements and would
  // leave earlier links dangling. The returned head points into store, which must stay unchanged
  // while the chain is in use.
  for (size_t i = 0; i + 1 < store.size(); ++i) store[i].next = &store[i + 1];
  return store[0];
}

void *MakeWorker() { return new (std::nothrow) ProResDecodeWorker; }

void FreeWorker(void *context) {
  ProResDecodeWorker *w = (ProResDecodeWorker *)context;
  FreeBuffer(w->rowBuffer, w->rowCapacity);
  FreeBuffer(w->alphaBuffer, w->alphaCapacity);
  delete w;
}

void RunJob(void *context, void *job) { ProResDecodeRow((ProResDecodeWorker *)context, (ProResSliceJob *)job); }

const ProResPoolKind kDecodePool = {sizeof(ProResSliceJob), MakeWorker, FreeWorker, RunJob};

struct ModeScale {
  int32_t hshift, vshift;
};
// Indexed by mode, from 1 to 11; entry 0 is filler. The shifts are for a progressive frame, and
// the driver takes one vertical halving off for interlaced material above mode 1.
constexpr ModeScale kModes[12] = {{0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1},
                                  {1, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}};

}  // namespace

// A count of 0 or less means one thread per processor as reported by the platform layer, and 64 is
// the upper limit in either case.
ProResDecoder *ProResDecoderInit(int32_t threadCount, ProResStartHook startHook) {
  if (threadCount <= 0) threadCount = ProResProcessorCount();
  threadCount = std::min(threadCount, 64);
  ProResDecoder *d = new (std::nothrow) ProResDecoder;
  if (!d) return nullptr;
  d->startHook = startHook;
  d->hasAvx = ProResHasAvx();
  d->pool = ProResPoolCreate(threadCount, &d->startHook, &kDecodePool);
  if (!d->pool) {
    delete d;
    return nullptr;
  }
  return d;
}

void ProResDecoderFree(ProResDecoder *d) {
  if (!d) return;
  // The pool was given the address of d->startHook, so it has to go before the decoder.
  ProResPoolDestroy(d->pool);
  delete d;
}

int32_t ProResDecodeFrameDriver(ProResDecoder *decoder, const ProResByteChain &frame,
                                const ProResPixelBuffer *destination, int32_t mode, bool skipAlpha,
                                bool *alphaOpaque) {
  return ProResDecodeFrameWithConverter(decoder, frame, destination, mode, skipAlpha, alphaOpaque, nullptr);
}

// Validates everything it can before the first pixel is written, then returns the frame's own size
// in bytes on success or a status code. A given converter replaces the selection step, but still
// needs both writers.
int32_t ProResDecodeFrameWithConverter(ProResDecoder *decoder, const ProResByteChain &frame,
                                       const ProResPixelBuffer *destination, int32_t mode, bool skipAlpha,
                                       bool *alphaOpaque, const ProResConverter *given) {
  if (!decoder || !destination || !destination->base) return PR_BAD_ARGUMENT;
  // Cleared first, so a frame refused early reports no slices instead of the previous frame's
  // counts.
  decoder->lastSlices = decoder->lastIntactSlices = 0;
  const uint64_t available = ProResChainRemaining(frame);
  const uint32_t frameSize = ProResChainU32(frame, 0);
  // The size is also the return value, so it must fit a signed 32-bit integer.
  if (frameSize > available || frameSize <= 20 || frameSize > (uint32_t)INT32_MAX) return PR_DECODE_MALFORMED;
  // Nothing past the frame's own size is read.
  ProResByteChain frameOnly;
  try {
    frameOnly = LimitChain(frame, frameSize, decoder->pieces);
  } catch (const std::bad_alloc &) {
    return PR_DECODE_RESOURCES;
  }
  // The frame header is read from offset 0 when bytes 4 and 5 are 0x01 and 0x12, otherwise from
  // offset 8.
  const ProResByteChain headerAt =
      ProResChainAdvance(frameOnly, ProResChainByte(frameOnly, 4) == 0x01 && ProResChainByte(frameOnly, 5) == 0x12 ? 0 : 8);
  ProResFrameHeader header;
  const int32_t headerSize = ProResParseFrameHeader(&header, headerAt);
  if (headerSize == 0) return PR_DECODE_MALFORMED;
  const ProResByteChain pictures = ProResChainAdvance(headerAt, (uint64_t)headerSize);
  // Checked before mode is used as an index into kModes.
  if (mode < 1 || mode > 11) return PR_DECODE_UNSUPPORTED;
  const int32_t hshift = kModes[mode].hshift, vshift = kModes[mode].vshift;

  // The destination must hold the decoded picture; writers write whole macroblock columns.
  int64_t w = header.width >> hshift;
  if (destination->rowHook) w = w * 4 / 3;
  if (destination->width < w || destination->height < (header.height >> vshift)) return PR_DECODE_DEST_TOO_SMALL;
  const uint32_t format = destination->pixelFormat;
  const int64_t bpp = ProResBytesPerPixel(format), divisor = ProResPixelDivisor(format);
  if (destination->rowBytes < bpp * w / std::max<int64_t>(divisor, 1)) return PR_DECODE_DEST_TOO_SMALL;
  // Writers fill whole 16-pixel columns, so a width of 1910 needs rows of 1920 pixels, or 960 at
  // half width.
  if ((header.width & 15) != 0 && format != PR_FMT_V210 &&
      destination->rowBytes < bpp * ((((int64_t)header.width + 15) & ~15) >> hshift))
    return PR_DECODE_DEST_TOO_SMALL;

  const bool interlaced = header.interlaceMode != 0;
  ProResPictureContext pic[2];
  ProResPictureContext &first = pic[0];
  first.cursor = pictures;
  first.destination = destination->base;
  first.destinationRows = destination->height;
  first.destinationRowBytes = destination->rowBytes;
  first.width = header.width;
  first.lines = header.height;
  first.hshift = hshift;
  // A reduced interlaced decode uses a single field, which already has half the lines. Mode 6 thus
  // halves only the width of that field and still ends at half the frame height.
  first.vshift = interlaced && mode != 1 ? vshift - 1 : vshift;
  first.chromaFormat = header.chromaFormat;
  first.blocksPerMacroblock = header.chromaFormat == 3 ? 12 : 8;
  first.scanTable = ProResScanTable(header.interlaceMode, hshift);
  // Coefficients beyond the reduced block are not kept: 16 at half size in both directions, and
  // mode 7 cuts those to 4.
  first.coefficientsPerBlock = (64 >> (hshift + first.vshift)) / (mode == 7 ? 4 : 1);
  if (first.coefficientsPerBlock < 1) first.coefficientsPerBlock = 1;

  ProResAlphaSetup alpha;
  ProResSelectAlphaDecoder(&alpha, header.alphaType, format, skipAlpha);
  ProResConverter converter;
  if (given) {
    converter = *given;
  } else {
    ProResSelectConverter(&converter, destination, header.chromaFormat, hshift, first.vshift, alpha.decode != nullptr);
    if (converter.status != 0) return converter.status;
  }
  if (!converter.writeUnaligned || !converter.writeAligned) return PR_DECODE_NO_WRITER;
  first.alphaSetup = &alpha;
  first.converter = &converter;
  first.inverseTransform = ProResSelectInverseTransform(hshift, first.vshift, decoder->hasAvx);
  if (!first.inverseTransform) return PR_DECODE_UNSUPPORTED;
  first.outputPrecision = ProResWorkingPrecision(converter.writtenFormat);
  const int32_t mc = header.matrixCoefficients;
  // Codes other than 1, 6 and 9 fall back on the frame height: below 720 lines gives 6, otherwise
  // 1.
  first.matrixCode = (mc == 1 || mc == 6 || mc == 9) ? mc : header.height < 720 ? 6 : 1;
  first.lumaMatrix = header.loadLumaMatrix ? header.lumaMatrix : ProResFlatMatrix();
  // Without its own matrix chroma follows luma, including a luma matrix loaded from the header;
  // the flat matrix applies only when neither is present.
  first.chromaMatrix = header.loadChromaMatrix ? header.chromaMatrix : first.lumaMatrix;
  first.colourMatrix = destination->colourMatrix;
  if (!first.scanTable) return PR_DECODE_UNSUPPORTED;

  ProResPictureLayout layouts[2];
  int pictureCount = 1;
  bool wholeFrame = true;
  if (!interlaced) {
    // Modes 3 to 5 select a field, which a progressive frame does not have.
    if (mode >= 3 && mode <= 5) return PR_DECODE_UNSUPPORTED;
    ProResParsePictureHeader(&layouts[0], &first);
  } else if (header.interlaceMode == 1 || header.interlaceMode == 2) {
    const bool firstIsTop = header.interlaceMode == 1;
    const ProResByteChain second = ProResChainAdvance(pictures, ProResPictureSize(pictures));
    if (mode == 1) {
      if (2 * (int64_t)destination->rowBytes > INT32_MAX) return PR_DECODE_DEST_TOO_SMALL;
      // Copied only now, when the shared settings are complete; the lines below change what
      // differs between the fields.
      pic[1] = first;
      ProResPictureContext &top = firstIsTop ? pic[0] : pic[1];
      ProResPictureContext &bottom = firstIsTop ? pic[1] : pic[0];
      // The fields are woven into alternate rows: the bottom field starts one row down and both
      // use twice the pitch. With an odd height the top field gets the extra line, so 5 rows split
      // into 3 and 2.
      top.lines = (header.height + 1) / 2;
      top.destinationRows = (destination->height + 1) / 2;
      bottom.destination = destination->base + destination->rowBytes;
      bottom.lines = header.height / 2;
      bottom.destinationRows = destination->height / 2;
      top.destinationRowBytes = bottom.destinationRowBytes = 2 * destination->rowBytes;
      // The second picture in the stream belongs to pic[1], whichever field it is.
      pic[1].cursor = second;
      ProResParsePictureHeader(&layouts[0], &pic[0]);
      ProResParsePictureHeader(&layouts[1], &pic[1]);
      pictureCount = 2;
    } else {
      // Mode 3 asks for the top field and mode 4 for the bottom; the remaining reduced modes take
      // whichever is coded first.
      const bool wantTop = mode == 3 ? true : mode == 4 ? false : firstIsTop;
      first.lines = wantTop ? (header.height + 1) / 2 : header.height / 2;
      if (wantTop != firstIsTop) first.cursor = second;
      ProResParsePictureHeader(&layouts[0], &first);
      wholeFrame = false;
    }
  } else {
    return PR_DECODE_UNSUPPORTED;
  }
  size_t jobCount = 0, sliceCount = 0;
  for (int i = 0; i < pictureCount; ++i) {
    if (layouts[i].macroblockHeight == 0 || layouts[i].sliceCount == 0) return PR_DECODE_MALFORMED;
    jobCount += (size_t)layouts[i].macroblockHeight;
    sliceCount += (size_t)layouts[i].sliceCount;
  }
  // A slice table or slices reaching past the frame's end: a damaged frame, refused
  // before anything is written.
  bool intact = true;
  int32_t intactSlices = 0;
  for (int i = 0; i < pictureCount; ++i) intact &= ProResCountIntactSlices(layouts[i], &intactSlices);
  // Stored before the refusal below, so the counts can still be read for a damaged frame.
  decoder->lastSlices = (int32_t)sliceCount;
  decoder->lastIntactSlices = intactSlices;
  if (!intact) return PR_DECODE_MALFORMED;
  try {
    // Both vectors reach their final size before jobs are built, because jobs hold pointers into
    // slices.
    decoder->jobs.resize(jobCount);
    decoder->slices.resize(sliceCount);
  } catch (const std::bad_alloc &) {
    return PR_DECODE_RESOURCES;
  }
  ProResBuildSliceJobs(layouts[0], decoder->jobs.data(), decoder->slices.data());
  if (pictureCount == 2)
    ProResBuildSliceJobs(layouts[1], decoder->jobs.data() + layouts[0].macroblockHeight,
                         decoder->slices.data() + layouts[0].sliceCount);

  if (ProResPoolRun(decoder->pool, decoder->jobs.data(), (int32_t)jobCount) != 0) return PR_DECODE_RESOURCES;
  bool opaque = true, failed = false;
  for (size_t i = 0; i < jobCount; ++i) {
    // A false rowOk only clears the opacity answer, while failed marks a buffer that could not be
    // allocated and fails the call.
    opaque &= decoder->jobs[i].rowOk;
    failed |= decoder->jobs[i].failed;
  }
  if (failed) return PR_DECODE_RESOURCES;
  // A single decoded field says nothing about the other one, so a frame with alpha is then
  // reported as not opaque.
  if (alphaOpaque) *alphaOpaque = header.alphaType == 0 ? true : wholeFrame ? opaque : false;
  return (int32_t)frameSize;
}
