// Helpers of the reader and writer tests: small files written byte for byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/imgbuf.h"
#include "support/readfile.h"

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::string ReadText(const std::string& path) { return ReadBytes(path); }

// An uncompressed bottom-up BMP of w x h pixels (24 or 32 bits) whose pixel at
// (x, y) (top row 0) is B = x * 7 + seed, G = y * 13, R = x + y, A = x * 31.
inline std::vector<uint8_t> MakeBmp(int w, int h, int bits = 24, int seed = 0) {
  const int bpp = bits / 8;
  const int row = (bpp * w + 3) & ~3;
  std::vector<uint8_t> b(54 + static_cast<size_t>(row) * h, 0);
  auto le32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  le32(2, static_cast<uint32_t>(b.size()));
  le32(10, 54);
  le32(14, 40);
  le32(18, w);
  le32(22, h);
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = &b[54 + static_cast<size_t>(h - 1 - y) * row];
    for (int x = 0; x < w; ++x, p += bpp) {
      p[0] = static_cast<uint8_t>(x * 7 + seed);
      p[1] = static_cast<uint8_t>(y * 13);
      p[2] = static_cast<uint8_t>(x + y);
      if (bpp == 4) p[3] = static_cast<uint8_t>(x * 31);
    }
  }
  return b;
}
