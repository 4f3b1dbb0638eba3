// The decoder's choice of output writer for one frame, and the completion of slice rows.
#pragma once

#include <cstdint>

#include "prores/format.h"
#include "prores/mbwriter.h"

struct ProResConverter {
  const ProResPixelBuffer* destination = nullptr;
  int32_t chromaFormat = 0;   // 2 = 4:2:2, 3 = 4:4:4
  bool hasAlpha = false;      // an alpha plane is decoded and merged
  bool direct = false;        // writer goes to the destination, else to intermediate rows
  uint32_t writtenFormat = 0; // format the writer produces
  int32_t columnBytes = 0;    // bytes of one macroblock column in an output row
  ProResMacroblockWriter writeUnaligned = nullptr;  // null: no converter
  ProResMacroblockWriter writeAligned = nullptr;    // may rely on 16-byte alignment
  int32_t needsStoreFence = 0;                      // 1 when the writers stream
  // 0 when a writer was chosen, else the decode status to return: -1 no writer for this
  // format, chroma format and scale; -4 a destination row too short for the "v210"
  // packer. The writers are null whenever this is not 0.
  int32_t status = 0;
};

// Fills every field of converter for the destination, chroma format (2 or 3), scale
// (shifts 0..3 for columns and rows) and alpha choice, and returns it.
ProResConverter* ProResSelectConverter(ProResConverter* converter,
                                       const ProResPixelBuffer* destination,
                                       int32_t chromaFormat, int32_t hshift, int32_t vshift,
                                       bool hasAlpha);

// Completes one decoded slice row: converts the worker's intermediate rows into the
// destination where the writer did not write it directly, mends chroma at macroblock
// seams of 4:2:2 frames in "y416" and "r4fl", and calls the destination's row hook.
// width is the picture width at the decode scale.
void ProResFinishSliceRow(const ProResConverter* converter, const uint8_t* rowBuffer,
                          int32_t rowBufferBytes, const void* alphaRows, int32_t alphaRowBytes,
                          uint8_t* destination, int32_t destinationRowBytes, int32_t width,
                          int32_t rows, int32_t matrixCode, const void* colourMatrix);

// Bytes per pixel of a written format: 0 for codes that no writer produces.
int32_t ProResWrittenBytesPerPixel(uint32_t format);
