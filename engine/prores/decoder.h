// The decoder: per-picture contexts, slice-row jobs and slice records, slice decoding and
// the decode driver that runs a frame's rows on the decoder's worker pool.
#pragma once

#include <cstdint>
#include <vector>

#include "prores/alpha.h"
#include "prores/convsel.h"
#include "prores/dct.h"
#include "prores/format.h"
#include "prores/frame.h"
#include "prores/prthread.h"

// Decode statuses.
enum : int32_t {
  PR_DECODE_NO_WRITER = -1,
  PR_DECODE_MALFORMED = -2,
  PR_DECODE_UNSUPPORTED = -3,
  PR_DECODE_DEST_TOO_SMALL = -4,
  PR_DECODE_RESOURCES = -5,  // the worker pool or a row buffer failed; the frame is incomplete
  PR_BAD_ARGUMENT = -50,
};

struct ProResPictureContext {
  ProResByteChain cursor;            // the picture header
  uint8_t *destination = nullptr;    // first destination row of this picture
  int32_t destinationRowBytes = 0;   // from one row of this picture to its next
  int32_t destinationRows = 0;       // destination rows available to this picture
  int32_t width = 0;                 // frame width, full scale
  int32_t lines = 0;                 // lines of this picture, full scale
  int32_t hshift = 0, vshift = 0;
  int32_t chromaFormat = 0;
  int32_t blocksPerMacroblock = 0;   // 8 for 4:2:2, 12 for 4:4:4
  const uint8_t *scanTable = nullptr;
  int32_t coefficientsPerBlock = 0;
  const ProResAlphaSetup *alphaSetup = nullptr;
  ProResInverseTransform inverseTransform = nullptr;
  int32_t outputPrecision = 13;
  const ProResConverter *converter = nullptr;
  int32_t matrixCode = 1;
  const uint8_t *lumaMatrix = nullptr;
  const uint8_t *chromaMatrix = nullptr;
  const void *colourMatrix = nullptr;
};

struct ProResSlice {
  ProResByteChain cursor;  // the slice's first byte
  int32_t size = 0;
  int32_t macroblocks = 0;
  int32_t rows = 0;        // output rows of this macroblock row
  ProResMacroblockWriter writer = nullptr;
  uint8_t *output = nullptr;
  int32_t outputRowBytes = 0;
  void *alphaOutput = nullptr;
  int32_t alphaRowBytes = 0;
  const ProResPictureContext *picture = nullptr;
};

struct ProResSliceJob {
  ProResSlice *slices;
  int32_t sliceCount;
  int32_t macroblockWidth;
  uint8_t *destinationRow;
  bool rowOk;
  bool failed;  // a row buffer could not be had; the row was not decoded
};

struct ProResDequantTable {
  int16_t luma[64];
  int16_t chroma[64];
  int32_t scale;  // 0: none cached
};

struct alignas(64) ProResDecodeWorker {
  uint8_t *rowBuffer = nullptr;
  size_t rowCapacity = 0;
  int32_t rowPitch = 0;
  uint8_t *alphaBuffer = nullptr;
  size_t alphaCapacity = 0;
  int32_t alphaPitch = 0;
  ProResDequantTable dequantCache{};
};

struct ProResDecoder {
  std::vector<ProResSliceJob> jobs;
  std::vector<ProResSlice> slices;
  std::vector<ProResByteChain> pieces;  // the frame's chain cut to its size field
  ProResWorkerPool *pool = nullptr;
  ProResStartHook startHook = nullptr;
  // Of the last frame that got as far as its slice tables: its slices, and those that lie
  // whole within the frame.
  int32_t lastSlices = 0, lastIntactSlices = 0;
  bool hasAvx = false;
};

// A decoder with threadCount workers (0 or less: the processor count; at most 64), or
// null when its pool cannot be built.
ProResDecoder *ProResDecoderInit(int32_t threadCount, ProResStartHook startHook);
void ProResDecoderFree(ProResDecoder *decoder);

// Decodes one frame in a decode mode 1..11; returns the frame size or a negative status.
// Nothing past the frame's size field is read; a slice table or slices reaching past it
// make the frame damaged (malformed, nothing written; lastIntactSlices says how much lay
// whole within it). alphaOpaque (may be null) receives whether all decoded alpha was opaque.
int32_t ProResDecodeFrameDriver(ProResDecoder *decoder, const ProResByteChain &frame,
                                const ProResPixelBuffer *destination, int32_t mode, bool skipAlpha,
                                bool *alphaOpaque);

// The driver with a converter given by the caller instead of the one selected for the
// destination (the converter's destination is not consulted).
int32_t ProResDecodeFrameWithConverter(ProResDecoder *decoder, const ProResByteChain &frame,
                                       const ProResPixelBuffer *destination, int32_t mode,
                                       bool skipAlpha, bool *alphaOpaque, const ProResConverter *converter);

inline ProResPictureLayout *ProResParsePictureHeader(ProResPictureLayout *layout,
                                                     const ProResPictureContext *picture) {
  layout->picture = picture;
  return ProResParsePictureHeaderAt(layout, picture->cursor, picture->width, picture->lines);
}

// Adds to intact the slices of the picture, from the first, that lie whole within the
// data after its picture start; false when its slice table or any slice reaches past it.
bool ProResCountIntactSlices(const ProResPictureLayout &layout, int32_t *intact);

void ProResBuildSliceJobs(const ProResPictureLayout &layout, ProResSliceJob *jobs, ProResSlice *slices);
void ProResDecodeRow(ProResDecodeWorker *worker, ProResSliceJob *job);

int32_t ProResParseSliceHeader(const ProResSlice *slice, int32_t *scale, int32_t *lumaSize, int32_t *cbSize,
                               int32_t *crSize, int32_t *alphaSize);
bool ProResDecodeSlice(ProResDequantTable *dequantCache, ProResSlice *slice);

// Quantiser index to scale: 0 counts as 1, above 224 as 224; 129..224 give 4i - 384.
int32_t ProResQuantScale(int32_t index);
