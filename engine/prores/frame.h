// Byte layout of a compressed frame: frame prefix, frame header, picture header, slice
// index; and the chained byte buffers through which the decoder reads a frame.
#pragma once

#include <cstdint>

// One piece of a chain of byte buffers; a cursor is a piece advanced into its data.
// Bytes beyond the last piece read as 0.
struct ProResByteChain {
  const uint8_t *data = nullptr;
  uint64_t length = 0;
  const ProResByteChain *next = nullptr;
};

// The byte at offset k from the cursor, 0 beyond the end.
uint8_t ProResChainByte(const ProResByteChain &cursor, uint64_t k);
// Big-endian 16- and 32-bit values at offset k.
uint32_t ProResChainU16(const ProResByteChain &cursor, uint64_t k);
uint32_t ProResChainU32(const ProResByteChain &cursor, uint64_t k);
// The cursor advanced by n bytes; an empty cursor (reads zeros) when past the end.
ProResByteChain ProResChainAdvance(const ProResByteChain &cursor, uint64_t n);
// Bytes from the cursor to the end of the chain.
uint64_t ProResChainRemaining(const ProResByteChain &cursor);
// Copies n bytes from the cursor to out, zeros beyond the end.
void ProResChainCopy(const ProResByteChain &cursor, uint8_t *out, uint64_t n);

struct ProResFrameHeader {
  int32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t chromaFormat = 0;   // 2 = 4:2:2, 3 = 4:4:4
  int32_t interlaceMode = 0;  // 0 progressive, 1 top field first, 2 bottom field first
  int32_t aspectRatioCode = 0;
  int32_t frameRateCode = 0;
  int32_t colourPrimaries = 0;
  int32_t transferCharacteristic = 0;
  int32_t matrixCoefficients = 0;
  uint32_t sourcePixelFormat = 0;  // four-character code, 0 for none
  int32_t alphaType = 0;           // 0 none, 1 8-bit, 2 16-bit
  bool loadLumaMatrix = false;
  bool loadChromaMatrix = false;
  uint8_t lumaMatrix[64] = {};
  uint8_t chromaMatrix[64] = {};
};

// Fills header from the bytes at cursor; returns the header size, or 0 when rejected.
int32_t ProResParseFrameHeader(ProResFrameHeader *header, const ProResByteChain &cursor);

// Writes the 148-byte frame header: width, height, chroma format, interlace mode, aspect
// and frame rate codes, primaries, transfer, matrix, source pixel format and alpha type
// are taken from header; the matrices are those of the profile (0..4). Returns 148.
int32_t ProResWriteFrameHeader(const ProResFrameHeader *header, uint8_t *out, int32_t profile);

// The quantisation table of a profile (0..4) as the encoder uses it (255: always zero).
const uint8_t *ProResProfileMatrix(int32_t profile, bool chroma);
// The decoder's matrix when a header loads none: 4 in every place.
const uint8_t *ProResFlatMatrix();

// Source-format code of the frame header's high four bits, read back as a pixel format.
uint32_t ProResSourceFormatFromCode(int32_t code);

struct ProResPictureContext;

struct ProResPictureLayout {
  const ProResPictureContext *picture = nullptr;
  int32_t headerBytes = 0;
  int32_t macroblockWidth = 0;
  int32_t macroblockHeight = 0;
  int32_t sliceWidth = 0;  // macroblocks, 2^L
  int32_t slicesPerRow = 0;
  int32_t sliceCount = 0;
};

// Parses the picture header at cursor for a picture of width pixels and lines lines;
// every count is 0 when the header is unusable.
ProResPictureLayout *ProResParsePictureHeaderAt(ProResPictureLayout *layout,
                                                const ProResByteChain &cursor, int32_t width,
                                                int32_t lines);

// Bytes 1 to 4 of the picture header at the cursor.
uint32_t ProResPictureSize(const ProResByteChain &cursor);

// Slices in a macroblock row of macroblockWidth macroblocks with slices of 2^log2Width.
int32_t ProResSlicesPerRow(int32_t macroblockWidth, int32_t log2Width);
