// Coefficient entropy coding of one colour component of a slice: adaptive Rice /
// exp-Golomb codes, DCs first, then (run, level, sign) triples in scan order.
#pragma once

#include <cstdint>

#include "prores/bits.h"

// Coding statistics of one component, read by the rate control.
struct ProResCoefStats {
  int32_t dcBits = 0;
  int32_t acBits = 0;
  int32_t runBits = 0;
  int32_t dcChanges = 0;
  int32_t levelCounts[8] = {};
};

// Codebook byte: rice order k = b >> 5, exp-Golomb order e = (b >> 2) & 7, switch s = b & 3.
typedef uint8_t ProResCodebook;

// Length in bits and the codeword of value v >= 0 in codebook cb (codeword right-aligned;
// lengths above 32 are possible for very large values, hence 64 bits).
int ProResCodewordLength(ProResCodebook cb, uint32_t v);
uint64_t ProResCodeword(ProResCodebook cb, uint32_t v);

// Reads one codeword (values beyond 32 bits wrap).
uint32_t ProResReadCodeword(ProResBitReader *reader, ProResCodebook cb);

// Decodes one component into out (zeroed int16 blocks, block b at b << blockShift).
// The component has 2^blockCountShift blocks; at most coefficientsPerBlock scan positions
// are decoded per block; scan maps scan position to element index. Stops silently at the
// first fault or at 32 zero bits.
void ProResDecodeCoefficients(ProResBitReader *reader, int16_t *out, int blockCountShift,
                              int coefficientsPerBlock, int blockShift, const uint8_t *scan);

// The same decoding straight from the component's size bytes (bytes past them read as
// zero), with the same result; the slice decoder's fast path.
void ProResDecodeComponent(const uint8_t *data, uint64_t size, int16_t *out, int blockCountShift,
                           int coefficientsPerBlock, int blockShift, const uint8_t *scan);

// Codes one component from sign-magnitude coefficients ((|level| << 1) | sign, raster order,
// blocks blockStride elements apart) and finishes the writer. scan is the 64-entry scan
// followed by its inverse. Returns 0.
int ProResEncodeCoefficients(int32_t *dcChanges, int32_t *levelCounts, int32_t *dcBits,
                             int32_t *acBits, int32_t *runBits, const uint16_t *coefs,
                             int blockStride, int blockCount, const uint8_t *scan,
                             ProResBitWriter *writer);

// The same walk, adding the code lengths to *counter; returns the counter rounded up to a
// multiple of 8 (and stores it back).
int64_t ProResCountCoefficients(int32_t *dcChanges, int32_t *levelCounts, int32_t *dcBits,
                                int32_t *acBits, int32_t *runBits, const uint16_t *coefs,
                                int blockStride, int blockCount, const uint8_t *scan,
                                int64_t *counter);

// Scan table for an interlace mode (0 progressive, 1 or 2 interlaced) and a horizontal
// scale shift 0..3: element indexes in the reduced block (8 >> hshift wide), followed for
// hshift 0 by the inverse (element to scan position). Null for other modes or shifts.
const uint8_t *ProResScanTable(int interlaceMode, int hshift);
