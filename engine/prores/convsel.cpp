/*
 * Chooses the functions that write decoded macroblocks for one frame, and finishes slice rows once
 * they are written. The selection fills a converter that either writes the destination directly
 * or, for "v210" and for RGB from 4:2:2, writes intermediate rows in another format. The finishing
 * step reads the same converter to turn those rows into the destination format, mend chroma and
 * call the row hook. The writers may be used only when the selection left status at 0.
 */
#include "prores/convsel.h"

#include <cstring>

#include "foundation/cpufeat.h"
#include "prores/v210.h"
#include "prores/v210_avx2.h"
#include "prores/w422.h"
#include "prores/wrgb.h"
#include "prores/wyuv.h"

namespace {

constexpr int32_t kNoWriter = -1;
constexpr int32_t kDestinationTooSmall = -4;

bool IsRgb(uint32_t f) {
  return f == PR_FMT_ARGB32 || f == PR_FMT_BGRA || f == PR_FMT_R10K || f == PR_FMT_B64A ||
         f == PR_FMT_L302 || f == PR_FMT_N302 || f == PR_FMT_R210;
}

struct WriterPair {
  ProResMacroblockWriter aligned, unaligned;
};

// RGB writers of 4:4:4 frames by destination format and alpha choice.
WriterPair Rgb444(uint32_t f, bool alpha) {
  switch (f) {
    case PR_FMT_ARGB32:
      return alpha ? WriterPair{ProResWriteArgb32From444Alpha, ProResWriteArgb32From444AlphaU}
                   : WriterPair{ProResWriteArgb32From444, ProResWriteArgb32From444U};
    case PR_FMT_BGRA:
      return alpha ? WriterPair{ProResWriteBgraFrom444Alpha, ProResWriteBgraFrom444AlphaU}
                   : WriterPair{ProResWriteBgraFrom444, ProResWriteBgraFrom444U};
    case PR_FMT_B64A:
      return alpha ? WriterPair{ProResWriteB64aFrom444Alpha, ProResWriteB64aFrom444AlphaU}
                   : WriterPair{ProResWriteB64aFrom444, ProResWriteB64aFrom444U};
    case PR_FMT_R10K:
      return {ProResWriteR10kFrom444, ProResWriteR10kFrom444U};
    case PR_FMT_R210:
      return {ProResWriteR210From444, ProResWriteR210From444U};
    case PR_FMT_N302:
      return {ProResWriteN302From444, ProResWriteN302From444U};
    // A null pair isn't a failure yet: the caller then tries the YUV writers.
    default:
      return {nullptr, nullptr};
  }
}

// Writers of 4:2:2 frames by written format; *streams tells whether they use streaming
// stores.
WriterPair Deep422(const ProResConverter& c, int32_t* streams) {
  const bool alpha = c.hasAlpha;
  *streams = 0;
  switch (c.writtenFormat) {
    case PR_FMT_W216:
      return {ProResWriteW216From422, ProResWriteW216From422};
    case PR_FMT_V216:
      // The streaming writer is used only where the rows aren't read back straight away: the RGB
      // conversion reads the intermediate rows, and a row hook is handed the destination.
      if (c.direct && !c.destination->rowHook) {
        *streams = 1;
        return {ProResWriteV216From422, ProResWriteV216From422U};
      }
      return {ProResWriteV216From422Cached, ProResWriteV216From422Cached};
    case PR_FMT_Y416:
      *streams = 1;
      return alpha ? WriterPair{ProResWriteY416From422Alpha, ProResWriteY416From422AlphaU}
                   : WriterPair{ProResWriteY416From422, ProResWriteY416From422U};
    case PR_FMT_R4FL:
      *streams = 1;
      return alpha ? WriterPair{ProResWriteR4flFrom422Alpha, ProResWriteR4flFrom422AlphaU}
                   : WriterPair{ProResWriteR4flFrom422, ProResWriteR4flFrom422U};
    default:
      return {nullptr, nullptr};
  }
}

// Copying through memcpy puts no alignment demand on p.
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Chroma of "y416" pixels (A, Y, Cb, Cr as 16-bit words) at the macroblock seams. The
// last pixel of an even width has no next pair inside the picture: it takes its own
// pair's chroma, that of the pixel before it.
void MendY416(uint8_t* d, int32_t rowBytes, int32_t width, int32_t rows) {
  // Counts the block boundaries that have a pixel to their right: width 33 gives 2, at pixels 15
  // and 31, while width 32 gives 1 and leaves pixel 31 to the last-pixel rule below.
  const int32_t seams = (width - 1) / 16;
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* row = d + int64_t(y) * rowBytes;
    for (int32_t k = 0; k < seams; ++k) {
      uint8_t* p = row + 8 * (16 * k + 15);
      // Offsets 4 and 6 are Cb and Cr. The seam pixel takes the rounded mean of its two
      // neighbours, so 100 and 103 give 102; its alpha and luma stay as they are.
      for (int c = 4; c <= 6; c += 2)
        Store16(p + c, uint16_t((uint32_t(Load16(p - 8 + c)) + Load16(p + 8 + c) + 1) >> 1));
    }
    // Copies Cb and Cr together. An odd width ends on a pixel that starts a pair and has chroma of
    // its own, so it needs no copy.
    if (width % 2 == 0 && width >= 2) std::memcpy(row + 8 * (width - 1) + 4, row + 8 * (width - 2) + 4, 4);
  }
}

// Chroma of "r4fl" pixels (A, Y, Cb, Cr as floats) at the macroblock seams, and of the
// last pixel of an even width as for "y416".
void MendR4fl(uint8_t* d, int32_t rowBytes, int32_t width, int32_t rows) {
  ProResRoundNearest nearest;
  const int32_t seams = (width - 1) / 16;
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* row = d + int64_t(y) * rowBytes;
    for (int32_t k = 0; k < seams; ++k) {
      uint8_t* p = row + 16 * (16 * k + 15);
      // The same mean in floats, with Cb at byte 8 and Cr at byte 12, and without the integer
      // version's rounding term.
      for (int c = 8; c <= 12; c += 4) {
        float l, r;
        std::memcpy(&l, p - 16 + c, 4);
        std::memcpy(&r, p + 16 + c, 4);
        const float m = (l + r) * 0.5f;
        std::memcpy(p + c, &m, 4);
      }
    }
    if (width % 2 == 0 && width >= 2) std::memcpy(row + 16 * (width - 1) + 8, row + 16 * (width - 2) + 8, 8);
  }
}

}  // namespace

// A "v210" destination and its "w216" intermediate rows both give 10, so the two codes are
// interchangeable here.
int32_t ProResWorkingPrecision(uint32_t f) {
  if (f == PR_FMT_2VUY || f == PR_FMT_R408 || f == PR_FMT_V408 || f == PR_FMT_Y408) return 8;
  if (f == PR_FMT_W216 || f == PR_FMT_V210) return 10;
  return 13;
}

// "v210" gives 0 because it is not a written format: its rows are written as "w216" and packed
// later.
int32_t ProResWrittenBytesPerPixel(uint32_t f) {
  switch (f) {
    case PR_FMT_2VUY:
    case PR_FMT_YUVS:
      return 2;
    case PR_FMT_ARGB32:
    case PR_FMT_BGRA:
    case PR_FMT_R10K:
    case PR_FMT_L302:
    case PR_FMT_N302:
    case PR_FMT_R210:
    case PR_FMT_R408:
    case PR_FMT_V216:
    case PR_FMT_V408:
    case PR_FMT_W216:
    case PR_FMT_Y408:
      return 4;
    case PR_FMT_B64A:
    case PR_FMT_B64V:
    case PR_FMT_Y416:
      return 8;
    case PR_FMT_R4FL:
      return 16;
    default:
      return 0;
  }
}

ProResConverter* ProResSelectConverter(ProResConverter* c, const ProResPixelBuffer* destination,
                                       int32_t chromaFormat, int32_t hshift, int32_t vshift,
                                       bool hasAlpha) {
  *c = ProResConverter{};
  c->destination = destination;
  c->chromaFormat = chromaFormat;
  c->hasAlpha = hasAlpha;
  // Set first so that an early return below reports a missing writer unless it stores another
  // status.
  c->status = kNoWriter;
  if (!destination) return c;
  const uint32_t f = destination->pixelFormat;
  if (f == PR_FMT_V210) {
    c->writtenFormat = PR_FMT_W216;
  } else if (chromaFormat == 2 && IsRgb(f)) {
    c->writtenFormat = PR_FMT_V216;
  } else {
    c->writtenFormat = f;
    c->direct = true;
  }
  // Follows the written format, not the destination's: a "v210" frame at full size has "w216"
  // columns of 16 * 4 = 64 bytes. The upper bound on the shift keeps a column at least one pixel
  // wide.
  if (hshift >= 0 && hshift <= 4) c->columnBytes = (16 >> hshift) * ProResWrittenBytesPerPixel(c->writtenFormat);

  // Reduced scales: only the 8-bit "2vuy", "r408" and "y408" writers read smaller blocks;
  // every other writer reads full-size blocks and has no reduced form.
  if (hshift != 0 || vshift != 0) {
    if (f != PR_FMT_2VUY && f != PR_FMT_R408 && f != PR_FMT_Y408) return c;
    const ProResYuvWriters y = ProResSelectYuvWriters(f, chromaFormat, hasAlpha, hshift, vshift);
    if (!y.unaligned) return c;
    c->writeAligned = y.aligned;
    c->writeUnaligned = y.unaligned;
    c->status = 0;
    return c;
  }
  WriterPair w{nullptr, nullptr};
  int32_t streams = 0;
  if (chromaFormat == 2) {
    // A 4:2:2 frame bound for RGB needs a conversion of its intermediate rows, which
    // "l302" does not have.
    if (!c->direct && IsRgb(f) && !ProResConvertV216ToRgb(f, hasAlpha)) return c;
    w = Deep422(*c, &streams);
  } else if (chromaFormat == 3) {
    w = Rgb444(f, hasAlpha);
    // Set before it is known whether an RGB writer exists; the fallback below clears it again.
    streams = 1;
  }
  if (!w.unaligned) {
    // Asking by writtenFormat makes a 4:4:4 frame bound for "v210" come out as "w216" rows, ready
    // for the packer.
    const ProResYuvWriters y = ProResSelectYuvWriters(c->writtenFormat, chromaFormat, hasAlpha);
    w = {y.aligned, y.unaligned};
    streams = 0;
  }
  if (!w.unaligned) return c;
  // Tested only after a writer is found, so a missing writer is reported ahead of a short row. The
  // writers aren't stored yet, which leaves them null on this failure.
  if (f == PR_FMT_V210 && destination->rowBytes < ProResV210RowBytes(destination->width)) {
    c->status = kDestinationTooSmall;
    return c;
  }
  c->writeAligned = w.aligned;
  c->writeUnaligned = w.unaligned;
  c->needsStoreFence = streams;
  c->status = 0;
  return c;
}

// The order matters: conversion first, then mending, then the hook, so that the hook sees finished
// pixels. Without a converter, a destination or a positive size it does nothing, and the hook
// isn't called either.
void ProResFinishSliceRow(const ProResConverter* c, const uint8_t* rowBuffer,
                          int32_t rowBufferBytes, const void* alphaRows, int32_t alphaRowBytes,
                          uint8_t* destination, int32_t destinationRowBytes, int32_t width,
                          int32_t rows, int32_t matrixCode, const void* colourMatrix) {
  (void)colourMatrix;
  if (!c || !c->destination || width < 1 || rows < 1) return;
  const uint32_t f = c->destination->pixelFormat;
  if (!c->direct) {
    if (f == PR_FMT_V210) {
      (CpuFeatures & CPU_AVX2 ? ProResPackV210Avx2 : ProResPackV210)(rowBuffer, rowBufferBytes, destination,
                                                                  destinationRowBytes, width, rows);
    } else if (ProResRowConverter conv = ProResConvertV216ToRgb(f, c->hasAlpha)) {
      conv(rowBuffer, rowBufferBytes, alphaRows, alphaRowBytes, destination, destinationRowBytes,
           width, rows, matrixCode, nullptr);
    }
  }
  // Both formats are written directly, so the seams are mended in the destination itself. Frames
  // in 4:4:4 carry chroma for each pixel and skip this.
  if (c->chromaFormat == 2 && f == PR_FMT_Y416) MendY416(destination, destinationRowBytes, width, rows);
  if (c->chromaFormat == 2 && f == PR_FMT_R4FL) MendR4fl(destination, destinationRowBytes, width, rows);
  if (c->destination->rowHook) {
    const ProResRowHookRecord record{destination, width, destinationRowBytes, destination,
                                     c->destination->width, destinationRowBytes, rows};
    c->destination->rowHook(&record);
  }
}
