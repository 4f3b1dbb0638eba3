// "v210" rows: 10-bit 4:2:2, three components to a little-endian 32-bit word, six pixels
// to 16 bytes, to and from 16-bit rows in the same component order (Cb Y Cr Y ...).
#pragma once

#include <cstdint>

// Bytes of one packed row of width pixels: ceil(width / 6) * 16.
int32_t ProResV210RowBytes(int32_t width);

// Unpacks "v210" rows into 16-bit rows (each 10-bit code at the top of its word). With an
// odd width the last pixel's Cr follows its Y (4 x width + 2 bytes a row). Does nothing
// when the source row bytes cannot hold a packed row.
void ProResUnpackV210(const uint8_t* source, int32_t sourceRowBytes, uint8_t* destination,
                      int32_t destinationRowBytes, int32_t width, int32_t rows);

// Packs 16-bit rows (top ten bits of each value) into "v210" rows; missing pixels of a
// last partial group are filled with black (codes 512, 64). With an odd width the source
// rows hold the last pixel's whole pair (its Cr follows its Y). Does nothing when the
// destination row bytes cannot hold a packed row.
void ProResPackV210(const uint8_t* source, int32_t sourceRowBytes, uint8_t* destination,
                    int32_t destinationRowBytes, int32_t width, int32_t rows);
