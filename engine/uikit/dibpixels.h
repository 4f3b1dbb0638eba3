// Pixels of the program's compiled-in bitmaps: a BMP file image read into
// 32-bit BGRA with premultiplied alpha, as AlphaBlend wants them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Premultiplies one channel by an alpha: c * a / 255 to within one (255
// stays 255 at alpha 255, 100 becomes 99).
constexpr uint8_t PremultiplyChannel(uint32_t c, uint32_t a) {
  const uint32_t d = a * 257;
  return static_cast<uint8_t>((c * d >> 16) + (c * d >> 23));
}

// Premultiplies B, G and R of count BGRA pixels in place.
void PremultiplyBgra(uint8_t* px, size_t count);

// One variant of a bitmap: the 40-byte info header's fields and its pixels.
struct DibPixels {
  int32_t width = 0;
  int32_t height = 0;  // positive: bottom row first, as in the file
  int16_t planes = 1;
  int16_t bitCount = 0;
  std::vector<uint8_t> pixels;  // width * |height| * 4 bytes, premultiplied BGRA
};

// Reads a BMP file image of 24 or 32 bits per pixel (24-bit triples are read
// as one packed run, alpha 255 added); false for anything else or a short
// image. The header's bit count becomes 32.
bool DibPixelsFromBmp(const uint8_t* bmp, size_t size, DibPixels& out);

// Writes a 32-bit BMP file image (bottom row first) of unpremultiplied BGRA
// pixels: the program's own artwork is drawn this way.
std::vector<uint8_t> MakeBmp32(int32_t width, int32_t height, const std::vector<uint8_t>& bgraBottomUp);
