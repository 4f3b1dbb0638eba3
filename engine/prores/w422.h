// Output writers of full-size 4:2:2 macroblocks into "v216", "w216", "y416" and "r4fl",
// and the conversion of "v216" intermediate rows into RGB formats.
#pragma once

#include <cstdint>

#include "prores/mbwriter.h"

// "v216" (13-bit samples): streaming aligned and unaligned forms for the destination,
// and a form with ordinary stores for intermediate rows or hooked destinations.
void ProResWriteV216From422(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteV216From422U(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteV216From422Cached(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
// "w216" (10-bit samples), ordinary stores.
void ProResWriteW216From422(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
// "y416" with 16-bit alpha samples, or opaque; aligned and unaligned forms.
void ProResWriteY416From422Alpha(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteY416From422AlphaU(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteY416From422(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteY416From422U(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
// "r4fl" with float alpha samples, or opaque; aligned and unaligned forms.
void ProResWriteR4flFrom422Alpha(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteR4flFrom422AlphaU(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteR4flFrom422(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteR4flFrom422U(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);

// Converts "v216" rows of a 4:2:2 frame into an RGB format, interpolating the chroma of
// odd pixels: (source, source row bytes, alpha rows, alpha row bytes, destination,
// destination row bytes, width, rows, colour-matrix code, reserved).
typedef void (*ProResRowConverter)(const uint8_t* source, int32_t sourceRowBytes,
                                   const void* alpha, int32_t alphaRowBytes, uint8_t* destination,
                                   int32_t destinationRowBytes, int32_t width, int32_t rows,
                                   int32_t matrixCode, const void* reserved);

// The member for a destination format (code 32, "BGRA", "b64a" with alpha rows or
// opaque; "R10k", "n302", "r210" without alpha); null for any other format.
ProResRowConverter ProResConvertV216ToRgb(uint32_t format, bool withAlpha);

// The AVX2 form of the same members (same bytes), used by ProResConvertV216ToRgb when
// CpuFeatures has AVX2.
ProResRowConverter ProResConvertV216ToRgbAvx2(uint32_t format, bool withAlpha);

// The AVX2 form of the "v216" writers (same bytes), two rows a step, used by them when
// CpuFeatures has AVX2. store: 0 ordinary, 1 streaming 4-byte, 2 streaming aligned.
void ProResWriteV216From422Avx2(int32_t store, uint8_t* dst, const int16_t* samples, int32_t rowBytes, int32_t rows);
