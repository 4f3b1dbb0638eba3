// The encoder: per-picture records, source readers, slice coding, picture rate control and
// the encode driver that runs a frame's macroblock rows on the encoder's worker pool.
#pragma once

#include <cstdint>
#include <vector>

#include "prores/alpha.h"
#include "prores/entropy.h"
#include "prores/format.h"
#include "prores/frame.h"
#include "prores/prthread.h"

struct ProResEncoder;
struct ProResPictureEncoder;

// ---- source readers ----

// Reads one macroblock (rows x columns pixels of the source, 1..16 each) into centred
// 12-bit samples laid out in 8 x 8 blocks (8 blocks for 4:2:2, 12 for 4:4:4), repeating
// the last column and row past the picture's edges.
typedef void (*ProResMacroblockReader)(const uint8_t *source, int16_t *samples, int32_t rows,
                                       int32_t columns, int32_t sourceRowBytes, int32_t matrixCode);

struct ProResSourceReader {
  ProResMacroblockReader read = nullptr;  // null: no reader for the format and chroma format
  int32_t matrixCode = 6;
};

// Fills reader for a pixel format and chroma format (2 or 3); returns reader.
ProResSourceReader *ProResSelectSourceReader(ProResSourceReader *reader, uint32_t pixelFormat,
                                             int32_t chromaFormat, int32_t matrixCode);

// The format a frame's macroblocks are read in: "v216" for "v210" sources and for RGB
// sources of 4:2:2 frames (their rows are converted first), else the source format.
uint32_t ProResReaderFormat(uint32_t sourceFormat, bool chroma422);

// Whether the encoder can code a source format at a chroma format.
bool ProResEncoderHasReader(uint32_t sourceFormat, int32_t chromaFormat);

// RGB rows to "v216" rows with 1-2-1 filtered chroma sited on the even pixels.
void ProResConvertRgbRowsToV216(uint32_t sourceFormat, const uint8_t *source, int32_t sourceRowBytes,
                                uint8_t *destination, int32_t destinationRowBytes, int32_t width,
                                int32_t rows, int32_t matrixCode);

// Low-pass (1-2-1) of the even columns' chroma, in place, for "r408", "y408", "v408",
// "y416" and "r4fl" rows; other formats are left alone.
void ProResChromaPrefilter422(uint32_t format, uint8_t *row, int32_t width, int32_t rows, int32_t rowBytes);

// RGB 4:4:4 macroblock kernel of a format (16 x 16 pixels), or null.
typedef void (*ProResReadKernel)(const uint8_t *source, int32_t sourceRowBytes, int16_t *samples,
                                 int32_t matrixCode);
void ProResRgbKernelArgb32(const uint8_t *source, int32_t sourceRowBytes, int16_t *samples, int32_t matrixCode);
void ProResRgbKernelR10k(const uint8_t *source, int32_t sourceRowBytes, int16_t *samples, int32_t matrixCode);
void ProResRgbKernelR210(const uint8_t *source, int32_t sourceRowBytes, int16_t *samples, int32_t matrixCode);
void ProResRgbKernelN302(const uint8_t *source, int32_t sourceRowBytes, int16_t *samples, int32_t matrixCode);
void ProResRgbKernelB64a(const uint8_t *source, int32_t sourceRowBytes, int16_t *samples, int32_t matrixCode);
void ProResRgbKernelB64v(const uint8_t *source, int32_t sourceRowBytes, int16_t *samples, int32_t matrixCode);

// The nine conversion coefficients (Y, Cb, Cr rows; R, G, B columns) for a matrix code,
// for the 4:4:4 kernels (v216 false) or the "v216" row conversion (v216 true).
void ProResRgbCoefficients(uint32_t format, int32_t matrixCode, bool v216, float out[9]);

// The forward DCT with the shared transform's results, vectorised for encoder samples.
void ProResEncoderForwardDct(const int16_t *in, int16_t *out);

// ---- records ----

struct ProResSizeEstimate {
  int32_t luma = 0, cb = 0, cr = 0, total = 0;
};

struct ProResQuantTable {
  int16_t luma[64];    // doubled reciprocals, saturated to 32767 (0: always zero)
  int16_t chroma[64];
  int32_t scale = 0;
  int32_t profile = -1;
};

struct ProResSliceEncoder {
  ProResPictureEncoder *owner = nullptr;
  int32_t mbX = 0, mbY = 0;
  int32_t log2Width = 0;
  int32_t log2ChromaWidth = 0;
  int16_t *coefficients = nullptr;
  uint8_t *alphaData = nullptr;
  int32_t alphaCapacity = 0;
  uint8_t *codedData = nullptr;
  int32_t codedCapacity = 0;
  int32_t codedSize = 0;
  int32_t sizeMode = 0;
  bool writePass = false;
  int32_t quantIndex = 0;
  int32_t profile = 0;
  int32_t byteBudget = 0;
  int32_t searchTarget = 0;
  int32_t alphaSize = 0;
  bool alphaAllOpaque = true;
  int32_t lumaSize = 0, cbSize = 0, crSize = 0;
  int32_t dcBits[3] = {};
  int32_t dcBytes = 0;
  ProResCoefStats stats[3];
  ProResSizeEstimate estimates[7];
};

struct ProResEncodeJob {
  int32_t pass = 0;
  ProResSliceEncoder **sliceEncoders = nullptr;
  int32_t sliceCount = 0;
  const ProResSourceReader *reader = nullptr;
  const ProResPixelBuffer *source = nullptr;
  const uint8_t *sourceRow = nullptr;
  int32_t bytesPer16Pixels = 0;
  int32_t rows = 0;
  ProResPictureEncoder *picture = nullptr;
};

// Per-thread context of an encode worker; doubles as the descriptor of its prepared rows.
struct alignas(64) ProResEncodeWorker : ProResPixelBuffer {
  size_t capacity = 0;           // bytes of base
  uint8_t *copy = nullptr;       // band copy for the chroma pre-filter
  size_t copyCapacity = 0;
  ProResQuantTable quant;
  alignas(16) int16_t quantised[8 * 12 * 64];
};

// Grows the worker's "v216" rows for the source's width; false when memory ran out.
bool ProResEnsureIntermediate(ProResEncodeWorker *worker, const ProResPixelBuffer *source, int32_t rows);

struct ProResPictureEncoder {
  ProResEncoder *encoder = nullptr;
  std::vector<ProResSliceEncoder *> sliceEncoders;
  std::vector<ProResEncodeJob> jobs;
  int32_t pictureHeaderBytes = 8;
  int32_t chromaFormat = 0;
  int32_t log2SliceWidth = 3;
  int32_t slicesPerRow = 0;
  int32_t macroblockRows = 0;
  int32_t macroblockWidth = 0, macroblockHeight = 0;
  int64_t coefficientCount = 0;
  int16_t *coefficients = nullptr;
  uint8_t *alphaBuffer = nullptr;
  int64_t alphaCapacity = 0;
  int32_t pictureKind = 3;  // 1 top field, 2 bottom field, 3 frame
  uint8_t *output = nullptr;
  int64_t outputRoom = 0;
  int32_t pictureSize = 0;
  int32_t blocksPerMacroblock = 8;
  ProResSourceReader reader;
  bool failed = false;  // a batch could not be run or a buffer could not be had
};

void ProResPictureEncoderInit(ProResPictureEncoder *p, ProResEncoder *owner);
void ProResPictureEncoderFree(ProResPictureEncoder *p);

struct ProResFrameInfo {
  int32_t mode = 4;
  int32_t startQuant = 1;
  int32_t profile = 1;
  int32_t maximum = 0;
  int32_t target = 0;
  int32_t interlaceMode = 0;
  int32_t chromaFormat = 3;
  int32_t primaries = 2, transfer = 2, matrix = 2;
  bool alpha = false;
};

struct ProResEncoder {
  ProResWorkerPool *pool = nullptr;
  ProResStartHook startHook = nullptr;
  ProResFrameHeader header;
  ProResPictureEncoder *pictureEncoder = nullptr;
  const ProResAlphaSetup *alphaSetup = nullptr;
  ProResAlphaSetup alpha;
  int32_t sliceHeaderBytes = 6;
};

// ---- quantisation and slice coding ----

int32_t ProResScaleToIndex(int32_t scale);
int32_t ProResIndexToScale(int32_t index);

void ProResSetQuantiser(ProResQuantTable *table, int32_t scale, int32_t profile);
// Sign-magnitude levels ((|q| << 1) | sign) of 64 coefficients.
void ProResQuantiseBlock(const int16_t *in, uint16_t *out, const int16_t *reciprocals);
int32_t ProResQuantiseSlice(const ProResQuantTable *table, const ProResSliceEncoder *slice, uint16_t *out);
void ProResReadSliceBlocks(ProResSliceEncoder *slice, const ProResEncodeJob *job);
void ProResEncodeSliceAlpha(ProResSliceEncoder *slice, const ProResEncodeJob *job);
int32_t ProResWriteSlice(ProResSliceEncoder *slice, const uint16_t *coefficients, int32_t quantIndex,
                         int32_t capacity, int32_t limit, const int32_t *budgets);
int32_t ProResSizeSlice(ProResSliceEncoder *slice, const uint16_t *coefficients, int32_t quantIndex);
void ProResEncodeSlice(ProResQuantTable *table, ProResSliceEncoder *slice, uint16_t *scratch);
void ProResEstimateStep(ProResSizeEstimate *out, const ProResSliceEncoder *slice, int32_t j);
int64_t ProResInterpolateQuantiser(int64_t target, int64_t scale0, int64_t size0, int64_t size1);
int32_t ProResInterpolateSize(int32_t scale, int32_t scale0, int32_t size0, int32_t size1);

// ---- pictures and frames ----

// Encodes one picture into p->output; returns the picture header's address, or null when
// the picture could not be made (a batch failed or it would not fit the room).
uint8_t *ProResEncodePicture(ProResPictureEncoder *p, ProResWorkerPool *pool,
                             const ProResPixelBuffer *source, const ProResFrameInfo *info,
                             bool *alphaOpaque);

void ProResEncodeRow(ProResEncodeWorker *worker, ProResEncodeJob *job);

// An encoder with threadCount workers (0 or less: the processor count; at most 64), or null.
ProResEncoder *ProResEncoderInit(int32_t threadCount, ProResStartHook startHook);
void ProResEncoderFree(ProResEncoder *encoder);

enum : int32_t { PR_ENCODE_UNSUPPORTED = -3, PR_ENCODE_FAILED = -5, PR_ENCODE_BAD_ARGUMENT = -50 };

// Encodes one frame; 0, -3 (a side above 65,535 or a source without reader), -50 (bad
// geometry or interlace mode) or -5 (the workers or memory failed).
int32_t ProResEncodeFrameDriver(ProResEncoder *encoder, const ProResPixelBuffer *source,
                                const ProResFrameInfo *info, uint8_t *output, int32_t outputSize,
                                int32_t *bytesWritten, bool *alphaOpaque);
