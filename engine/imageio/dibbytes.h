// Bitmap files held in memory (24- and 32-bit, rows bottom-up): making one,
// its header fields, a JPEG decoded into one, the 2 x 2 reduction, the blend
// of two on the parallel-for pool and a solid fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/str.h"

// The bytes of a bitmap file: 14-byte file header, 40-byte information header
// (positive height: rows bottom-up), then the pixel rows.
using DibBytes = std::vector<uint8_t>;

constexpr int kDibHeaderBytes = 54;
// Bytes of one row: 24-bit rows padded to a multiple of 4.
size_t DibRowBytes(int width, int bits);
// A zeroed bitmap of that size and depth (24 or 32) with its headers.
DibBytes NewDib(int width, int height, int bits);
// Header fields; 0 when the bytes are too short to be a bitmap.
int DibWidth(const DibBytes& b);
int DibHeight(const DibBytes& b);
int DibBits(const DibBytes& b);
inline uint8_t* DibPixels(DibBytes& b) { return b.data() + kDibHeaderBytes; }
inline const uint8_t* DibPixels(const DibBytes& b) { return b.data() + kDibHeaderBytes; }

// Decodes a three-component JPEG held in memory into a 24-bit bitmap; false with
// the reason in err for anything damaged, cut short, warned about or refused.
bool DecodeJpegToBitmap(const uint8_t* data, size_t size, DibBytes* out, Str* err = nullptr);
// The 2 x 2 reduction of a 24-bit bitmap of even width and height (each channel the
// truncated mean of four pixels); false for anything else.
bool HalveBitmap(const DibBytes& in, DibBytes* out);
// A 32-bit frame between two 24-bit bitmaps of one size whose height is divisible
// by 4: channel (to * w + from * (255 - w)) >> 8, alpha 255. Rows run on the
// parallel-for pool.
bool BlendSplashImages(const DibBytes& from, const DibBytes& to, int weight, DibBytes* out);
// An 8 x 8 32-bit bitmap whose every pixel is blue, green, red, alpha as given.
DibBytes MakeSolidBitmap(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
