// Display conversions of the camera view: gamma and exposure of an 8-bit
// display bitmap through a 256-entry table, one colour channel shown as grey,
// and 16-bit or float frames turned straight into a 24-bit display bitmap
// through 65536-entry tables. Every conversion runs over the rows on the
// parallel-for pool, in chunks of max(32, ceil(height / (16 * workers))) rows.
//
// Display bitmaps: the 40-byte header's width and height (bottom row first),
// 24 bits (blue, green, red; rows padded to 4 bytes) or 32 bits (a fourth byte
// kept as it is; rows of 4 * width bytes). Exposure is in half stops: the
// factor is E = 2^(exposure / 2).
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/image.h"

class ParallelTaskPool;

// Where a conversion runs: the process-wide pool (the default), a pool of the
// caller's, or inline on the caller (pool null with own set).
struct DisplayRunner {
  ParallelTaskPool* pool = nullptr;
  bool own = false;
  static DisplayRunner Process() { return {}; }
  static DisplayRunner Pool(ParallelTaskPool* p) { return {p, true}; }
  static DisplayRunner Inline() { return {nullptr, true}; }
  // Worker count of the chosen pool (0 inline).
  int32_t Workers() const;
};

// 2^(exposure / 2).
double DisplayExposureFactor(double exposure);

// Rows of one chunk: max(32, ceil(height / (16 * workers))); all rows when
// there are no workers.
int32_t DisplayChunkRows(int32_t height, int32_t workers);

// Row bytes of a display bitmap: (3 * width + 3) rounded down to a multiple of
// 4 below 30 bits a pixel, else 4 * width.
int64_t DisplayRowBytes(int32_t width, int32_t bitCount);

// The 8-bit table: entry 0 is 0; entry i is, in single precision,
// (i * 0.003921569)^(1 / gamma) * E * 255, clamped to 0..255, rounded to nearest.
void DisplayGammaTable8(double gamma, double exposure, uint8_t table[256]);
// The 16-bit table (65536 entries): entry 0 is 0, entry i is
// E * 255 * (i / 65535)^(1 / gamma) clamped to 0..255 and rounded.
void DisplayGammaTable16(double gamma, double exposure, uint8_t* table, DisplayRunner run = {});
// The float table (65536 entries): with f = (1 / E)^gamma, entry i is
// E * 255 * (f / 65535 * i)^(1 / gamma) rounded, entry 0 is 0. A float
// sample v is looked up at v * 65535 / f (*scale), clamped to 0..65535 and
// rounded; NaN and negatives take entry 0.
void DisplayGammaTableFloat(double gamma, double exposure, uint8_t* table, float* scale, DisplayRunner run = {});

// Gamma and exposure on an 8-bit display bitmap of 24 or 32 bits; dst may be
// src. Gamma exactly 1 and exposure exactly 0 copy height * stride bytes
// (nothing when dst is src). False for a header it cannot convert (size not
// positive, another depth).
bool ApplyGammaExposure8(const DibHeader& header, const uint8_t* src, uint8_t* dst, double gamma, double exposure,
                         DisplayRunner run = {});
// One channel shown as grey: every pixel's three colour bytes become its byte
// of the channel (2 red, 4 blue, any other green; at 32 bits the red and blue
// bytes swap places); channel 0 copies as above.
bool ApplyChannel8(const DibHeader& header, const uint8_t* src, uint8_t* dst, uint32_t channel,
                   DisplayRunner run = {});

// A 16-bit or float image into a 24-bit display bitmap of its size: the
// header is filled, *bits (a C-heap block of *bytes bytes, possibly null) is
// reallocated to stride * height bytes, image row r lands in bitmap row
// height - 1 - r. False (header and block untouched) when the image is empty
// or the block cannot be had.
bool GammaToDib16(ImgBuffer& image, DibHeader& header, uint8_t** bits, size_t* bytes, double gamma, double exposure,
                  DisplayRunner run = {});
bool GammaToDibFloat(ImgBuffer& image, DibHeader& header, uint8_t** bits, size_t* bytes, double gamma,
                     double exposure, DisplayRunner run = {});
