// Row kernels for frame copies: the average of two rows (each value
// (above + below) >> 1) and the grey value (red + 2 green + blue) >> 2 of
// 16-bit colour pixels.
#pragma once

#include <cstdint>

// n pixels of four lanes; the fourth lane of out is left untouched.
void AverageRows16x4(const uint16_t* a, const uint16_t* b, uint16_t* out, int32_t n);
// n values.
void AverageRows16(const uint16_t* a, const uint16_t* b, uint16_t* out, int32_t n);
void AverageRows8(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t n);
// Grey of n four-lane colour pixels: (r + 2g + b) >> 2.
void Downsample121Rgb16(const uint16_t* rgba, uint16_t* out, int32_t n);
// The same of n pixels of three uint16 each (either channel order).
void Downsample121Rgb48(const uint16_t* p, uint16_t* out, int32_t n);
// Grey of a rebuilt row from two colour rows: (ra + 2ga + ba + rb + 2gb + bb) >> 3.
void Downsample121Rgb16Pair(const uint16_t* a, const uint16_t* b, uint16_t* out, int32_t n);
// Bytes blue, green, red of n pixels to four bytes each with alpha 255, in
// blue-green-red-alpha order (bgra) or red-green-blue-alpha.
void Bgr8ToQuad(const uint8_t* bgr, uint8_t* out, int32_t n, bool bgra);
// Stores alpha[i] as the fourth byte of four-byte pixel i.
void PutQuadAlpha(const uint8_t* alpha, uint8_t* out, int32_t n);
