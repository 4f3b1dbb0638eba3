// The exact decode of a ProRes frame, the judge where two decoders differ: the
// frame's coefficients dequantised in full (no 16-bit products, no shifts) and
// inverse-transformed in double precision.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "prores/entropy.h"
#include "prores/frame.h"

// Samples of a progressive frame as reals in 13-bit codes centred on 0, planes Y,
// Cb, Cr (chroma at its coded width; an alpha plane is passed over); empty when
// the frame is not one. Sample (y, x) of a block is 2^(13-11) x the orthonormal
// inverse DCT of D = level x matrix x scale / 2.
inline std::vector<double> ExactPlanes(const std::vector<uint8_t> &f, int *chroma) {
  auto u16 = [&](size_t at) { return at + 1 < f.size() ? int(f[at]) << 8 | f[at + 1] : 0; };
  std::vector<double> out;
  ProResFrameHeader header;
  ProResByteChain chain{f.data(), f.size(), nullptr};
  const int headerSize = ProResParseFrameHeader(&header, ProResChainAdvance(chain, 8));
  if (headerSize == 0 || header.interlaceMode != 0) return out;
  *chroma = header.chromaFormat;
  const bool is444 = header.chromaFormat == 3, alpha = header.alphaType != 0;
  const int w = header.width, h = header.height, cw = is444 ? w : (w + 1) / 2;
  uint8_t flat[64];
  std::fill(flat, flat + 64, uint8_t(4));
  const uint8_t *lumaMatrix = header.loadLumaMatrix ? header.lumaMatrix : flat;
  const uint8_t *chromaMatrix = header.loadChromaMatrix ? header.chromaMatrix : lumaMatrix;
  // 8-point orthonormal basis: cosines[k][x]
  double cosines[8][8];
  for (int k = 0; k < 8; ++k)
    for (int x = 0; x < 8; ++x)
      cosines[k][x] = (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * k * M_PI / 16);
  out.assign(size_t(w) * h + 2 * size_t(cw) * h, 0.0);
  double *planes[3] = {out.data(), out.data() + size_t(w) * h, out.data() + size_t(w) * h + size_t(cw) * h};
  const size_t picture = 8 + size_t(headerSize);
  if (picture + 8 > f.size()) return {};
  const size_t pictureHeader = f[picture] >> 3;
  const int sliceCount = u16(picture + 5), log2Width = (f[picture + 7] >> 4) & 3;
  const int mbw = (w + 15) / 16, mbh = (h + 15) / 16;
  size_t table = picture + pictureHeader, slice = table + 2 * size_t(sliceCount);
  const uint8_t *scan = ProResScanTable(0, 0);
  int index = 0;
  for (int my = 0; my < mbh; ++my)
    for (int mx = 0; mx < mbw;) {
      int n = 1 << log2Width;
      while (mx + n > mbw) n >>= 1;
      if (index >= sliceCount) return {};
      const size_t size = size_t(u16(table + 2 * size_t(index++)));
      if (slice + size > f.size() || size < 6) return {};
      const size_t hb = f[slice] >> 3;
      const int q = std::clamp(int(f[slice + 1]), 1, 224), scale = q <= 128 ? q : 4 * q - 384;
      // with alpha the header gives the Cr size too; the alpha data follows Cr
      const size_t sizes[2] = {size_t(u16(slice + 2)), size_t(u16(slice + 4))};
      if (hb + sizes[0] + sizes[1] > size) return {};
      const size_t crSize = alpha ? size_t(u16(slice + 6)) : size - hb - sizes[0] - sizes[1];
      if (hb + sizes[0] + sizes[1] + crSize > size) return {};
      size_t at = slice + hb;
      for (int c = 0; c < 3; ++c) {
        const size_t bytes = c == 2 ? crSize : sizes[c];
        const int blocks = c == 0 || is444 ? 4 * n : 2 * n;
        std::vector<int16_t> coefs(size_t(blocks) * 64, 0);
        ProResDecodeComponent(f.data() + at, bytes, coefs.data(), std::countr_zero(unsigned(blocks)), 64, 6, scan);
        at += bytes;
        const uint8_t *matrix = c == 0 ? lumaMatrix : chromaMatrix;
        const int pw = c == 0 ? w : cw;
        for (int b = 0; b < blocks; ++b) {
          // block b of the slice: its macroblock, then its place in it
          const int perMb = blocks / n, m = b / perMb, k = b % perMb;
          // luma: left to right, then down; 4:4:4 chroma: down, then right; 4:2:2 chroma: down
          int bx = (mx + m) * 8, by = my * 16 + k * 8;
          if (c == 0) bx = (mx + m) * 16 + (k & 1) * 8, by = my * 16 + (k >> 1) * 8;
          else if (is444) bx = (mx + m) * 16 + (k >> 1) * 8, by = my * 16 + (k & 1) * 8;
          double d[64], rows[64];
          for (int i = 0; i < 64; ++i) d[i] = coefs[size_t(b) * 64 + i] * double(matrix[i]) * scale / 2;
          // separably: over the horizontal frequencies, then the vertical ones
          for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) {
              double s = 0;
              for (int v = 0; v < 8; ++v) s += d[u * 8 + v] * cosines[v][x];
              rows[u * 8 + x] = s;
            }
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
              if (bx + x >= pw || by + y >= h) continue;
              double s = 0;
              for (int u = 0; u < 8; ++u) s += rows[u * 8 + x] * cosines[u][y];
              planes[c][size_t(by + y) * pw + bx + x] = 4 * s;
            }
        }
      }
      slice += size;
      mx += n;
    }
  return out;
}

// How far a decode lies from the exact one, in codes of the format's depth.
struct ExactError {
  double largest = 0, sum = 0;  // |decoded - exact|, and the signed sum
  long samples = 0;
  int rounded = 0;  // largest difference from the exact decode rounded to the depth
  double Mean() const { return samples ? sum / double(samples) : 0; }
  void Add(double decoded, int decodedCode, double exact, int lo, int hi) {
    rounded = std::max(rounded, std::abs(decodedCode - std::clamp(int(std::floor(exact + 0.5)), lo, hi)));
    if (exact < lo || exact > hi) return;  // clipped
    largest = std::max(largest, std::abs(decoded - exact));
    sum += decoded - exact;
    ++samples;
  }
};
